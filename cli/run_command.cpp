// quelvix run: the run's folder prepared, the environment by which the
// program's processes join the run set, the program run and waited for,
// and the verdict read from the folder's files.
#include "cli/run_command.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/run_process.h"
#include "cli/run_verdict.h"

namespace qvcli {

namespace {

enum class RunMode { Record, Replay, Simulate };

int Usage(const Streams& io, const std::string& problem) {
    Complain(io.err, "run: %s", problem.c_str());
    fputs("try 'quelvix run --help'\n", io.err);
    return EXIT_USAGE;
}

// The usage problem of the options given to run, or empty.
std::string OptionProblem(const Invocation& v) {
    if (v.guidGiven) return "--guid is not for run: the program chooses its class";
    if (v.deviceGiven) return "--device is not for run: the program chooses its devices";
    if (v.verbose) return "--verbose is not for run, which makes no library call itself";
    if (v.recordModeGiven) return "--record-mode is not for run: its --record DIR takes a folder without recordings";
    if (v.redactGiven) return "--redact is not for run; redact the recordings with quelvix-check-recording --redact";
    if (v.words.size() < 2) return "run wants a program: quelvix run --record DIR -- PROGRAM [ARGS...]";
    if (!v.recordGiven && !v.replayGiven && v.simulate < 0) return "run wants --record DIR, --replay DIR or --simulate N";
    if (v.replayGiven && v.recordGiven) return "--replay and --record both name the run's folder; give one of them";
    return "";
}

std::string Join(const std::string& folder, const std::string& file) { return folder + PATH_SEPARATOR + file; }

// The run's files in `folder`; false with the message on `err`.
bool ReadRunFiles(const std::string& folder, std::vector<RunFile>& files, FILE* err) {
    std::vector<std::string> names;
    std::string error;
    if (!FolderNames(folder, names, error)) {
        Complain(err, "run: cannot read the folder %s: %s", folder.c_str(), error.c_str());
        return false;
    }
    files = RunFiles(names);
    return true;
}

// --record DIR: a folder of no run yet, made when missing, so that the
// numbers its processes claim start at 0001 and no recording is mixed
// with another run's.
int PrepareRecordFolder(const std::string& folder, FILE* err) {
    std::string error;
    if (!MakeFolders(folder, error)) {
        Complain(err, "run: --record: cannot make the folder %s: %s", folder.c_str(), error.c_str());
        return EXIT_LOCAL_FILE;
    }
    std::vector<RunFile> files;
    if (!ReadRunFiles(folder, files, err)) return EXIT_LOCAL_FILE;
    if (!files.empty()) {
        Complain(err, "run: --record: %s holds the files of a run already (%s); record into a folder without them",
                 folder.c_str(), files[0].file.c_str());
        return EXIT_LOCAL_FILE;
    }
    return EXIT_DONE;
}

// --replay DIR: a folder with recordings, cleared of what an earlier
// replay left (the marks of the recordings taken, the logs, the errors),
// so that every recording can be taken again.
int PrepareReplayFolder(const std::string& folder, FILE* err) {
    if (!IsFolder(folder)) {
        Complain(err, "run: --replay: %s is no folder", folder.c_str());
        return EXIT_LOCAL_FILE;
    }
    std::vector<RunFile> files;
    if (!ReadRunFiles(folder, files, err)) return EXIT_LOCAL_FILE;
    bool recordings = false;
    for (const RunFile& file : files) {
        if (file.kind == "qvrec") {
            recordings = true;
        } else if (!RemoveFile(Join(folder, file.file))) {
            Complain(err, "run: --replay: cannot remove %s, which an earlier replay left",
                     Join(folder, file.file).c_str());
            return EXIT_LOCAL_FILE;
        }
    }
    if (!recordings) {
        Complain(err, "run: --replay: %s holds no recording (NNNN-NAME.qvrec)", folder.c_str());
        return EXIT_LOCAL_FILE;
    }
    return EXIT_DONE;
}

// The variables by which the program's processes join the run; each one
// set, or removed where this run does not give it, so that none comes
// from an enclosing environment.
void SetRunVariables(const Invocation& v, RunMode mode, const std::string& folder) {
    const std::string devices = std::to_string(v.simulate);
    const char* modeName = mode == RunMode::Record ? "record" : mode == RunMode::Replay ? "replay" : "simulate";
    const std::string match = v.loose ? "loose" : v.matchGiven ? v.matchNames : "strict";
    SetVariable("QUELVIX_RUN_DIR", folder.c_str());
    SetVariable("QUELVIX_RUN_MODE", modeName);
    SetVariable("QUELVIX_RUN_DEVICES", mode == RunMode::Simulate ? devices.c_str() : nullptr);
    SetVariable("QUELVIX_RUN_RECORD", mode == RunMode::Simulate && v.recordGiven ? "1" : nullptr);
    SetVariable("QUELVIX_RUN_MATCH", mode == RunMode::Replay ? match.c_str() : nullptr);
    SetVariable("QUELVIX_RUN_TIME_FACTOR",
                mode == RunMode::Replay && v.timeFactorGiven ? v.timeFactorText.c_str() : nullptr);
}

// The temporary folder of --simulate without --record, and whatever its
// processes left in it.
void RemoveTemporaryFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::string error;
    FolderNames(folder, names, error);
    for (const std::string& name : names) RemoveFile(Join(folder, name));
    RemoveFolder(folder);
}

void Say(FILE* err, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) fprintf(err, "quelvix run: %s\n", line.c_str());
}

}  // namespace

