// The plug-in's lifecycle as a host sees it: exports, records, callbacks, resources and instances.
#include "recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class Lifecycle : public ::testing::Test {
protected:
    RecordingHost host;
    Gauge gauge{host, VEMI415_LIBRARY};

    void TearDown() override { EXPECT_THAT(host.Faults(), IsEmpty()); }
};

TEST_F(Lifecycle, SdkVersionAndReferenceNumber) {
    EXPECT_EQ(gauge.SdkVersion(), 200);
    EXPECT_EQ(gauge.InitPrivate(7), 7);
    EXPECT_EQ(gauge.ReferenceNumber(), 7);
    EXPECT_EQ(gauge.Init(), 1);
    EXPECT_EQ(gauge.SdkVersion(), 200);
    EXPECT_EQ(gauge.InitPrivate(-3), -3);
    EXPECT_EQ(gauge.ReferenceNumber(), -3);
}

TEST_F(Lifecycle, InitFillsTheRecordsLoadsResourcesAndRegisters) {
    gauge.InitPrivate(7);
    EXPECT_EQ(gauge.Init(0xBEEF), 1);

    const GaugeInfoRecord& info = gauge.Info();
    EXPECT_STREQ(info.name, "VEMI_415");
    EXPECT_STREQ(info.company, "VEMI Inc.");
    EXPECT_STREQ(info.author, "Ulmaric");
    EXPECT_STREQ(info.version, "1.00, 01/12/03 VEMI");
    EXPECT_GT(strnlen(info.contact, sizeof info.contact), 0u);
    EXPECT_LT(strnlen(info.contact, sizeof info.contact), sizeof info.contact);
    EXPECT_EQ(info.value, 100);

    for (int32_t slot = 0; slot < CallbackTableSlots; ++slot) {
        const bool written = slot == ResetCallbackSlot || slot == DestroyCallbackSlot ||
                             slot == CreateCallbackSlot || slot == DrawCallbackSlot ||
                             slot == MessageCallbackSlot || slot == MouseCallbackSlot;
        EXPECT_EQ(gauge.CallbackSlot(slot) != reinterpret_cast<void*>(uintptr_t(0x5A5A5A5A)), written)
            << slot;
    }

    EXPECT_THAT(host.Calls(),
                ElementsAre("LoadFont FTASCI10.RAW", "LoadFont FTTINY7.RAW", "LoadFont FTMICRO5.RAW",
                            "LoadBitmap vemi415.pbm", "LoadBitmap amm.pbg", "LoadBitmap fleche.pbm",
                            "LoadBitmap mire.pbm", "LoadBitmap fleche_vor.pbm", "LoadBitmap mire_vor.pbm",
                            "LoadBitmap fleche_ndb.pbm", "LoadBitmap mire_ndb.pbm",
                            "RegisterGaugeType 48879 gage v415"));
}

TEST_F(Lifecycle, KillReleasesInLoadOrder) {
    gauge.InitPrivate(1);
    gauge.Init();
    host.ClearCalls();
    gauge.Kill();
    EXPECT_THAT(host.Calls(),
                ElementsAre("FreeFont FTASCI10.RAW", "FreeFont FTTINY7.RAW", "FreeFont FTMICRO5.RAW",
                            "FreeBitmap vemi415.pbm", "FreeBitmap amm.pbg", "FreeBitmap fleche.pbm",
                            "FreeBitmap mire.pbm", "FreeBitmap fleche_vor.pbm", "FreeBitmap mire_vor.pbm",
                            "FreeBitmap fleche_ndb.pbm", "FreeBitmap mire_ndb.pbm"));
}

TEST_F(Lifecycle, CreateWithOtherCodesDoesNothing) {
    gauge.InitPrivate(7);
    gauge.Init();
    host.ClearCalls();
    const std::pair<uint32_t, uint32_t> others[] = {
        {GaugeKindCode, FourCharCode("v416")}, {FourCharCode("gagf"), GaugeIdentityCode}, {0, 0}};
    for (const auto& [kind, identity] : others) {
        auto* sentinel = reinterpret_cast<InstanceRecord*>(uintptr_t(0x1234));
        gauge.instance = sentinel;
        EXPECT_EQ(gauge.Create(kind, identity), sentinel);
    }
    EXPECT_THAT(host.Calls(), IsEmpty());
}

