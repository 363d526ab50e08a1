// The devices the pairs run on, and the table of every pair.
#include "bench/pairs.h"

#include <stdio.h>
#include <stdlib.h>

#include "quelvix.h"
#include "registry/device_table.h"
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

namespace {

// The device that the last Churn brought in: the refresh after it lists
// it, and no longer the device listed first.
std::string churnedIn;

void Settle() {
    if (churnedIn.empty()) return;
    target.listed.erase(target.listed.begin());
    target.listed.push_back(churnedIn);
    churnedIn.clear();
}

// The id of the k-th device listed.
int32_t ListedId(int k) {
    const quelvix::DeviceNode* node = quelvix::deviceList.head;
    while (k-- > 0) node = node->next;
    return node->id;
}

// Aims the calls at the k-th device listed.
void AimAt(int k) {
    target.id = ListedId(k);
    target.device = target.listed[(size_t)k];
    target.pipe1 = target.device + "\\PIPE01";
    target.pipe2 = target.device + "\\PIPE02";
    target.held = target.device + "\\0";
}

// Gives the listed devices the ids first, first + step, ...: only a
// refresh hands out ids, so the table is renumbered by hand, in order, and
// its ids indexed again.
void Renumber(int32_t first, int32_t step) {
    int32_t id = first;
    for (quelvix::DeviceNode* node = quelvix::deviceList.head; node != nullptr && node->id != quelvix::FREE_ID;
         node = node->next, id += step) {
        node->id = id;
    }
    quelvix::nextDeviceId = id - step + 1;
    quelvix::IndexDeviceIds();
}

// Holds every listed device but the target with Multi_OpenDev.
void HoldAllButTarget() {
    for (int k = 0; k < target.devices; ++k) {
        const int32_t id = ListedId(k);
        if (id != target.id && Multi_OpenDev(id) != 0) {
            fprintf(stderr, "bench: Multi_OpenDev(%d) failed\n", (int)id);
            abort();
        }
    }
}

// 127 devices with the ids 0 to 126, each held but the one the calls go
// to: the first, or one in the middle.
void HeldAroundFirst(int devices) {
    Aim(devices);
    AimAt(0);
    HoldAllButTarget();
}
void HeldAroundMiddle(int devices) {
    Aim(devices);
    AimAt(devices / 2);
    HoldAllButTarget();
}

// Ids that are multiples of `step`, the calls going to the last.
template <int32_t step>
void Spaced(int devices) {
    Aim(devices);
    Renumber(0, step);
    AimAt(devices - 1);
}

// The same with every device held but the last, which the calls go to.
template <int32_t step>
void SpacedAndHeld(int devices) {
    Spaced<step>(devices);
    HoldAllButTarget();
}

// Before each refresh the device listed first goes away and a new one
// comes: the refresh drops one device and adds one. target.listed stays
// what the table lists before the refresh, which the twin's prune opens.
int nextPlugged = 0;
void Churn() {
    Settle();
    qvsim::Unplug(target.listed.front());
    churnedIn = DevicePath(nextPlugged++);
    qvsim::Plug(churnedIn);
}
void Churning(int devices) {
    Aim(devices);
    nextPlugged = devices;
}

const Pair& PairNamed(const std::string& name) {
    for (const Pair& pair : Pairs()) {
        if (pair.name == name) return pair;
    }
    fprintf(stderr, "bench: no pair %s\n", name.c_str());
    abort();
}

}  // namespace

void ReplugListed() {
    Settle();
    qvsim::Reset();
    for (const std::string& path : target.listed) qvsim::Plug(path);
}

void Aim(int devices) {
    churnedIn.clear();
    PlugAndInit(devices);
    target.devices = devices;
    target.listed.clear();
    for (int i = 0; i < devices; ++i) target.listed.push_back(DevicePath(i));
    AimAt(devices - 1);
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

const std::vector<Situation>& Situations() {
    static const std::vector<Situation> all = [] {
        std::vector<Situation> situations;
        for (const Pair& pair : Pairs()) {
            for (int devices : {1, 16, 127}) {
                situations.push_back({pair.name + "/devices:" + std::to_string(devices), &pair, Aim, devices, nullptr});
            }
        }
        const Pair& hold = PairNamed("Multi_OpenDev_CloseDev");
        const Pair& read = PairNamed("Multi_ReadData");
        const Pair& refresh = PairNamed("Multi_Init");
        const std::vector<Situation> states = {
            // The held table with 126 consecutive ids beside the one opened
            // and closed.
            {hold.name + "/held:126,open:first", &hold, HeldAroundFirst, 127, nullptr},
            {hold.name + "/held:126,open:middle", &hold, HeldAroundMiddle, 127, nullptr},
            // 1, 8 and 16 held ids, and the one opened and closed, all
            // equal modulo 1024, the held table's size.
            {hold.name + "/held:1,ids:1024-apart", &hold, SpacedAndHeld<1024>, 2, nullptr},
            {hold.name + "/held:8,ids:1024-apart", &hold, SpacedAndHeld<1024>, 9, nullptr},
            {hold.name + "/held:16,ids:1024-apart", &hold, SpacedAndHeld<1024>, 17, nullptr},
            // 64 listed ids, all multiples of 256, the id index's size.
            {read.name + "/devices:64,ids:256-apart", &read, Spaced<256>, 64, nullptr},
            // One device out and one in at every refresh.
            {refresh.name + "/churn:1", &refresh, Churning, 1, Churn},
            {refresh.name + "/churn:16", &refresh, Churning, 16, Churn},
            {refresh.name + "/churn:127", &refresh, Churning, 127, Churn},
        };
        situations.insert(situations.end(), states.begin(), states.end());
        return situations;
    }();
    return all;
}

}  // namespace bench
