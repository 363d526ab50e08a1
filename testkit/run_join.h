// A process joining a `quelvix run` (docs/recording.md, "Whole programs:
// quelvix run"): what the library read of its environment at load, and the
// join itself, which the library makes at its first call (directly on
// Linux; through QuelvixTestkit.dll's qvkit_run_join on Windows).
#pragma once

#include <string>

namespace qvrun {

// The variables of the run, as the environment gave them ("" when unset),
// and the process's name (its executable's base name, without ".exe",
// lower-cased).
struct RunSettings {
    std::string dir;         // QUELVIX_RUN_DIR
    std::string mode;        // QUELVIX_RUN_MODE: record, replay, simulate
    std::string devices;     // QUELVIX_RUN_DEVICES: simulate's device count
    std::string record;      // QUELVIX_RUN_RECORD: "1" records a simulation too
    std::string match;       // QUELVIX_RUN_MATCH: strict, loose, or a list of comparisons
    std::string timeFactor;  // QUELVIX_RUN_TIME_FACTOR
    std::string upToCut;     // QUELVIX_RUN_UP_TO_CUT: "1" replays a recording cut short up to the cut
    std::string name;
};

// Joins the run for the library `module` (the loaded Quelvix.dll on
// Windows; ignored on Linux). True when the library's calls go on: a
// recording or simulation runs, a replay plays, or a recording could not
// start (it never fails a call). False when they must fail, so that none
// reaches a device: a replay or simulation that cannot start, or settings
// that name no mode. Each reason not to run goes to the run folder's
// NNNN-NAME.error and to standard error.
bool JoinRun(void* module, const RunSettings& run);

// Writes `reason` to a new NNNN-NAME.error of the run folder (the first
// number from `from` on whose file can be created, or, for 0, after the
// highest number in the folder) and to standard error. For the library
// itself when the kit cannot be loaded, and for the join.
void ReportRunError(const RunSettings& run, int from, const std::string& reason);

// The process's name from the path of its executable: its base name,
// without ".exe", lower-cased.
std::string ProcessName(const std::string& executable);

// Puts the simulator behind the library `module`: the kit's attach on
// Windows (every call the library makes), nothing on Linux, where the
// simulator is the platform. False with the reason when it cannot.
bool AttachSimulator(void* module, std::string* why);

}  // namespace qvrun
