// --record and --replay: the recorder in front of the library's platform
// calls (recording/recorder.h), and the simulator as the recorded devices
// (recording/replay.h).
#include "cli/record_replay.h"

#include <string.h>

#include <string>

#include "cli/build_variant.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "recording/format.h"
#include "recording/recorder.h"
#include "quelvix_kit.h"
#include "recording/replay.h"

// --match gives the kit's bits, which are the replay's comparisons.
static_assert(QVKIT_MATCH_WRITE_BYTES == qvrec::COMPARE_WRITE_BYTES &&
                  QVKIT_MATCH_WRITE_LENGTH == qvrec::COMPARE_WRITE_LENGTH &&
                  QVKIT_MATCH_VENDOR_FIELDS == qvrec::COMPARE_VENDOR_FIELDS &&
                  QVKIT_MATCH_READ_LENGTH == qvrec::COMPARE_READ_LENGTH,
              "the kit's QVKIT_MATCH_* bits are the replay's comparisons");
#include "recording/redaction.h"
#include "sim/sim.h"

namespace qvcli {

// Replay is set up before recording, and the first step that fails returns its exit code at once,
// so a recording that cannot be loaded never reaches StartRecording. Without either option nothing
// is touched and the result is 0.
int BeginRecordingAndReplay(const Invocation& v, FILE* err) {
    std::string error;
    if (v.replayGiven) {
        qvrec::Recording recording;
        qvrec::LoadOptions load;
        load.upToCut = v.upToCut;
        // Loaded before UseSimulator, so a bad FILE is reported as a local file error while the
        // simulator has not yet been asked for.
        if (!qvrec::LoadRecording(v.replay, &recording, &error, load, nullptr)) {
            Complain(err, "--replay: %s", error.c_str());
            return EXIT_LOCAL_FILE;
        }
        if (!UseSimulator("--replay", error)) {
            Complain(err, "%s", error.c_str());
            return EXIT_NO_LIBRARY;
        }
        qvrec::ReplayOptions options;
        // --loose wins over --match. matchGiven is tested rather than the bits, so a given mask is
        // used exactly as it is, and without both options everything is compared.
        options.compare = v.loose ? qvrec::COMPARE_NONE : v.matchGiven ? v.match : qvrec::COMPARE_ALL;
        options.timeFactor = v.timeFactor;
        qvrec::Replay(recording, options);
    }
    if (v.recordGiven) {
        qvrec::RecordOptions options;
        options.mode = v.recordMode == RecordInto::New      ? qvrec::RecordMode::New
                       : v.recordMode == RecordInto::Append ? qvrec::RecordMode::Append
                                                            : qvrec::RecordMode::Replace;
        options.redaction = v.redact;
        // Tells which option to blame: Rules gives "--redact: ..." and EXIT_USAGE, any other
        // refusal "--record: ..." and EXIT_LOCAL_FILE.
        qvrec::StartRefusal refusal = qvrec::StartRefusal::None;
        if (!qvrec::StartRecording(LibraryModule(), v.record, options, &error, &refusal)) {
            Complain(err, "--%s: %s", refusal == qvrec::StartRefusal::Rules ? "redact" : "record", error.c_str());
            return refusal == qvrec::StartRefusal::Rules ? EXIT_USAGE : EXIT_LOCAL_FILE;
        }
    }
    return 0;
}

// Starts nothing and gives the first problem found. The parsed rules are dropped after the check;
// StartRecording is handed the text of --redact itself.
std::string RecordUsageProblem(const Invocation& v, const char* command, const std::vector<std::string>& words) {
    if (!v.recordGiven) return "";
    qvrec::RedactionRules rules;
    std::string error;
    if (v.redactGiven && !qvrec::ParseRedactionRules(v.redact, &rules, &error)) return "--redact: " + error;
    struct Other {
        bool given;
        std::string name;
        const char* what;
    };
    // words[0] is the command, so the file is the fourth word, and the size is tested before
    // words[3] is read. The table below repeats the guard for the same reason.
    const bool writesAFile = strcmp(command, "write") == 0 && words.size() > 3 && words[3] != "-";
    const Other others[] = {
        {v.outputGiven && v.output != "-", v.output, "-o"},
        {v.replayGiven, v.replay, "--replay"},
        {writesAFile, writesAFile ? words[3] : std::string(), "the file that write sends"},
    };
    for (const Other& other : others) {
        // `given` comes first, so that SameFile is not asked about the empty name of an absent
        // option.
        if (other.given && SameFile(v.record, other.name)) {
            return "--record " + v.record + " and " + other.what + " " + other.name +
                   " are one file; give the recording a file of its own";
        }
    }
    return "";
}

// The recording is settled first, and its result limits the second step: when a successful
// command's recording stopped early, code is already EXIT_LOCAL_FILE, so replay differences are
// still printed but no longer change it.
int EndRecordingAndReplay(const Invocation& v, FILE* err, int code) {
    if (v.recordGiven) {
        std::string reason;
        if (!qvrec::StopRecording(&reason)) {
            Complain(err, "--record: the recording stopped before its end: %s", reason.c_str());
            // A command that failed keeps its own code; the message alone tells of the recording.
            if (code == EXIT_DONE) code = EXIT_LOCAL_FILE;
        }
    }
    if (v.replayGiven && !v.loose) {
        const std::vector<std::string> differences = qvrec::ReplayDifferences();
        for (const std::string& difference : differences) Complain(err, "--replay: %s", difference.c_str());
        // A request that failed or timed out mostly did so because of the
        // difference (an unrecorded read times out), so the difference is
        // the verdict; the command's own other codes say more and stand.
        if (!differences.empty() && (code == EXIT_DONE || code == EXIT_REQUEST_FAILED)) code = EXIT_REPLAY_DIFFERS;
    }
    return code;
}

}  // namespace qvcli
