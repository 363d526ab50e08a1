// The device-behaviour seam: what the simulated devices do when the library
// lists, opens and sends requests, as one table of functions.
//
// The simulator's entry points (the Setup API, CreateFileA, the requests,
// the waits) keep the system's own checks and bookkeeping: handles,
// records, events, traces, counts, fault injection, the share modes, the
// buffer checks. What the devices behind them say is asked of the table in
// use: which interfaces a listing lists, how an open of a device or pipe
// ends, and how and when a request ends. The default table is the
// simulator's scripted devices (sim.h: Plug, Unplug, RefuseOpens,
// ScriptPipe, ScriptControl, the loopback pipes); another table takes their
// place for a while, as the replay of a recording does
// (recording/replay.h), and may pass what it does not decide on to the
// table below it, which ScriptedBehaviour gives.
//
// Every entry is called with the simulator's lock held, from the thread of
// the library's call, and must not call back into sim.h's functions (which
// take the lock); it may call the functions at the end of this file. No
// entry may be null.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "quelvix_platform.h"
#include "sim/sim.h"

namespace qvsim {

// One member of a listing: an interface path and its class.
struct Member {
    std::string path;
    GUID cls;
};

// A request at issue, as a behaviour sees it.
struct RequestView {
    enum class Op { Read, Write, Control };
    const std::string& devicePath;  // the interface path of the handle
    const std::string& pipeName;    // "PIPE01", ...; "" for the device's own handle
    Op op;
    DWORD code;                     // a control request's code
    const void* input;              // a write's bytes, a control request's input
    DWORD inputSize;
    DWORD outputSize;               // a read's length, a control request's output size
};

// How and when a request ends, as a behaviour decides it.
struct RequestEnd {
    // How it ends and when (sim.h). Without a decision below, the device's
    // own work decides the count and the data.
    Outcome outcome;
    // The outcome's count and data stand, instead of what the device's own
    // work gives at the end.
    bool decided = false;
    // A read of an empty pipe: it ends once data arrives on its pipe (or is
    // cancelled), with the device's bytes.
    bool waitsForData = false;
    // A write that completes puts its bytes in its pipe's queue.
    bool loopsBack = true;
    // A wait with a time-out on the request's event lasts the time-out
    // times this (a replay's time factor for a request that times out).
    double waitScale = 1;
};

struct DeviceBehaviour {
    void* context;  // handed to every entry

    // A listing of the interfaces (SetupDiGetClassDevsA): fills `members` in
    // member order, of every class (the simulator keeps those of the asked
    // class), and gives 0, or the error the listing fails with.
    DWORD (*List)(void* context, std::vector<Member>* members);

    // An open of `name` under the device at `path` ("" the device's own
    // path, "PIPE01", "0"): 0, or the error CreateFileA fails with. Called
    // only for a path some Plug gave since the last Reset; the simulator
    // checks the share modes after it.
    DWORD (*Open)(void* context, const std::string& path, const std::string& name);

    // How a request issued on a handle of a device ends: fills `end`, which
    // comes with the outcome of a request that completes at once with the
    // device's own data. Called after the system's checks have passed.
    void (*Request)(void* context, const RequestView& request, RequestEnd* end);

    // What a test should still find open or missing, as lines for
    // Leftovers (a replay's recorded requests that never came).
    void (*Leftovers)(void* context, std::vector<std::string>* lines);

    // The simulator no longer uses this table: a Reset, or another table
    // set in its place. The table's own state may be dropped.
    void (*Release)(void* context);
};

// Puts `behaviour` in place of the one in use, which is released first;
// null puts the scripted devices back. The table must live until it is
// released. Requests in flight keep the end they were given.
void SetDeviceBehaviour(const DeviceBehaviour* behaviour);

// The simulator's scripted devices, for a table that passes on what it does
// not decide. Its entries need the lock held, as every entry does.
const DeviceBehaviour& ScriptedBehaviour();

// For the entries of a behaviour, with the lock held: records a violation,
// as the simulator's own misuse checks do (Violations, Leftovers).
void NoteViolation(const std::string& text);

}  // namespace qvsim
