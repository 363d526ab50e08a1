// Transfers on several devices from several threads, within the rules of
// quelvix.h: Multi_Init runs alone, on the main thread, before any other
// thread starts and after they have all ended; meanwhile one thread per
// device writes to and reads from its device, and sends vendor requests,
// all at the same time. No thread calls Multi_OpenDev or Multi_CloseDev
// (those share one table and must not overlap), and each thread has its
// own buffers.
//
// Here the devices are simulated (each pipe loops back what is written to
// it); on a station the same threads run against Quelvix.dll.
#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "quelvix.h"
#include "sim/sim.h"

namespace {

constexpr int ROUNDS = 200;
constexpr uint32_t BLOCK = 256;

struct Work {
    int32_t id;
    int transfers = 0;  // writes and reads that moved the whole block
    bool ok = true;     // every block came back as written
};

// One device's thread: a block out on pipe 2 and back, then a vendor read.
void Exercise(Work& work) {
    std::vector<uint8_t> out(BLOCK), in(BLOCK);
    for (int round = 0; round < ROUNDS && work.ok; ++round) {
        for (uint32_t k = 0; k < BLOCK; ++k) out[k] = static_cast<uint8_t>(work.id * 31 + round + k);
        uint8_t answer = 0;
        work.ok = Multi_WriteData(work.id, 2, out.data(), BLOCK, 1000) == static_cast<int32_t>(BLOCK) &&
                  Multi_ReadData(work.id, 2, in.data(), BLOCK, 1000) == static_cast<int32_t>(BLOCK) &&
                  memcmp(in.data(), out.data(), BLOCK) == 0 && Multi_Vender_Read(work.id, &answer) == 0;
        if (work.ok) work.transfers += 2;
    }
}

}  // namespace

int main() {
    for (int n = 1; n <= 4; ++n) {
        qvsim::Plug("\\\\?\\usb#vid_1234&pid_5678#sn000" + std::to_string(n) + "#{77f49320-16ef-11d2-ad51-006097b514dd}");
    }

    // Alone: no other thread runs yet.
    int32_t ids[127];
    int32_t count = 0;
    if (Multi_Init(ids, &count) != 0) {
        printf("no device present\n");
        return 1;
    }

    std::vector<Work> work;
    for (int32_t k = 0; k < count; ++k) work.push_back(Work{ids[k]});
    std::vector<std::thread> threads;
    for (Work& w : work) threads.emplace_back(Exercise, std::ref(w));
    for (std::thread& t : threads) t.join();

    // Alone again: every thread has ended.
    const bool listed = Multi_Init(ids, &count) == 0;
    bool all = listed;
    for (const Work& w : work) {
        printf("device %d: %d transfers%s\n", w.id, w.transfers, w.ok ? "" : ", and one that failed");
        all = all && w.ok;
    }
    printf(all ? "%zu devices on %zu threads at once: every block came back\n" : "%zu devices, %zu threads: FAILED\n",
           work.size(), threads.size());
    return all ? 0 : 1;
}