TEST_F(Lifecycle, CreateHandsOutTheHostRecordWithAZeroedBlock) {
    gauge.InitPrivate(7);
    gauge.Init();
    host.ClearCalls();
    InstanceRecord* instance = gauge.Create();
    ASSERT_EQ(host.instanceRecords.size(), 1u);
    EXPECT_EQ(instance, &host.instanceRecords[0]);
    EXPECT_THAT(host.Calls(), ElementsAre("GetInstanceRecord 7", "AllocMemory 552"));
    ASSERT_EQ(host.memory.size(), 1u);
    EXPECT_EQ(host.instanceRecords[0].gaugeData, host.memory[0].get());
    const uint8_t* block = host.memory[0].get();
    EXPECT_TRUE(std::all_of(block, block + 552, [](uint8_t byte) { return byte == 0; }));
}

TEST_F(Lifecycle, MessageBindsTheDataRequest) {
    gauge.InitPrivate(7);
    gauge.Init();
    gauge.Create();
    host.ClearCalls();
    EXPECT_EQ(gauge.Message(FourCharCode("mes2"), 5), 0);
    EXPECT_EQ(gauge.Message(0, 5), 0);
    EXPECT_THAT(host.Calls(), IsEmpty());
    EXPECT_EQ(gauge.Block()->request.code, 0u);

    EXPECT_EQ(gauge.Message(BindMessageCode, 42), 1);
    EXPECT_THAT(host.Calls(), ElementsAre("BindDataRequest 42"));
    uint32_t firstWord = 0;
    std::memcpy(&firstWord, reinterpret_cast<const uint8_t*>(gauge.Block()) + 8, sizeof firstWord);
    EXPECT_EQ(firstWord, 0x67657464u);
}

TEST_F(Lifecycle, NothingIsDrawnBeforeResetOrWhileTheRequestIsZero) {
    gauge.InitPrivate(7);
    gauge.Init();
    gauge.Create();
    gauge.Message();
    host.ClearCalls();
    gauge.Draw(); // not yet switched on
    host.answers.requestValue = 0.0;
    gauge.Reset();
    gauge.Draw(); // on, but unpowered
    EXPECT_THAT(host.Calls(), ElementsAre("UpdateDataRequest", "UpdateDataRequest"));
    EXPECT_TRUE(std::all_of(gauge.surface.pixels.begin(), gauge.surface.pixels.end(),
                            [](uint32_t p) { return p == TestSurface::Unpainted; }));

    host.answers.requestValue = 28.0;
    gauge.Draw();
    EXPECT_EQ(host.framesDrawn, 1);
}

TEST_F(Lifecycle, DestroyFreesTheBlockOnce) {
    gauge.StartPowered();
    gauge.Draw();
    host.ClearCalls();
    gauge.Destroy();
    EXPECT_THAT(host.Calls(), ElementsAre("FreeMemory"));
    EXPECT_THAT(host.memory, IsEmpty());
    gauge.Kill();
}

TEST_F(Lifecycle, DestroyWithoutABlockFreesNothing) {
    gauge.StartPowered();
    void* block = gauge.instance->gaugeData;
    gauge.instance->gaugeData = nullptr;
    host.ClearCalls();
    gauge.Destroy();
    EXPECT_THAT(host.Calls(), IsEmpty());
    gauge.instance->gaugeData = block;
    gauge.Destroy();
}

TEST_F(Lifecycle, TwoInstancesShareOneState) {
    gauge.StartPowered();
    InstanceRecord* first = gauge.instance;
    gauge.Create();
    gauge.Message();
    ASSERT_NE(gauge.instance, first);
    EXPECT_EQ(host.memory.size(), 2u);
    gauge.Click(ZoomInKey); // zoom in, seen by both instances
    gauge.Draw();
    gauge.instance = first;
    gauge.Draw();
    EXPECT_THAT(host.CallsTo("DrawText"),
                testing::Contains("DrawText FTTINY7.RAW 39 125 ffff00 R 075 NM").Times(2));
}

} // namespace
