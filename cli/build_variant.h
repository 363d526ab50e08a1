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
const quelvix::Win32Table& ClassCalls(bool simulated);

// Whether the tool's own listing (ClassCalls(true)) sees the devices that
// a `quelvix run` which simulates or replays puts behind the library: on
// Linux, one simulator serves both; on Windows the run's devices are in the
// QuelvixTestkit.dll that Quelvix.dll loaded, which the tool's own kit is
// not.
bool OwnListingSeesRunDevices();

// What "no device is present" adds when --simulate was not given: on Linux,
// that the build has only simulated devices; on Windows, what to check
// (the driver, the cable, --guid).
const char* NoDeviceHint();

// The bitness of this build of the tool, for --version: "64-bit x86-64
// (x64)", "32-bit x86".
const char* ToolBitness();

// For --version: the file version and the bitness of the Quelvix.dll the
// tool loaded, with its path ("Quelvix.dll file version 1.0.0.0, 32-bit
// x86 (C:\...\Quelvix.dll)"), or empty where the library is linked in
// (Linux).
std::string LibraryFileVersion();

// Whether the stream is a terminal (for the progress line and the summary).
bool IsTerminal(FILE* stream);

// Makes the stream carry bytes unchanged (no newline translation on
// Windows), for raw data in and out.
void UseBinaryMode(FILE* stream);

// Makes a write to a pipe that nobody reads any more fail, rather than end
// the process (SIGPIPE on Linux), so that the tool can say what it did.
void TakeClosedReadersAsErrors();
// Whether a write on `stream` that failed with `error` (errno) failed
// because the reader of the pipe has closed it; called right after the
// failed call.
bool ReaderHasGone(FILE* stream, int error);

// ---- The file of read -o, written whole or not at all ----
// Its bytes go into a new file beside it, which is renamed over it once
// they are all there and on the disk.

// What -o FILE names, found as an open for writing finds it.
struct FileTarget {
    bool replaceable = false;  // a regular file, or nothing yet; else a device, a pipe or a folder
    bool exists = false;
    std::string path;          // FILE, or the file its symbolic links lead to (also one not made yet)
};
// False with the system's reason in `error` when the name cannot be a file
// to write (too long, a loop of links, a part of it no folder), so that
// the name is refused before anything is read; on Windows also for a
// symbolic link whose file is not there, which the build cannot follow.
bool FindTarget(const std::string& name, FileTarget& target, std::string& error);
// Whether this user may write the existing file `path`, which a shell's
// redirect also requires; false with the system's reason in `error`.
bool MayWrite(const std::string& path, std::string& error);
// The folder part of `path` with its separator; empty for a bare name.
std::string FolderOf(const std::string& path);
// This process's id, for names of its own.
unsigned long ProcessId();
// Whether the names `a` and `b` are one file: by the file's identity when
// both are there (also through links, or two names of one file), by the
// names resolved to full ones when neither is.
bool SameFile(const std::string& a, const std::string& b);

// Creates the file `name`, which must not exist yet, for writing bytes
// unchanged, with the permissions of `replaced` when that exists; null with
// errno set (EEXIST when `name` exists). Until RenameOver or
// KeepOnInterrupt, an interrupt of the process (SIGINT, SIGTERM, SIGHUP;
// on Windows a console's Ctrl-C, Ctrl-Break, closing, log-off or
// shutdown) removes the file, says "quelvix: stopped by SIGINT; " and
// `interruptNote` on standard error, and ends the process with exit code
// 128 + the signal's number (130 for SIGINT and Ctrl-C).
// On Windows the file is also deleted when it is closed, so that it goes
// however the process ends (under Wine, SIGTERM and SIGHUP end a program
// without a console event), until KeepAfterClose.
FILE* CreateTemporary(const std::string& name, const std::string& replaced, const std::string& interruptNote);
// Before the file of CreateTemporary is closed to be kept or renamed: it
// stays after its close (Windows).
void KeepAfterClose(FILE* stream);
// Ends CreateTemporary's removal on an interrupt: the file stays.
void KeepOnInterrupt();
// Writes what the stream holds through to the disk. False with errno.
bool SyncToDisk(FILE* stream);
// Renames `created` over `target`, an interrupt either before it (the new
// file removed) or after it (the file replaced), and puts the rename
// itself on the disk where the system allows (its folder synced on Linux,
// written through on Windows). False with the reason in `error`.
bool RenameOver(const std::string& created, const std::string& target, std::string& error);

}  // namespace qvcli
