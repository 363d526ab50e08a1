// What differs between the Linux and the Windows build of the quelvix tool;
// each build links one of linux_build.cpp and windows_build.cpp.
#pragma once

#include <stdio.h>

#include <string>

#include "cli/library_calls.h"
#include "sim/win32_functions.h"

namespace qvcli {

// The library's ten functions: on Linux the ones linked in; on Windows
// those of Quelvix.dll, loaded beside quelvix.exe (or from PATH). False
// with a message (what was tried, why it failed) when the DLL does not
// load or lacks an export.
bool LoadLibraryFunctions(Library& library, std::string& error);

// --simulate N: plugs `count` simulated devices (simulated_devices.h)
// behind the library: on Windows, by attaching the test kit to the loaded
// Quelvix.dll. False with a message when that fails.
bool SimulateDevices(int count, std::string& error);

// The simulator behind the library, for --replay: on Windows the test kit
// attached to the loaded Quelvix.dll. False with a message when that fails.
bool UseSimulator(const char* option, std::string& error);

// The library as the recorder names it (recording/recorder.h): the loaded
// Quelvix.dll on Windows, null on Linux, where it is linked in.
void* LibraryModule();

// The Win32 functions the tool's own listing of the interface class calls
// (interface_paths.h): the simulator's when the devices are simulated (on
// Linux always), the system's otherwise.
const qvsim::Win32Functions& ClassCalls(bool simulated);

// What "no device is present" adds when --simulate was not given: on Linux,
// that the build has only simulated devices. Empty on Windows.
const char* NoDeviceHint();

// For --version: the file version of the Quelvix.dll the tool loaded, with
// its path ("Quelvix.dll file version 1.0.0.0 (C:\...\Quelvix.dll)"), or
// empty where the library is linked in (Linux).
std::string LibraryFileVersion();

// Whether the stream is a terminal (for the progress line and the summary).
bool IsTerminal(FILE* stream);

// Makes the stream carry bytes unchanged (no newline translation on
// Windows), for raw data in and out.
void UseBinaryMode(FILE* stream);

// A file that read -o writes whole or not at all: its bytes go into a new
// file beside it, which is renamed over it once they are all there.
//
// Whether `name` can be written that way (a regular file, or nothing yet),
// and the file that is then replaced: `name`, or the file a symbolic link
// names. False for a device (/dev/null, NUL), a pipe or a directory, which
// are opened and written directly.
bool ReplaceableFile(const std::string& name, std::string& target);
// Creates the file `name`, which must not exist yet, for writing bytes
// unchanged; with the permissions of `replaced` when that exists. Null
// with errno set (EEXIST when `name` exists).
FILE* CreateNew(const std::string& name, const std::string& replaced);
// This process's id, for names of its own.
unsigned long ProcessId();
// Renames `created` over `target`; false with the reason in `error`.
bool RenameOver(const std::string& created, const std::string& target, std::string& error);

}  // namespace qvcli
