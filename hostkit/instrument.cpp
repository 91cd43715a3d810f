#include "instrument.h"

#include <cstring>
#include <stdexcept>

namespace {

// Left in the callback slots until the instrument writes them.
void* const UntouchedSlot = reinterpret_cast<void*>(uintptr_t(0x5A5A5A5A));

} // namespace

Instrument::Instrument(const std::string& libraryPath, void* const* serviceTable)
    : library_(libraryPath), serviceTable_(serviceTable), callbackTable_(CallbackTableSlots, UntouchedSlot) {
    std::memset(&info_, 0x55, sizeof info_);
}

template <typename Fn> Fn Instrument::Export(const char* name) const {
    void* symbol = library_.Symbol(name);
    if (symbol == nullptr) throw std::runtime_error(std::string("the instrument has no export ") + name);
    return reinterpret_cast<Fn>(symbol);
}

template <typename Fn> Fn Instrument::Callback(int32_t slot) const {
    void* callback = callbackTable_[size_t(slot)];
    if (callback == nullptr || callback == UntouchedSlot)
        throw std::runtime_error("the instrument left callback slot " + std::to_string(slot) + " empty");
    return reinterpret_cast<Fn>(callback);
}

int32_t Instrument::SdkVersion() const {
    return Export<DLLGetSDKVersionFn>("DLLGetSDKVersion")();
}

int32_t Instrument::ReferenceNumber() const {
    return Export<DLLGetReferenceNumberFn>("DLLGetReferenceNumber")();
}

int32_t Instrument::InitPrivate(int32_t referenceNumber) {
    return Export<DLLInitPrivateFn>("DLLInitPrivate")(serviceTable_, referenceNumber);
}

int32_t Instrument::Init(uintptr_t hostHandle) {
    return Export<DLLInitFn>("DLLInit")(callbackTable_.data(), &info_, hostHandle);
}

InstanceRecord* Instrument::Create(uint32_t kind, uint32_t identity) {
    Callback<CreateCallbackFn>(CreateCallbackSlot)(kind, identity, &instance);
    return instance;
}

int32_t Instrument::Message(uint32_t code, int32_t parameter) {
    return Callback<MessageCallbackFn>(MessageCallbackSlot)(instance, parameter, code);
}

void Instrument::Reset() {
    Callback<ResetCallbackFn>(ResetCallbackSlot)();
}

void Instrument::Draw(DrawSurface* surface) {
    Callback<DrawCallbackFn>(DrawCallbackSlot)(instance, surface);
}

int32_t Instrument::Click(int32_t x, int32_t y) {
    return Callback<MouseCallbackFn>(MouseCallbackSlot)(0, 0, x, y);
}

void Instrument::Destroy() {
    Callback<DestroyCallbackFn>(DestroyCallbackSlot)(instance);
}

void Instrument::Kill() {
    Export<DLLKillFn>("DLLKill")();
}

std::vector<std::string> Instrument::Start(int32_t referenceNumber, uintptr_t hostHandle) {
    std::vector<std::string> faults;
    if (SdkVersion() != ::SdkVersion)
        faults.push_back("the instrument reports an SDK version other than 200");
    if (InitPrivate(referenceNumber) != referenceNumber || ReferenceNumber() != referenceNumber)
        faults.push_back("the instrument does not keep the reference number");
    if (Init(hostHandle) != 1) faults.push_back("DLLInit did not return 1");
    if (Create() == nullptr) {
        faults.push_back("the instrument created no instance");
        return faults;
    }
    if (Message() != 1) faults.push_back("the instrument did not take the \"mes1\" message");
    Reset();
    return faults;
}
