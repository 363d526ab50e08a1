// A process joins a `quelvix run` by its environment (testkit/run_join.h):
// read once, at load, through the C runtime; the join itself at the first
// call of the library, which on Linux holds the kit and calls it directly.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

#include "quelvix_platform.h"
#include "testkit/run_join.h"

namespace {

std::string Variable(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

// /proc/self/exe's base name: a script's is its interpreter's.
std::string ExecutableName() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "process";
    return qvrun::ProcessName(std::string(path, (size_t)length));
}

qvrun::RunSettings& Settings() {
    static qvrun::RunSettings* settings = new qvrun::RunSettings;  // never destroyed: a call may come at exit
    return *settings;
}

bool ReadRun() {
    const std::string dir = Variable("QUELVIX_RUN_DIR");
    if (dir.empty()) return false;
    qvrun::RunSettings& run = Settings();
    run.dir = dir;
    run.mode = Variable("QUELVIX_RUN_MODE");
    run.devices = Variable("QUELVIX_RUN_DEVICES");
    run.record = Variable("QUELVIX_RUN_RECORD");
    run.match = Variable("QUELVIX_RUN_MATCH");
    run.timeFactor = Variable("QUELVIX_RUN_TIME_FACTOR");
    run.upToCut = Variable("QUELVIX_RUN_UP_TO_CUT");
    return true;
}

}  // namespace

const bool platformRunJoins = ReadRun();

bool PlatformJoinRun() {
    static std::once_flag once;
    static bool callsGoOn = false;
    std::call_once(once, [] {
        Settings().name = ExecutableName();
        callsGoOn = qvrun::JoinRun(nullptr, Settings());
    });
    return callsGoOn;
}
