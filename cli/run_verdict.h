// The verdict of `quelvix run`, read from the files its processes left in
// the run's folder (docs/recording.md, "Whole programs: quelvix run"):
// NNNN-NAME.qvrec, a process's recording; NNNN-NAME.taken, the mark of the
// replay that took it; NNNN-NAME.replay, that replay's log ({"line":N} per
// recorded request it consumed, {"difference":"FILE:LINE: ..."} for the
// first difference); NNNN-NAME.error, why a process's recording or replay
// could not start.
#pragma once

#include <string>
#include <vector>

namespace qvcli {

// A file of the run's folder, by the parts of its name.
struct RunFile {
    std::string file;  // "0001-quelvix.qvrec"
    int number = 0;    // 1
    std::string name;  // "quelvix": the process's name
    std::string kind;  // "qvrec", "taken", "replay" or "error"
};

// The parts of `file`'s name: four or more digits, a dash, a name, and one
// of the kinds. False for any other file.
bool ParseRunFile(const std::string& file, RunFile& out);

// The run's files among `names`, in the order of their numbers (a number's
// files by name).
std::vector<RunFile> RunFiles(const std::vector<std::string>& names);

struct Verdict {
    std::vector<std::string> lines;  // for people, one line each
    bool differs = false;            // a replay differed from its recording
    size_t recordings = 0;           // the recordings in the folder
};

// After a run that recorded: each recording with the number of its
// requests, and each process whose recording could not start.
Verdict RecordVerdict(const std::string& folder, const std::vector<RunFile>& files);

// After a replay: for each recording, how many of its requests were
// matched and the first difference with the recording's file and line.
// With `compared` (a replay that makes comparisons: not --loose), the
// replay differs on a difference, on a recorded write or vendor request
// that never came, on a recording no process took, and on a replay that
// could not start.
Verdict ReplayVerdict(const std::string& folder, const std::vector<RunFile>& files, bool compared);

}  // namespace qvcli
