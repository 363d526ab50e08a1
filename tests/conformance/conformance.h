// The conformance table: behaviours of the Win32 calls the library makes
// (platform/win32_calls.h) as Windows has them, one row each. The same
// rows run on the simulator (the host build) and on the system's own
// functions under Wine (the Windows builds), so a row where the two part
// fails on one side and names itself.
//
// A row observes a call and writes what it saw as a short line of text
// ("FALSE 997 count=0"); the row says what Windows gives, what Wine gives
// where Wine differs from Windows, and what the simulator gives where it
// is not Windows on purpose (docs/testkit.md, "Where the simulator is not
// Windows").
#pragma once

#include <stddef.h>

#include <string>

#include "platform/win32_table.h"
#include "quelvix_platform.h"

namespace conformance {

// What the rows run on: the calls, a device pipe to run them on, and the
// Setup API classes to list.
struct Target {
    bool isWine;
    const quelvix::Win32Table* calls;
    // Before every row: a fresh device, nothing sent, nothing held.
    void (*fresh)();
    // A new overlapped handle, opened for reading and writing, on a pipe of
    // the device on which nothing has been sent yet.
    HANDLE (*openPipe)();
    // The device sends these bytes on the pipe last opened.
    void (*send)(const char* bytes, DWORD size);
    // The size of a write on the pipe last opened that stays pending until
    // it is cancelled.
    DWORD (*heldWriteSize)();
    // After the row has closed its handle: lets go of the device's end.
    void (*closePipe)();
    // What the row left open or in flight ("" when nothing, or when the
    // target cannot tell).
    std::string (*leftovers)();
    // A class with at least one interface present, and one with none.
    GUID classWithInterfaces;
    GUID classWithout;
};

struct Row {
    const char* call;
    const char* behaviour;
    std::string (*observe)(const Target&);
    const char* windows;    // what Windows gives
    const char* wine;       // null: as on Windows
    const char* simulator;  // null: as on Windows
};

extern const Row kRows[];
extern const size_t kRowCount;

// What `target` should give for the row.
const char* Expected(const Row& row, const Target& target);

// The target of this build (host_target.cpp, windows_target.cpp).
const Target& TheTarget();

}  // namespace conformance
