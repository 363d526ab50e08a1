// The run folder's files, per process (docs/recording.md, "Whole programs:
// quelvix run"): NNNN-NAME.EXT, with NNNN the process's place in the order
// processes first called the library, each file claimed by creating it
// exclusively.
#pragma once

#include <string>
#include <vector>

namespace qvrun {

// The path of NNNN-NAME.EXT in `dir`.
std::string RunFile(const std::string& dir, int number, const std::string& name, const char* ext);

// The highest NNNN of any file NNNN-... in `dir`, 0 when none.
int HighestNumber(const std::string& dir);

// Creates NNNN-NAME.EXT exclusively, trying the next number while one is
// there, from `from` on (0: after the highest number of the folder).
// The number claimed, or 0 with the reason.
int ClaimNumber(const std::string& dir, const std::string& name, const char* ext, int from, std::string* why);

// Creates the file at `path` exclusively; false when it is there, or cannot be made (`why`).
bool CreateExclusively(const std::string& path, std::string* why);

// The numbers of the recordings NNNN-NAME.qvrec in `dir`, rising.
std::vector<int> RecordingNumbers(const std::string& dir, const std::string& name);

}  // namespace qvrun
