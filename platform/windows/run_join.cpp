// A process joins a `quelvix run` by its environment (testkit/run_join.h):
// read once, at load, through the C runtime; the join at the first call,
// never in DllMain, where no library may be loaded. The kit is loaded only
// from the folder of this Quelvix.dll, by its full path, never through the
// search path. Without the kit a replay or simulation cannot start: the
// calls then fail, so that none reaches a real device; a recording's calls
// go on. Either way the reason goes to the run folder and standard error.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quelvix_platform.h"

namespace {

const char* const RUN_VARIABLES[] = {"QUELVIX_RUN_DIR",   "QUELVIX_RUN_MODE",        "QUELVIX_RUN_DEVICES",
                                     "QUELVIX_RUN_RECORD", "QUELVIX_RUN_MATCH",      "QUELVIX_RUN_TIME_FACTOR",
                                     "QUELVIX_RUN_UP_TO_CUT"};
constexpr size_t SETTINGS_BYTES = 16 * 1024;
constexpr size_t NAME_BYTES = MAX_PATH + 1;

// What the environment named, as qvkit_run_join takes it: a "NAME=VALUE"
// line for each variable that is set.
char runSettings[SETTINGS_BYTES];
char runDir[MAX_PATH + 1];
bool runRecords = false;   // QUELVIX_RUN_MODE=record: its calls never fail
bool settingsFit = true;   // every variable fitted its room
bool callsGoOn = false;
HMODULE joinedKit = nullptr;  // the kit a join loaded
// 0: no call has joined yet; 1: a call joins; 2: joined. Interlocked, with
// no call that older systems lack.
volatile LONG joinState = 0;

bool ReadRun() {
    const char* dir = getenv("QUELVIX_RUN_DIR");
    if (dir == nullptr || dir[0] == '\0') return false;
    settingsFit = strlen(dir) < sizeof runDir;
    strncpy(runDir, dir, sizeof runDir - 1);
    size_t at = 0;
    for (const char* name : RUN_VARIABLES) {
        const char* value = getenv(name);
        if (value == nullptr) continue;
        const int written = snprintf(runSettings + at, sizeof runSettings - at, "%s=%s\n", name, value);
        if (written < 0 || (size_t)written >= sizeof runSettings - at || strchr(value, '\n') != nullptr) {
            settingsFit = false;
            runSettings[at] = '\0';
            break;
        }
        at += (size_t)written;
    }
    const char* mode = getenv("QUELVIX_RUN_MODE");
    runRecords = mode != nullptr && strcmp(mode, "record") == 0;
    return true;
}

// The process's name: its executable's base name, without ".exe", lower-cased.
void ProcessName(char* name, size_t size) {
    char path[MAX_PATH + 1] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') base = c + 1;
    }
    snprintf(name, size, "%s", base);
    for (char* c = name; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
    }
    const size_t length = strlen(name);
    if (length > 4 && strcmp(name + length - 4, ".exe") == 0) name[length - 4] = '\0';
}

// The highest NNNN of the run folder's files NNNN-..., 0 when none.
int HighestNumber() {
    char pattern[MAX_PATH + 8];
    snprintf(pattern, sizeof pattern, "%s\\*", runDir);
    _finddata_t entry;
    const intptr_t search = _findfirst(pattern, &entry);
    if (search == -1) return 0;
    int highest = 0;
    do {
        int number = 0, digits = 0;
        for (; entry.name[digits] >= '0' && entry.name[digits] <= '9' && digits < 9; ++digits) {
            number = number * 10 + (entry.name[digits] - '0');
        }
        if (digits >= 4 && entry.name[digits] == '-' && number > highest) highest = number;
    } while (_findnext(search, &entry) == 0);
    _findclose(search);
    return highest;
}

// Why the run could not be joined: in a new NNNN-NAME.error, claimed by
// creating it exclusively, and on standard error.
void Report(const char* name, const char* reason) {
    fprintf(stderr, "quelvix: %s\n", reason);
    for (int number = HighestNumber() + 1; number < 1000000000; ++number) {
        char path[MAX_PATH + NAME_BYTES + 32];
        snprintf(path, sizeof path, "%s\\%04d-%s.error", runDir, number, name);
        const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return;
        _write(fd, reason, (unsigned)strlen(reason));
        _write(fd, "\n", 1);
        _close(fd);
        return;
    }
}

typedef int32_t(__stdcall* RunJoinFunction)(void* module, const char* name, const char* settings);

bool JoinThroughKit() {
    char name[NAME_BYTES];
    ProcessName(name, sizeof name);
    char reason[2 * MAX_PATH + 128];
    if (!settingsFit) {
        snprintf(reason, sizeof reason, "the run's variables are too long, or hold a line break: the run is not joined");
        Report(name, reason);
        return runRecords;
    }
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&PlatformJoinRun, &self);
    char kitPath[MAX_PATH + 32] = {0};
    const DWORD length = GetModuleFileNameA(self, kitPath, MAX_PATH);
    char* folderEnd = kitPath;
    for (char* c = kitPath; c < kitPath + length; ++c) {
        if (*c == '\\' || *c == '/') folderEnd = c + 1;
    }
    strcpy(folderEnd, "QuelvixTestkit.dll");
    HMODULE kit = LoadLibraryExA(kitPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    RunJoinFunction join = kit != nullptr ? (RunJoinFunction)(void*)GetProcAddress(kit, "qvkit_run_join") : nullptr;
    if (join == nullptr) {
        snprintf(reason, sizeof reason, "the run cannot be joined: %s %s (error %lu)", kitPath,
                 kit == nullptr ? "cannot be loaded" : "has no qvkit_run_join", (unsigned long)GetLastError());
        Report(name, reason);
        return runRecords;
    }
    joinedKit = kit;
    return join(self, name, runSettings) == 0;
}

}  // namespace

const bool platformRunJoins = ReadRun();

// The first call joins; one that comes meanwhile on another thread yields
// until it has.
bool PlatformJoinRun() {
    if (joinState != 2) {
        if (InterlockedCompareExchange(&joinState, 1, 0) == 0) {
            callsGoOn = JoinThroughKit();
            InterlockedExchange(&joinState, 2);
        }
        while (InterlockedCompareExchange(&joinState, 2, 2) != 2) SwitchToThread();
    }
    return callsGoOn;
}

// The kit's recording has its wrappers in this DLL's import table: it stops
// before the DLL goes, and the kit's stop at the process's exit then finds
// none. The kit stays loaded, and its stop loads nothing.
void PlatformLeaveRun() {
    if (joinedKit == nullptr) return;
    typedef int32_t(__stdcall * RecordStopFunction)();
    RecordStopFunction stop = (RecordStopFunction)(void*)GetProcAddress(joinedKit, "qvkit_record_stop");
    if (stop != nullptr) stop();
}
