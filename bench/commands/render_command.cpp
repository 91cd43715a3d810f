/*
 * Flies a scenario, writes chosen frames as PNG files and ends with a contact sheet of the same
 * frames. The draw callback picks frames by number; save then writes an enlarged picture at once
 * and keeps a second copy, at twice the instrument's size, in memory until the sheet is made after
 * the flight. Unless told otherwise the instrument runs in the subdirectory "run" of the output,
 * which stays there afterwards.
 */
#include "commands/render_command.h"

#include "surface/surface.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

void AddRenderCommand(CLI::App& app, RenderOptions& options) {
    options.command = app.add_subcommand("render", "Fly a scenario and write frames as PNG files");
    options.common.AddTo(*options.command, "-");
    options.command->add_option("--out", options.outDirectory, "directory for the pictures")->required();
    AddRecordOption(*options.command, options.common.record);
    options.command
        ->add_option("--every", options.every, "write every Nth frame (and the last; default: about a dozen)")
        ->check(CLI::Range(0L, 100000000L));
    options.command->add_option("--scale", options.scale, "pixels per instrument pixel")
        ->check(CLI::Range(1, 16))
        ->capture_default_str();
}

int RunRender(const RenderOptions& render) {
    const CommonOptions& common = render.common.Known();
    // Absolute: the frames are written while the instrument runs in its run directory.
    const fs::path outDirectory = fs::absolute(render.outDirectory);
    const Scenario scenario = ReadScenario(common.scenarioPath);
    const World world = LoadWorld(common.navdataPath);
    fs::create_directories(outDirectory);
    RunOptions options = common.ToRunOptions((outDirectory / "run").string());
    options.progress = true;
    // For 110 frames this is 10: frames 0, 10 and so on to 100 are written, then 109 as the last,
    // twelve in all. Below 11 frames the division gives 0, which cannot be a divisor in the
    // callback, so it is raised to 1.
    const long every = render.every > 0 ? render.every : std::max<long>(1, scenario.frames / 11);
    std::vector<Picture> tiles;
    size_t written = 0;
    const auto save = [&](long frame, const Surface& surface) {
        char name[64];
        // Zeros in front keep the files in flight order when sorted by name.
        std::snprintf(name, sizeof name, "frame-%06ld.png", frame);
        WritePng((outDirectory / name).string(), Scaled(surface, render.scale));
        ++written;
        tiles.push_back(Scaled(surface, 2));
    };
    // The empty target leaves the replay of a recorded scenario, or no follower: this command has
    // no --follow.
    const std::unique_ptr<SimulatorFollower> replay = StartFollowing("", scenario);
    const RunResult result = RunScenario(
        scenario, world, options,
        [&](long frame, const Surface& surface) {
            // One condition for both cases, so a last frame that is also a multiple is written
            // once.
            if (frame % every == 0 || frame + 1 == scenario.frames) save(frame, surface);
        },
        replay.get(), OpenRecorder(common.record, scenario, replay.get()));
    if (!result.recording.empty()) std::fprintf(stderr, "vemi-bench: %s\n", result.recording.c_str());
    const std::string sheet = (outDirectory / "contact-sheet.png").string();
    WritePng(sheet, ContactSheet(tiles, 4, 6, 0x404040));
    std::fprintf(stderr, "vemi-bench: %zu frames written to %s (every %ld frames and the last, scaled %dx)\n",
                 written, outDirectory.c_str(), every, render.scale);
    std::fprintf(stderr, "vemi-bench: contact sheet %s\n", sheet.c_str());
    return Verdict(result);
}
