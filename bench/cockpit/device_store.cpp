#include "cockpit/device_store.h"

#include "atomic_file.h"
#include "text_fields.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A file larger than this is not ours (a thousand devices take about 250 kB).
constexpr uintmax_t MaxStoreBytes = 1024 * 1024;

std::string Hex(const unsigned char* bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i)
        text += "0123456789abcdef"[bytes[i] >> 4], text += "0123456789abcdef"[bytes[i] & 15];
    return text;
}

[[noreturn]] void Broken(const fs::path& file, const std::string& why) {
    throw DeviceStoreError(false, file.string() + ": " + why);
}
[[noreturn]] void NotOurs(const fs::path& file, const std::string& why) {
    throw DeviceStoreError(true, file.string() + ": " + why);
}

std::optional<DeviceRole> RoleNamed(const std::string& name) {
    if (name == "viewer") return DeviceRole::Viewer;
    if (name == "pilot") return DeviceRole::Pilot;
    return std::nullopt;
}

PairedDevice DeviceFromJson(const fs::path& file, const json& item, size_t index) {
    const std::string where = "devices[" + std::to_string(index) + "]";
    if (!item.is_object()) Broken(file, where + ": expected an object");
    auto text = [&](const char* field) {
        if (!item.contains(field) || !item[field].is_string() || item[field].get<std::string>().empty())
            Broken(file, where + "." + field + ": expected a text");
        return item[field].get<std::string>();
    };
    auto time = [&](const char* field) {
        if (!item.contains(field) || !item[field].is_number_integer())
            Broken(file, where + "." + field + ": expected Unix seconds");
        return item[field].get<int64_t>();
    };
    PairedDevice device{text("id"),         text("token_sha256"), text("name"),
                        DeviceRole::Viewer, time("paired"),       time("last_seen")};
    const std::optional<DeviceRole> role = RoleNamed(text("role"));
    if (!role) Broken(file, where + ".role: expected viewer or pilot");
    device.role = *role;
    auto hex = [](const std::string& text, size_t size) {
        return text.size() == size && text.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    if (!hex(device.id, 8)) Broken(file, where + ".id: expected 8 hex digits");
    if (!hex(device.tokenHash, 64)) Broken(file, where + ".token_sha256: expected 64 hex digits");
    return device;
}

std::string DevicesJson(const std::vector<PairedDevice>& devices) {
    json list = json::array();
    for (const PairedDevice& device : devices)
        list.push_back({{"id", device.id},
                        {"token_sha256", device.tokenHash},
                        {"name", device.name},
                        {"role", RoleName(device.role)},
                        {"paired", device.pairedAt},
                        {"last_seen", device.lastSeen}});
    return json{{"devices", list}}.dump(1) + "\n";
}

// The folder of the file, made private (0700) when this creates it.
void MakeFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::create_directories(folder, error)) fs::permissions(folder, fs::perms::owner_all, error);
    if (error) throw std::runtime_error(folder.string() + ": cannot create the folder: " + error.message());
}

// Holds an exclusive lock on FILE.lock while it lives.
class StoreLock {
public:
    explicit StoreLock(const fs::path& file) {
        const std::string path = file.string() + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) throw std::runtime_error(path + ": cannot open the lock: " + std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~StoreLock() { ::close(fd_); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_ = -1;
};

// The later last-seen time of each device also in `known` (the file's and this server's).
void KeepLatestSeen(std::vector<PairedDevice>& devices, const std::vector<PairedDevice>& known) {
    for (PairedDevice& device : devices)
        for (const PairedDevice& other : known)
            if (other.tokenHash == device.tokenHash)
                device.lastSeen = std::max(device.lastSeen, other.lastSeen);
}

} // namespace

bool Expired(const PairedDevice& device, int64_t now) {
    return now - device.pairedAt >= PairingLifetimeSeconds;
}

void RandomBytes(unsigned char* out, size_t size) {
    while (size > 0) {
        const ssize_t got = getrandom(out, size, 0);
        if (got <= 0) continue; // interrupted; the kernel's pool never runs dry once seeded
        out += got;
        size -= size_t(got);
    }
}

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> random(bytes);
    RandomBytes(random.data(), random.size());
    return Hex(random.data(), random.size());
}

const char* RoleName(DeviceRole role) {
    return role == DeviceRole::Pilot ? "pilot" : "viewer";
}

int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

fs::path DefaultDeviceStorePath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return fs::path(state) / "vemi415/devices.json";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        throw DeviceStoreError(true,
                               "neither XDG_STATE_HOME nor HOME is set: no folder to keep paired devices in");
    return fs::path(home) / ".local/state/vemi415/devices.json";
}

namespace {

// The file's text, checked on what was opened (no symbolic link followed), or nothing when there is
// no file.
std::optional<std::string> ReadStoreText(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) return std::nullopt;
    if (fd < 0 && errno == ELOOP) NotOurs(file, "a symbolic link: not used");
    if (fd < 0 && errno == EACCES) NotOurs(file, "not readable by this user: not used");
    if (fd < 0) Broken(file, std::string("cannot read: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) NotOurs(file, "not a regular file: not used");
    if (status.st_uid != ::geteuid()) NotOurs(file, "owned by another user: not used");
    if ((status.st_mode & 077) != 0) NotOurs(file, "others may read or change it: not used (chmod 600 it)");
    if (uintmax_t(status.st_size) > MaxStoreBytes) Broken(file, "larger than 1 MB: not a device list");
    std::string text(size_t(status.st_size), '\0');
    for (size_t got = 0; got < text.size();) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Broken(file, "cannot read it whole");
        got += size_t(n);
    }
    return text;
}

} // namespace

