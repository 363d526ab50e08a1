// The export benchmarks as data: each pair is one call of an export and its
// bare twin, the same Win32 sequence made directly (bare_sequence.h), on the
// same simulated devices. tools/bench.sh times the pairs with Google
// Benchmark (pair_bench.cpp), tools/cost.sh counts their instructions with
// callgrind (cost_main.cpp), and tests/twins checks that both calls of a
// pair make the same platform calls.
//
// With 1, 16 or 127 devices the calls go to the last of the devices listed;
// the other states (Situations) say where theirs go. What they work on is
// set up once per run, outside the calls: the devices are plugged and
// listed, and the paths the twins open are prepared.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "quelvix_platform.h"

namespace bench {

std::string DevicePath(int i);
std::string PipePath(int i, const char* pipe);  // "<path>\<pipe>"

// Empties the library's table, plugs `n` devices and runs Multi_Init: they
// get ids 0 to n - 1, in the first n nodes of the table's pool.
void PlugAndInit(int n);

// Resets the simulator (its trace, logs, scripts and pipes) and plugs the
// same `n` devices again; the library's table stays as it is.
void Replug(int n);

constexpr uint32_t LENGTH = 64;  // the bytes of a transfer

// What the calls of a run work on.
struct Target {
    int devices;                      // in the table
    int32_t id;                       // the last of them
    std::string device;               // its interface path
    std::string pipe1, pipe2, held;   // "<path>\PIPE01", "<path>\PIPE02", "<path>\0"
    std::vector<std::string> listed;  // every device's path, in list order
    uint8_t buffer[LENGTH];           // the calls' data
};
extern Target target;

// Plugs and lists `devices` devices (at least 1) and sets `target`.
void Aim(int devices);

// Resets the simulator and plugs the devices of target.listed again; the
// library's table stays as it is.
void ReplugListed();

struct Pair {
    std::string name;  // the library benchmark's; its twin's adds "_bare"
    // Makes ready what `calls` more calls need (the bytes reads take, the
    // answers the device gives); null when nothing is needed.
    void (*refill)(int calls);
    // Calls between two resets of the simulator in a long run (which keep
    // its trace small); the refresh's grows with the devices.
    int (*batch)(int devices);
    int32_t expected;  // what both calls give here
    int32_t (*library)();
    int32_t (*bare)();
};

// Every pair, in report order.
const std::vector<Pair>& Pairs();

// The rows of Pairs(), by the exports they call.
std::vector<Pair> TransferPairs();
std::vector<Pair> VendorPairs();
std::vector<Pair> DiscoveryPairs();
std::vector<Pair> HandlePairs();

// The batch of every pair but the refresh.
int FixedBatch(int devices);

// A pair in one state of the library's tables: its devices listed and what
// the state holds arranged, with `target` set. Every pair runs with 1, 16
// and 127 devices ("devices:N"); some also in states where the tables hold
// what makes their probes long: ids spaced evenly, many held handles, a
// table that changes at every refresh.
struct Situation {
    std::string label;  // "NAME/STATE", the twin's "NAME_bare/STATE"
    const Pair* pair;
    void (*arrange)(int devices);
    int devices;
    // Runs before each call, outside what is measured (null: nothing).
    void (*between)();
};

// Every pair in every state, in report order.
const std::vector<Situation>& Situations();

}  // namespace bench
