// Powered frames as a host sees them: the service calls in order and the pixels written.
#include "recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr uint32_t DarkBlue = 0x002864;

class Frame : public ::testing::Test {
protected:
    RecordingHost host;
    Gauge gauge{host, VEMI415_LIBRARY};

    void SetUp() override {
        host.answers.position = {51.5 * 3600, 1295000, 300};
        host.answers.headingDegrees = 90;
        host.answers.statusValue = 123.4f;
        gauge.StartPowered();
        host.ClearCalls();
    }
    void TearDown() override { EXPECT_THAT(host.Faults(), IsEmpty()); }

    // Draws one frame and returns the texts it drew, as "x y colour text".
    std::vector<std::string> DrawTexts() {
        host.ClearCalls();
        gauge.Draw();
        return host.CallsTo("DrawText");
    }
};

TEST_F(Frame, DefaultFrameCallsInOrder) {
    gauge.Draw();
    EXPECT_THAT(host.Calls(),
                ElementsAre("UpdateDataRequest", "BeginStateQuery", "GetAircraftPosition", "GetStateFloat",
                            "GetRawHeading", "HeadingToDegrees 16384", "GetMagneticVariation",
                            "DrawBitmap amm.pbg 100 65 90", "DrawText FTTINY7.RAW 39 125 ffff00 R 150 NM",
                            "DrawText FTASCI10.RAW 162 121 ffff00 123",
                            "DrawText FTTINY7.RAW 140 124 006400 [090]", "DrawBitmap vemi415.pbm 0 0 0",
                            "SurfaceDrawn"));
    EXPECT_EQ(host.framesDrawn, 1);
}

TEST_F(Frame, ClearsTheSurfaceAndPaintsTheBands) {
    gauge.Draw();
    const TestSurface& surface = gauge.surface;
    for (int32_t y = 0; y < TestSurface::Height; ++y) {
        for (int32_t x = 0; x < TestSurface::Stride; ++x) {
            const bool topBand = x >= 30 && x < 185 && y >= 5 && y < 12;
            const bool bottomLeft = x >= 30 && x < 78 && y >= 122 && y < 133;
            const bool bottomRight = x >= 140 && x < 185 && y >= 122 && y < 133;
            const uint32_t expected = topBand || bottomLeft || bottomRight ? DarkBlue : 0;
            ASSERT_EQ(surface.pixels[size_t(y) * TestSurface::Stride + x], expected) << x << "," << y;
        }
    }
}

TEST_F(Frame, RangeReadOutAtEverySixRanges) {
    std::vector<std::string> readOuts;
    for (int i = 0; i < 6; ++i) {
        gauge.Click(ZoomInKey); // zoom in, wrapping to the largest range after the smallest
        readOuts.push_back(DrawTexts().at(0));
    }
    EXPECT_THAT(readOuts, ElementsAre("DrawText FTTINY7.RAW 39 125 ffff00 R 075 NM",
                                      "DrawText FTTINY7.RAW 39 125 ffff00 R 038 NM",
                                      "DrawText FTTINY7.RAW 39 125 ffff00 R 019 NM",
                                      "DrawText FTTINY7.RAW 39 125 ffff00 R 009 NM",
                                      "DrawText FTTINY7.RAW 39 125 ffff00 R 005 NM",
                                      "DrawText FTTINY7.RAW 39 125 ffff00 R 150 NM"));
}

TEST_F(Frame, HeadingTurnsTheSymbolByWholeDegrees) {
    struct Case {
        double heading;
        const char* bitmap;
        const char* readOut;
    };
    const Case cases[] = {
        {359.9, "DrawBitmap amm.pbg 100 65 359", "DrawText FTTINY7.RAW 140 124 006400 [360]"},
        {0, "DrawBitmap amm.pbg 100 65 0", "DrawText FTTINY7.RAW 140 124 006400 [000]"},
        {45.6, "DrawBitmap amm.pbg 100 65 45", "DrawText FTTINY7.RAW 140 124 006400 [046]"},
        {-10.5, "DrawBitmap amm.pbg 100 65 -10", "DrawText FTTINY7.RAW 140 124 006400 [-10]"},
    };
    for (const Case& c : cases) {
        host.answers.headingDegrees = c.heading;
        host.ClearCalls();
        gauge.Draw();
        EXPECT_THAT(host.CallsTo("DrawBitmap"), Contains(c.bitmap));
        EXPECT_THAT(host.CallsTo("DrawText"), Contains(c.readOut));
    }
}

TEST_F(Frame, OversizedStatusValueIsCutToTheTextBuffer) {
    host.answers.statusValue = 3.0e38f;
    const std::vector<std::string> texts = DrawTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].rfind("DrawText FTASCI10.RAW 162 121 ffff00 3000000", 0), 0u);
}

TEST_F(Frame, MPageShowsOnlyWhenZoomedIn) {
    gauge.Click(MPageKey); // M page on at the largest range: hidden
    EXPECT_THAT(DrawTexts(), Not(Contains("DrawText FTTINY7.RAW 40 47 ffff00 M")));
    gauge.Click(ZoomInKey); // zoom in
    EXPECT_THAT(DrawTexts(), ::testing::IsSupersetOf({"DrawText FTTINY7.RAW 40 47 ffff00 M",
                                                      "DrawText FTTINY7.RAW 84 74 ffff00 NOT INSTALLED"}));
    gauge.Click(ZoomOutKey); // zoom out to the largest range: the page bit stays but is hidden
    EXPECT_THAT(DrawTexts(), Not(Contains("DrawText FTTINY7.RAW 84 74 ffff00 NOT INSTALLED")));
}

TEST_F(Frame, PowerZoneSwitchesFramesOffAndOn) {
    EXPECT_EQ(gauge.Click(PowerKey), 0);
    gauge.surface.pixels.assign(gauge.surface.pixels.size(), TestSurface::Unpainted);
    gauge.Draw();
    EXPECT_EQ(host.framesDrawn, 0);
    EXPECT_THAT(host.Calls(), ElementsAre("UpdateDataRequest"));
    EXPECT_TRUE(std::all_of(gauge.surface.pixels.begin(), gauge.surface.pixels.end(),
                            [](uint32_t p) { return p == TestSurface::Unpainted; }));
    gauge.Click(PowerKey);
    gauge.Draw();
    EXPECT_EQ(host.framesDrawn, 1);
}

TEST_F(Frame, ResetTurnsThePowerBackOnAndKeepsTheModes) {
    gauge.Click(ZoomInKey); // zoom in
    gauge.Click(MPageKey);  // M page
    gauge.Click(PowerKey);  // power off
    gauge.Reset();
    const std::vector<std::string> texts = DrawTexts();
    EXPECT_EQ(host.framesDrawn, 1);
    EXPECT_THAT(texts, Contains("DrawText FTTINY7.RAW 39 125 ffff00 R 075 NM"));
    EXPECT_THAT(texts, Contains("DrawText FTTINY7.RAW 84 74 ffff00 NOT INSTALLED"));
}

TEST_F(Frame, EveryBezelZoneAnswersZero) {
    const std::pair<int32_t, int32_t> zones[] = {{10, 120}, {10, 10},   {10, 50},   {10, 70},
                                                 {10, 100}, {200, 10},  {200, 30},  {200, 50},
                                                 {200, 70}, {200, 100}, {200, 130}, {100, 70}};
    for (const auto& [x, y] : zones)
        EXPECT_EQ(gauge.Click(x, y), 0) << x << "," << y;
    EXPECT_THAT(host.Calls(), IsEmpty()) << "a click calls no service";
}

} // namespace