std::vector<PairedDevice> ReadDevices(const fs::path& file) {
    const std::optional<std::string> text = ReadStoreText(file);
    if (!text || text->empty()) return {}; // none, or made private and not written yet
    const json root = json::parse(*text, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("devices") || !root["devices"].is_array())
        Broken(file, "not a device list (expected {\"devices\": [...]})");
    std::vector<PairedDevice> devices;
    for (size_t i = 0; i < root["devices"].size(); ++i)
        devices.push_back(DeviceFromJson(file, root["devices"][i], i));
    return devices;
}

std::vector<PairedDevice> ChangeDevices(const fs::path& file,
                                        const std::function<void(std::vector<PairedDevice>&)>& change) {
    MakeFolder(file.parent_path());
    const StoreLock lock(file);
    std::vector<PairedDevice> devices = ReadDevices(file);
    change(devices);
    // A file replaced keeps its mode: a new one is made private before the first write.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    WriteFileAtomically(file, DevicesJson(devices));
    return devices;
}

std::string DeviceName(const std::string& userAgent) {
    auto has = [&](const char* word) { return userAgent.find(word) != std::string::npos; };
    const char* browser = has("Firefox/")                   ? "Firefox"
                          : has("Edg/")                     ? "Edge"
                          : has("Chrome/") || has("CriOS/") ? "Chrome"
                          : has("Safari/")                  ? "Safari"
                                                            : "a browser";
    const char* system = has("iPad")                  ? "iPad"
                         : has("iPhone")              ? "iPhone"
                         : has("Android")             ? "Android"
                         : has("Windows")             ? "Windows"
                         : has("Mac OS X")            ? "macOS"
                         : has("CrOS")                ? "ChromeOS"
                         : has("Linux") || has("X11") ? "Linux"
                                                      : "an unknown system";
    return std::string(browser) + " on " + system;
}

std::string Sha256Hex(const std::string& text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return Hex(digest.data(), size);
}

DeviceStore::DeviceStore(fs::path file, Warn warn) : file_(std::move(file)), warn_(std::move(warn)) {
    if (file_.empty()) return;
    try {
        devices_ = ReadDevices(file_);
        seenVersion_ = VersionOf(file_);
    } catch (const DeviceStoreError& error) {
        std::error_code moved;
        if (!error.notOurs) fs::rename(file_, file_.string() + ".broken", moved);
        if (!error.notOurs && !moved) {
            warn_(std::string(error.what()) + "; kept as " + file_.string() +
                  ".broken, starting with no paired devices");
            return;
        }
        warn_(std::string(error.what()) + "; pairings last until the server stops");
        file_.clear();
    }
}

DeviceStore::FileVersion DeviceStore::VersionOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return {};
    return {true, uint64_t(status.st_ino),
            int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec, int64_t(status.st_size)};
}

PairedDevice DeviceStore::Add(const std::string& token, const std::string& userAgent, DeviceRole role,
                              int64_t now) {
    PairedDevice device{RandomHex(4), Sha256Hex(token), DeviceName(userAgent), role, now, now};
    std::lock_guard lock(mutex_);
    if (!file_.empty()) {
        try {
            // As the file has them (another program's changes kept), with the last-seen times not yet
            // written.
            devices_ = ChangeDevices(file_, [&](std::vector<PairedDevice>& devices) {
                KeepLatestSeen(devices, devices_);
                devices.push_back(device);
            });
            seenVersion_ = VersionOf(file_);
            dirty_ = false;
            return device;
        } catch (const std::exception& error) {
            warn_(std::string(error.what()) + "; this pairing lasts until the server stops");
        }
    }
    devices_.push_back(device);
    return device;
}

std::optional<DeviceRole> DeviceStore::Find(const std::string& token, int64_t now) {
    if (token.empty()) return std::nullopt;
    const std::string hash = Sha256Hex(token);
    std::lock_guard lock(mutex_);
    ReloadIfChanged();
    const auto device = std::find_if(devices_.begin(), devices_.end(), [&](const PairedDevice& device) {
        return device.tokenHash == hash && !Expired(device, now);
    });
    if (device == devices_.end()) return std::nullopt;
    const DeviceRole role = device->role;
    if (device->lastSeen != now) device->lastSeen = now, dirty_ = true;
    // Without a file (one that could not be used) the pairings live in memory only.
    if (!file_.empty() && dirty_ && now - lastSave_ >= LastSeenWriteSeconds) {
        lastSave_ = now;
        SaveLastSeen();
    }
    return role;
}

// A file changed by another program (revoked devices, say) is read again; one that cannot be used now
// pairs no one.
void DeviceStore::ReloadIfChanged() {
    if (file_.empty()) return;
    const FileVersion version = VersionOf(file_);
    if (version == seenVersion_) return;
    seenVersion_ = version;
    std::vector<PairedDevice> reread;
    try {
        reread = ReadDevices(file_);
    } catch (const DeviceStoreError& error) {
        warn_(std::string(error.what()) + "; no device is paired until it is mended");
    }
    KeepLatestSeen(reread, devices_);
    devices_ = std::move(reread);
}

void DeviceStore::SaveLastSeen() {
    try {
        devices_ = ChangeDevices(
            file_, [&](std::vector<PairedDevice>& devices) { KeepLatestSeen(devices, devices_); });
        seenVersion_ = VersionOf(file_);
        dirty_ = false;
    } catch (const std::exception& error) {
        warn_(std::string(error.what()) + "; last-seen times not kept");
    }
}
