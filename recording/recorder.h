// The recorder: a table of wrappers with the system's exact prototypes, one
// for each function of platform/win32_calls.h, each passing the call on
// unchanged to the table that was in place (the system's functions on
// Windows, the simulator's on Linux) and noting what a recording needs.
//
// What it notes is assembled into the library's requests (recording/events.h);
// each request's event goes to a writer thread of the recorder's own when
// the request ends, so no call of the application waits for the file and
// what ended is in the file soon after, whatever is still under way. What
// waits for the writer is bounded (recorder_state.h: MOST_WAITING_BYTES).
// The first write that fails, or more waiting than the bound, stops the
// recording: the calls go on unchanged, nothing more is noted, and the
// stop gives the reason.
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
    // Each event's line is written as its request ends, by the call that
    // ends it, with one unbuffered write, and no writer thread runs: a
    // process that ends without a stop (or is killed) leaves every line
    // of a request that ended. For a whole program under `quelvix run`,
    // where nothing may be left waiting in the process.
    bool synchronous = false;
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
// no file is created, and none is removed, truncated or written (the
// checks come first, in that order: the recording, the rules, the file an
// Append goes on, `module`; the file is made or opened last).
bool StartRecording(void* module, const std::string& path, const RecordOptions& options, std::string* error,
                    StartRefusal* refusal = nullptr);
// The same in the mode Replace, without redaction.
bool StartRecording(void* module, const std::string& path, std::string* error);

// Stops the recording: the library's calls go straight to the table below
// again, what ended and is not yet written is written, then the requests
// still under way as unfinished (recording/events.h: End::Unfinished), and
// the file closed. False with the reason when the recording stopped before
// (the first failed write, or more waiting than the bound; what was written
// before stays), or when no recording runs: then `noneRuns`, if given, is
// set, as for a stop while another thread's stop is under way.
bool StopRecording(std::string* reason, bool* noneRuns = nullptr);

// Whether a recording runs (also one stopped by a failed write or the
// bound, until its StopRecording has ended).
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
