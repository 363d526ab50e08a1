// What `quelvix run` needs of the system, one file per build:
// run_process_linux.cpp (posix_spawnp, waitpid) and run_process_windows.cpp
// (CreateProcessA, WaitForSingleObject).
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

namespace qvcli {

// The exit code of a program that could not be started: 127 when it is not
// found, 126 when it is found but cannot be run, as a shell gives them.
constexpr int EXIT_PROGRAM_NOT_FOUND = 127;
constexpr int EXIT_PROGRAM_NOT_RUN = 126;

// Runs `words` (the program, found as a shell finds it, and its
// arguments) with this process's environment, standard streams and
// folder, and waits for it: its exit code in `code`, on Linux 128 + N when
// a signal N ended it. While it runs, a signal sent to this process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) goes to the program; a console's or
// terminal's Ctrl-C, which reaches the program itself, is left to it, and
// this process waits on for its end. False, with the message on `err` and
// EXIT_PROGRAM_NOT_FOUND or EXIT_PROGRAM_NOT_RUN in `code`, when the
// program could not be started.
bool RunProgram(const std::vector<std::string>& words, FILE* err, int& code);

// Sets (or with `value` null removes) a variable of this process's
// environment, which the program inherits.
void SetVariable(const char* name, const char* value);

// `path` made absolute against the current folder (and, on Linux, its
// links resolved when it exists); empty with the reason in `error` when
// that fails.
std::string AbsolutePath(const std::string& path, std::string& error);

// Creates the folder `path` and those above it that are missing. False
// with the reason in `error` (also when `path` is a file).
bool MakeFolders(const std::string& path, std::string& error);

// Whether `path` names a folder.
bool IsFolder(const std::string& path);

// The names of the files in the folder `path` (no "." or ".."). False with
// the reason in `error`.
bool FolderNames(const std::string& path, std::vector<std::string>& names, std::string& error);

// A new, empty folder of this process's own among the system's temporary
// ones. False with the reason in `error`.
bool MakeTemporaryFolder(std::string& path, std::string& error);

// Removes a file; removes an empty folder.
bool RemoveFile(const std::string& path);
bool RemoveFolder(const std::string& path);

// The separator between a folder and a name in a path.
extern const char PATH_SEPARATOR;

}  // namespace qvcli