int RunProgramUnderQuelvix(const Invocation& v, const Streams& io) {
    const std::string problem = OptionProblem(v);
    if (!problem.empty()) return Usage(io, problem);
    const RunMode mode = v.replayGiven ? RunMode::Replay : v.simulate >= 0 ? RunMode::Simulate : RunMode::Record;
    const bool temporary = mode == RunMode::Simulate && !v.recordGiven;

    std::string folder, error;
    if (temporary) {
        if (!MakeTemporaryFolder(folder, error)) {
            Complain(io.err, "run: cannot make a temporary folder: %s", error.c_str());
            return EXIT_LOCAL_FILE;
        }
    } else {
        const std::string& given = mode == RunMode::Replay ? v.replay : v.record;
        const int prepared = mode == RunMode::Replay ? PrepareReplayFolder(given, io.err)
                                                     : PrepareRecordFolder(given, io.err);
        if (prepared != EXIT_DONE) return prepared;
        folder = AbsolutePath(given, error);
        if (folder.empty()) {
            Complain(io.err, "run: cannot find the full path of %s: %s", given.c_str(), error.c_str());
            return EXIT_LOCAL_FILE;
        }
    }

    SetRunVariables(v, mode, folder);
    fflush(io.out);
    fflush(io.err);
    const std::vector<std::string> program(v.words.begin() + 1, v.words.end());
    int code = 0;
    if (!RunProgram(program, io.err, code)) {
        // No process ran: there is no verdict to give.
        if (temporary) RemoveTemporaryFolder(folder);
        return code;
    }

    std::vector<RunFile> files;
    const bool read = ReadRunFiles(folder, files, io.err);
    Verdict verdict;
    if (read) verdict = mode == RunMode::Replay ? ReplayVerdict(folder, files, !v.loose) : RecordVerdict(folder, files);
    Say(io.err, verdict.lines);
    if (temporary) {
        RemoveTemporaryFolder(folder);
    } else if (read && mode != RunMode::Replay && verdict.recordings == 0) {
        Say(io.err, {"no process called the library: " + folder + " holds no recording"});
    } else if (read && mode == RunMode::Replay) {
        Say(io.err, {verdict.differs ? "the replay differs from the recordings (exit code 7)"
                                     : "replayed as recorded"});
    }
    return verdict.differs ? EXIT_REPLAY_DIFFERS : code;
}

}  // namespace qvcli
