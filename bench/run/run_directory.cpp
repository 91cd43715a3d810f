#include "run/run_directory.h"

#include "atomic_file.h"
#include "situation_file.h"

namespace fs = std::filesystem;

RunDirectory::RunDirectory(const std::string& path, const std::string& coastFile,
                           const std::string& riverFile)
    : path_(fs::absolute(path).string()) {
    const fs::path run = path_;
    fs::create_directories(run / "data");
    fs::create_directories(run / "saved simulations");
    const std::pair<std::string, const char*> maps[] = {{coastFile, "world_coast.dat"},
                                                        {riverFile, "rivers.dat"}};
    for (const auto& [source, name] : maps) {
        fs::remove(run / "data" / name);
        if (!source.empty()) fs::copy_file(source, run / "data" / name);
    }
}

void RunDirectory::WritePlan(const std::vector<PlanPoint>& plan, bool signedLongitudes) const {
    const fs::path situation = fs::path(path_) / "saved simulations" / "vemi_fpl.sit";
    fs::remove(situation);
    if (plan.empty()) return;
    WriteFileAtomically(situation, FormatSituationFile(plan, {"vemi-bench", signedLongitudes}));
}
