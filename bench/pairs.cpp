// The devices the pairs run on, and the table of every pair.
#include "bench/pairs.h"

#include <stdio.h>
#include <stdlib.h>

#include "quelvix.h"
#include "sim/sim.h"

namespace bench {

Target target;

std::string DevicePath(int i) {
    char path[96];
    snprintf(path, sizeof path, "\\\\?\\usb#vid_1234&pid_5678#bench%04d#{77f49320-16ef-11d2-ad51-006097b514dd}", i);
    return path;
}

std::string PipePath(int i, const char* pipe) { return DevicePath(i) + "\\" + pipe; }

void PlugAndInit(int n) {
    // A refresh that finds no device empties the table, and the next one
    // starts it afresh: the devices get the nodes in pool order, as after
    // loading, whatever ran before.
    qvsim::Reset();
    int32_t ids[127];
    int32_t count = 0;
    Multi_Init(ids, &count);
    Replug(n);
    if (Multi_Init(ids, &count) != 0 || count != n || ids[n - 1] != n - 1) {
        fprintf(stderr, "bench: Multi_Init did not list %d devices with ids 0 to %d\n", n, n - 1);
        abort();
    }
    // Later Multi_Init calls must not start from an empty table.
    qvsim::ClearTrace();
}

void Replug(int n) {
    qvsim::Reset();
    for (int i = 0; i < n; ++i) qvsim::Plug(DevicePath(i));
}

void Aim(int devices) {
    PlugAndInit(devices);
    target.devices = devices;
    target.id = devices - 1;
    target.device = DevicePath(target.id);
    target.pipe1 = PipePath(target.id, "PIPE01");
    target.pipe2 = PipePath(target.id, "PIPE02");
    target.held = PipePath(target.id, "0");
    target.listed.clear();
    for (int i = 0; i < devices; ++i) target.listed.push_back(DevicePath(i));
}

int FixedBatch(int) { return 4096; }

const std::vector<Pair>& Pairs() {
    static const std::vector<Pair> all = [] {
        std::vector<Pair> pairs;
        for (const auto& part : {TransferPairs(), VendorPairs(), DiscoveryPairs(), HandlePairs()}) {
            pairs.insert(pairs.end(), part.begin(), part.end());
        }
        return pairs;
    }();
    return all;
}

}  // namespace bench
