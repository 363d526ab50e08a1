// Finding the devices and the one a command names.
#include "cli/device_choice.h"

#include <stdlib.h>
#include <string.h>

#include "cli/build_variant.h"
#include "cli/device_names.h"
#include "cli/interface_paths.h"
#include "recording/replay.h"

namespace qvcli {

namespace {

// "  0<TAB>path" on standard error for each device of `which`.
void ListDevices(FILE* err, const std::vector<int32_t>& ids, const std::vector<std::string>& paths,
                 const std::vector<size_t>& which) {
    // Each entry of `which` indexes both vectors, so `ids` and `paths` must run in parallel.
    for (size_t k : which) fprintf(err, "  %d\t%s\n", ids[k], paths[k].c_str());
}

// The tool's own listing of the class only looks on: under --replay it
// takes none of the recorded listings and opens, which are the library's.
std::vector<std::string> ListOwnPaths(const quelvix::Win32Table& calls, const GuidWords& guid) {
    qvrec::ReplayOnlooker onlooker;
    return ListInterfacePaths(calls, guid);
}

// Whether this process is of a `quelvix run` (docs/recording.md, "Whole
// programs: quelvix run"), as the library reads it, and whether the run
// puts the simulator behind the library: a replay, or simulated devices.
bool InRun() {
    const char* dir = getenv("QUELVIX_RUN_DIR");
    return dir != nullptr && dir[0] != '\0';
}

bool RunSimulates() {
    const char* mode = getenv("QUELVIX_RUN_MODE");
    return InRun() && mode != nullptr && (strcmp(mode, "replay") == 0 || strcmp(mode, "simulate") == 0);
}

// Multi_SetGuid when --guid was given, unless `guidSet`, and Multi_Init.
bool InitDevices(const Context& c, std::vector<int32_t>& ids, bool guidSet) {
    const GuidWords& g = c.invocation.guid;
    if (c.invocation.guidGiven && !guidSet) CallSetGuid(c.log, g);
    int32_t found[MOST_DEVICES];
    int32_t count = 0;
    if (CallInit(c.log, found, &count) != 0) {
        Complain(c.io.err, "no device of the interface class %s is present%s", FormatGuid(g).c_str(),
                 c.invocation.simulate < 0 && !c.invocation.replayGiven && !RunSimulates() ? NoDeviceHint() : "");
        return false;
    }
    ids.assign(found, found + (count < 0 ? 0 : count > MOST_DEVICES ? MOST_DEVICES : count));
    return true;
}

}  // namespace

bool FindDevices(const Context& c, std::vector<int32_t>& ids) { return InitDevices(c, ids, false); }

bool FindDevicesWithPaths(const Context& c, std::vector<int32_t>& ids, std::vector<std::string>& paths,
                          std::string& problem) {
    const quelvix::Win32Table& calls =
        ClassCalls(c.invocation.simulate >= 0 || c.invocation.replayGiven || RunSimulates());
    paths.clear();
    // In a run the library joins it at its first call, which puts the
    // run's devices behind it: that call comes before the tool's own
    // listing, so that both see the same devices. Multi_SetGuid makes no
    // request of its own, so the recording holds the same requests.
    const bool joinFirst = InRun();
    if (joinFirst) CallSetGuid(c.log, c.invocation.guid);
    if (RunSimulates() && !OwnListingSeesRunDevices()) {
        problem = "the devices of this quelvix run are in the QuelvixTestkit.dll beside Quelvix.dll, which the "
                  "tool's own listing of the class does not reach";
        return InitDevices(c, ids, joinFirst);
    }
    const std::vector<std::string> before = ListOwnPaths(calls, c.invocation.guid);
    if (!InitDevices(c, ids, joinFirst)) return false;
    MatchPaths(before, ListOwnPaths(calls, c.invocation.guid), ids, paths, problem);
    return true;
}

int NamedDevice(const Context& c, int32_t& id, std::string& path) {
    const std::string& text = c.invocation.device;
    std::vector<int32_t> ids;
    std::vector<std::string> paths;
    std::string problem;
    if (!FindDevicesWithPaths(c, ids, paths, problem)) return EXIT_NO_DEVICE;
    if (paths.empty()) {
        Complain(c.io.err, "cannot tell which id has which interface path, so --device '%s' names no device: %s",
                 text.c_str(), problem.c_str());
        return EXIT_UNKNOWN_ID;
    }
    const std::vector<size_t> found = FindPaths(paths, text);
    if (found.size() == 1) {
        id = ids[found[0]];
        path = paths[found[0]];
        return EXIT_DONE;
    }
    if (found.empty()) {
        Complain(c.io.err,
                 "no device has the interface path '%s', or an instance (the part after vid_xxxx&pid_xxxx#) that "
                 "holds it; the devices present:",
                 text.c_str());
        std::vector<size_t> all(ids.size());
        for (size_t k = 0; k < all.size(); ++k) all[k] = k;
        ListDevices(c.io.err, ids, paths, all);
        return EXIT_UNKNOWN_ID;
    }
    Complain(c.io.err, "'%s' names %u device%s; give more of the instance of the one meant:", text.c_str(),
             static_cast<unsigned>(found.size()), found.size() == 1 ? "" : "s");
    ListDevices(c.io.err, ids, paths, found);
    return EXIT_USAGE;
}

int DeviceId(const Context& c, size_t index, int32_t& id) {
    std::string path;
    // With --device the words hold no id, so `index` is not looked at.
    if (c.invocation.deviceGiven) return NamedDevice(c, id, path);
    int64_t value = 0;
    int code = EXIT_DONE;
    // The range is exactly that of int32_t, so the cast below loses nothing. A bad number ends
    // here, before any library call.
    if (!NumberArgument(c, index, "the device id", INT32_MIN, INT32_MAX, "-2147483648 to 2147483647", value, code))
        return code;
    id = static_cast<int32_t>(value);
    std::vector<int32_t> ids;
    if (!FindDevices(c, ids)) return EXIT_NO_DEVICE;
    for (int32_t listed : ids) {
        if (listed == id) return EXIT_DONE;
    }
    std::string present;
    // Each id brings its own leading space: ids 0 and 2 print as "(present: 0 2)".
    for (int32_t listed : ids) present += " " + std::to_string(listed);
    Complain(c.io.err, "no device has the id %d (present:%s)", id, present.c_str());
    return EXIT_UNKNOWN_ID;
}

}  // namespace qvcli
