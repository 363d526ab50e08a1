// `quelvix run` on Windows: the program started with CreateProcessA and
// waited for, its exit code taken with GetExitCodeProcess.
#include <stdlib.h>
#include <windows.h>

#include "cli/output.h"
#include "cli/run_process.h"

namespace qvcli {

const char PATH_SEPARATOR = '\\';

namespace {

std::string LastError() { return "error " + std::to_string(GetLastError()); }

// One word of a command line, quoted so that the program's C runtime
// (CommandLineToArgvW's rules) reads it back as it was: backslashes are
// literal but before a quote, where each is doubled.
std::string Quoted(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// A console's Ctrl-C and Ctrl-Break reach every process of the console,
// the program too: this one leaves them to it and waits for its end. A
// handler, unlike ignoring them, is not inherited by the program.
BOOL WINAPI LeaveToProgram(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

bool RunProgram(const std::vector<std::string>& words, FILE* err, int& code) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + Quoted(word);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    fflush(nullptr);
    SetConsoleCtrlHandler(LeaveToProgram, TRUE);
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        SetConsoleCtrlHandler(LeaveToProgram, FALSE);
        Complain(err, "run: cannot run %s: error %lu", words[0].c_str(), static_cast<unsigned long>(error));
        code = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EXIT_PROGRAM_NOT_FOUND
                                                                              : EXIT_PROGRAM_NOT_RUN;
        return false;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    SetConsoleCtrlHandler(LeaveToProgram, FALSE);
    code = static_cast<int>(exitCode);
    return true;
}

void SetVariable(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }

std::string AbsolutePath(const std::string& path, std::string& error) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
        error = length == 0 ? LastError() : "the path is too long";
        return "";
    }
    return std::string(full, length);
}

bool MakeFolders(const std::string& path, std::string& error) {
    for (size_t at = path.find_first_of("\\/", 3);; at = path.find_first_of("\\/", at + 1)) {
        const std::string part = path.substr(0, at);
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            error = LastError();
            return false;
        }
        if (at == std::string::npos) break;
    }
    if (!IsFolder(path)) {
        error = "it is a file, not a folder";
        return false;
    }
    return true;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FolderNames(const std::string& path, std::vector<std::string>& names, std::string& error) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        error = LastError();
        return false;
    }
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

bool MakeTemporaryFolder(std::string& path, std::string& error) {
    char base[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length >= sizeof base) {
        error = LastError();
        return false;
    }
    for (unsigned n = 0; n < 1000; ++n) {
        path = std::string(base, length) + "quelvix-run-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(n);
        if (CreateDirectoryA(path.c_str(), nullptr)) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    error = LastError();
    return false;
}

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool RemoveFolder(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

}  // namespace qvcli
