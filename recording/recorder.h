// The recorder: a table of wrappers with the system's exact prototypes, one
// for each function of platform/win32_calls.h, each passing the call on
// unchanged to the table that was in place (the system's functions on
// Windows, the simulator's on Linux) and noting what a recording needs.
//
// What it notes is assembled into the library's requests (recording/events.h)
// and kept in memory; a writer thread of its own formats and writes them,
// so no call of the application waits for the file. The first write that
// fails stops the recording: the calls go on unchanged, nothing more is
// noted, and the stop gives the reason.
#pragma once

#include <string>

#include "sim/win32_functions.h"

namespace qvrec {

// What a start does with a file that is at the path already.
enum class RecordMode {
    Replace,  // the new recording replaces it
    New,      // it is refused: a recording never overwrites one
    // The new run goes on at its end: the file is loaded first (one that
    // does not load, or was recorded by another arch or system, is
    // refused), its devices keep their numbers and new paths get the next
    // ones, and each new event's `t` counts on from the old run's latest
    // time (the issue or end of its last request). No file: as New.
    Append,
};

struct RecordOptions {
    RecordMode mode = RecordMode::Replace;
    // Rules of recording/redaction.h applied to each event before it is
    // formatted, so that nothing they take reaches the file; empty: none.
    std::string redaction;
};

// Why a start was refused.
enum class StartRefusal {
    None,
    Runs,       // a recording runs already
    Module,     // `module` is no loaded Quelvix.dll
    File,       // the file cannot be created, opened or read, or (New) it is there
    Recording,  // Append: the file there is no recording this process may go on
    Rules,      // the redaction rules are malformed
};

// Starts recording the calls of the library `module` (a loaded Quelvix.dll
// on Windows; ignored on Linux, where the library is linked in) into the
// file at `path`, as `options` say. False with the reason (and, when
// `refusal` is given, its kind) when it cannot; nothing is changed then:
// no file is created, and none is removed, truncated or written.
bool StartRecording(void* module, const std::string& path, const RecordOptions& options, std::string* error,
                    StartRefusal* refusal = nullptr);
// The same in the mode Replace, without redaction.
bool StartRecording(void* module, const std::string& path, std::string* error);

// Stops the recording: the library's calls go straight to the table below
// again, what was noted is written, and the file closed. Requests still in
// flight are left out. False with the reason when no recording runs, or
// when the file could not be written whole (the first failed write stopped
// the recording there; what was written before it stays).
bool StopRecording(std::string* reason, bool* noneRuns = nullptr);

// Whether a recording runs (also one stopped by a failed write, until
// StopRecording).
bool RecordingRuns();

// Where the wrappers go, once for each platform: the host's platform table
// (recording/host_install.cpp) or the loaded DLL's import table
// (testkit/recording_install.cpp). CanInstallWrappers checks `module` and
// changes nothing (false with the reason when it is no Quelvix.dll);
// InstallWrappers then puts them into the module checked, copying the
// functions in place into `next` before the first wrapper can be called.
bool CanInstallWrappers(void* module, std::string* error);
void InstallWrappers(const quelvix::Win32Table& wrappers, quelvix::Win32Table* next);
void RemoveWrappers();
// The header's "system": "windows", or "simulator" on the Linux build.
const char* RecordedSystem();
// The header's "arch": the word size of this process, "x86" or "x64".
const char* RecordedArch();

}  // namespace qvrec
