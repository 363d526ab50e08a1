// Joining a `quelvix run` (run_join.h): the mode's start, with the run
// folder's files of run_folder.h. A recording runs synchronously, so that
// whatever ends the process leaves every line of a request that ended; a
// normal exit stops it. A replay logs its course to NNNN-NAME.replay as it
// goes, for `quelvix run`'s verdict.
#include "testkit/run_join.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include "recording/format.h"
#include "recording/recorder.h"
#include "recording/replay.h"
#include "testkit/run_folder.h"
#include "testkit/simulated_devices.h"

namespace qvrun {
namespace {

// The comparisons QUELVIX_RUN_MATCH names, as the tool's --match takes them.
bool ParseMatch(const std::string& text, uint32_t* compare, std::string* why) {
    if (text.empty() || text == "strict") return *compare = qvrec::COMPARE_ALL, true;
    if (text == "loose") return *compare = qvrec::COMPARE_NONE, true;
    static const struct {
        const char* name;
        uint32_t bit;
    } kNames[] = {{"write-bytes", qvrec::COMPARE_WRITE_BYTES},
                  {"write-length", qvrec::COMPARE_WRITE_LENGTH},
                  {"vendor-fields", qvrec::COMPARE_VENDOR_FIELDS},
                  {"read-length", qvrec::COMPARE_READ_LENGTH}};
    *compare = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const std::string name = text.substr(at, comma - at);
        uint32_t bit = 0;
        for (const auto& known : kNames) {
            if (name == known.name) bit = known.bit;
        }
        if (bit == 0) {
            *why = "QUELVIX_RUN_MATCH is \"" + text + "\": strict, loose, or write-bytes, write-length, "
                   "vendor-fields and read-length joined by commas";
            return false;
        }
        *compare |= bit;
        at = comma + 1;
    }
    return true;
}

bool ParseTimeFactor(const std::string& text, double* factor, std::string* why) {
    if (text.empty()) return *factor = 0, true;
    char* end = nullptr;
    *factor = strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !(*factor >= 0) || *factor > 1e9) {
        *why = "QUELVIX_RUN_TIME_FACTOR is \"" + text + "\": a number from 0 up";
        return false;
    }
    return true;
}

bool ParseDevices(const std::string& text, int* count, std::string* why) {
    char* end = nullptr;
    const long value = strtol(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || value < 0 || value > 127) {
        *why = "QUELVIX_RUN_DEVICES is \"" + text + "\": a number of simulated devices from 0 to 127";
        return false;
    }
    *count = (int)value;
    return true;
}

// One recorder at a time, stopped at a normal exit: the requests still
// under way are written as unfinished.
void StopAtExit() {
    std::string reason;
    if (!qvrec::StopRecording(&reason) && !reason.empty() && reason != "no recording runs") {
        fprintf(stderr, "quelvix: %s\n", reason.c_str());
    }
}

// Records into a new NNNN-NAME.qvrec. A recording that cannot start says
// why and leaves the calls alone.
void JoinRecording(void* module, const RunSettings& run) {
    std::string why;
    const int number = ClaimNumber(run.dir, run.name, ".qvrec", 0, &why);
    if (number == 0) return ReportRunError(run, 0, "the recording cannot start: " + why);
    const std::string path = RunFile(run.dir, number, run.name, ".qvrec");
    qvrec::RecordOptions options;
    options.synchronous = true;
    if (!qvrec::StartRecording(module, path, options, &why)) {
        remove(path.c_str());
        return ReportRunError(run, number, "the recording cannot start: " + why);
    }
    atexit(StopAtExit);
}

// Takes the first recording of this name that no process has taken, by
// creating its NNNN-NAME.taken; 0 when none is left.
int TakeRecording(const RunSettings& run) {
    for (int number : RecordingNumbers(run.dir, run.name)) {
        std::string why;
        if (CreateExclusively(RunFile(run.dir, number, run.name, ".taken"), &why)) return number;
    }
    return 0;
}

bool JoinReplay(void* module, const RunSettings& run) {
    std::string why;
    uint32_t compare = 0;
    double factor = 0;
    if (!ParseMatch(run.match, &compare, &why) || !ParseTimeFactor(run.timeFactor, &factor, &why)) {
        ReportRunError(run, 0, "the replay cannot start: " + why);
        return false;
    }
    const int number = TakeRecording(run);
    if (number == 0) {
        ReportRunError(run, 0, "the replay cannot start: no recording " + run.dir + "/NNNN-" + run.name +
                                   ".qvrec is left that no process has taken");
        return false;
    }
    qvrec::Recording recording;
    qvrec::LoadOptions load;
    load.upToCut = run.upToCut == "1";
    qvrec::Cut cut;
    if (!qvrec::LoadRecording(RunFile(run.dir, number, run.name, ".qvrec"), &recording, &why, load, &cut) ||
        !AttachSimulator(module, &why)) {
        ReportRunError(run, number, "the replay cannot start: " + why);
        return false;
    }
    qvrec::ReplayOptions options;
    options.compare = compare;
    options.timeFactor = factor;
    options.log = RunFile(run.dir, number, run.name, ".replay");
    if (!qvrec::Replay(recording, options, &why)) {
        ReportRunError(run, number, "the replay cannot start: " + why);
        return false;
    }
    return true;
}

bool JoinSimulation(void* module, const RunSettings& run) {
    std::string why;
    int count = 0;
    if (!ParseDevices(run.devices, &count, &why) || !AttachSimulator(module, &why)) {
        ReportRunError(run, 0, "the simulation cannot start: " + why);
        return false;
    }
    quelvix::testkit::PlugSimulatedDevices(count);
    if (run.record == "1") JoinRecording(module, run);
    return true;
}

}  // namespace

void ReportRunError(const RunSettings& run, int from, const std::string& reason) {
    fprintf(stderr, "quelvix: %s\n", reason.c_str());
    std::string why;
    const int number = ClaimNumber(run.dir, run.name, ".error", from, &why);
    if (number == 0) {
        fprintf(stderr, "quelvix: %s\n", why.c_str());
        return;
    }
    FILE* file = fopen(RunFile(run.dir, number, run.name, ".error").c_str(), "wb");
    if (file == nullptr) return;
    fprintf(file, "%s\n", reason.c_str());
    fclose(file);
}

std::string ProcessName(const std::string& executable) {
    const size_t slash = executable.find_last_of("/\\");
    std::string name = slash == std::string::npos ? executable : executable.substr(slash + 1);
    for (char& c : name) c = (char)tolower((unsigned char)c);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

bool JoinRun(void* module, const RunSettings& run) {
    if (run.mode == "record") {
        JoinRecording(module, run);
        return true;
    }
    if (run.mode == "replay") return JoinReplay(module, run);
    if (run.mode == "simulate") return JoinSimulation(module, run);
    ReportRunError(run, 0, "QUELVIX_RUN_MODE is \"" + run.mode + "\": record, replay or simulate");
    return false;
}

}  // namespace qvrun
