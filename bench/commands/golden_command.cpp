/*
 * Flies a scenario, keeps a copy of its last frame, and either writes that as the golden PNG or
 * compares the two. RunGolden catches the picture in the callback it gives to RunScenario;
 * Difference turns the comparison into a line of text, where an empty one means a match. A
 * mismatch leaves the new frame in a second directory and gives status 1, while a match leaves the
 * status to the host faults.
 */
#include "commands/golden_command.h"

#include "surface/surface.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// How the frame differs from the golden one, for people; empty when they are the same.
std::string Difference(const Picture& expected, const Picture& frame, const fs::path& golden) {
    char text[512];
    // Sizes come first because the loop below uses one index for both pixel arrays, which would
    // run past the end of a smaller golden picture.
    if (expected.width != frame.width || expected.height != frame.height) {
        std::snprintf(text, sizeof text, "%s: %dx%d, the frame is %dx%d", golden.c_str(), expected.width,
                      expected.height, frame.width, frame.height);
        return text;
    }
    // The count is raised only for unequal pixels, and first is set only while it was still 0.
    // Pixels lie row by row: in a frame 220 wide, index 1000 is x = 1000 % 220 = 120, y = 1000 /
    // 220 = 4.
    long differing = 0, first = -1;
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        if (frame.pixels[i] != expected.pixels[i] && differing++ == 0) first = long(i);
    if (differing == 0) return "";
    std::snprintf(text, sizeof text, "%s: %ld pixels differ, the first at (%ld, %ld)", golden.c_str(),
                  differing, first % frame.width, first / frame.width);
    return text;
}

} // namespace

void AddGoldenCommand(CLI::App& app, GoldenOptions& options) {
    options.command = app.add_subcommand("golden", "Compare a scenario's last frame with its golden PNG");
    options.common.AddTo(*options.command, "none");
    options.command->add_option("--dir", options.goldenDirectory, "directory of the golden frames")
        ->required();
    options.command->add_option("--actual", options.actualDirectory, "where a differing frame is written")
        ->capture_default_str();
    options.command->add_flag("--update", options.update, "rewrite the golden frame");
}

int RunGolden(const GoldenOptions& golden) {
    const CommonOptions& common = golden.common.Known();
    const Scenario scenario = ReadScenario(common.scenarioPath);
    const World world = LoadWorld(common.navdataPath);
    TemporaryDirectory temporary;
    RunOptions options = common.ToRunOptions(temporary.path.string());
    options.quiet = true;
    Picture last;
    const RunResult result = RunScenario(scenario, world, options, [&](long frame, const Surface& surface) {
        // Frames count from 0, so the last of 100 is number 99.
        if (frame + 1 == scenario.frames) last = Scaled(surface, 1);
    });
    // The name drops folder and extension, turn.json giving turn.png, so scenarios that share a
    // golden directory need different file names.
    const std::string name = fs::path(common.scenarioPath).stem().string() + ".png";
    const fs::path goldenPath = fs::path(golden.goldenDirectory) / name;
    // The old PNG is not read here, so --update also makes a golden frame that does not exist yet.
    if (golden.update) {
        fs::create_directories(golden.goldenDirectory);
        WritePng(goldenPath.string(), last);
        std::fprintf(stderr, "vemi-bench: golden frame written: %s\n", goldenPath.c_str());
        return Verdict(result);
    }
    const std::string difference = Difference(ReadPng(goldenPath.string()), last, goldenPath);
    if (!difference.empty()) {
        fs::create_directories(golden.actualDirectory);
        const fs::path actual = fs::path(golden.actualDirectory) / name;
        WritePng(actual.string(), last);
        std::fprintf(stderr, "vemi-bench: %s\n", difference.c_str());
        std::fprintf(stderr,
                     "vemi-bench: this frame is in %s; scripts/update-golden rewrites the golden frames\n",
                     actual.c_str());
        return 1;
    }
    std::fprintf(stderr, "vemi-bench: %s: identical\n", goldenPath.c_str());
    return Verdict(result);
}
