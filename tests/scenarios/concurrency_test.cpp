// Many threads doing transfers and vendor requests on several devices at
// once: each thread runs its own scripted mixture on a pipe of its own, and
// every result is what that thread alone would have seen.
#include <string.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/scenarios/scenario.h"

namespace scenario {
namespace {

constexpr int kDevices = 4;
constexpr int kThreads = 8;
constexpr int kOpsPerThread = 200;

class Concurrency : public ScenarioTest {};

TEST_F(Concurrency, ThreadsOnSeveralDevicesShareNothing) {
    ASSERT_EQ(PlugAndInit(kDevices), (std::vector<int32_t>{0, 1, 2, 3}));
    for (int d = 0; d < kDevices; ++d) qvsim::SetReadAnswer(DevicePath(d), (uint8_t)(0x10 + d));

    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::atomic<int> vendorRequests{0};
    const Exports& l = lib();

    auto worker = [&](int t) {
        const int32_t id = t % kDevices;
        const int32_t pipe = 10 + t;  // a pipe of this thread's own
        const std::string path = DevicePath(id);
        auto expect = [&](bool ok, int op, const char* what) {
            if (ok) return;
            std::lock_guard<std::mutex> guard(failuresLock);
            failures.push_back("thread " + std::to_string(t) + " op " + std::to_string(op) + ": " + what);
        };
        uint32_t seed = 12345u + (uint32_t)t;
        for (int op = 0; op < kOpsPerThread; ++op) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t pick = (seed >> 16) % 8;
            const DWORD n = 1 + (seed >> 8) % 32;
            uint8_t data[32], back[64];
            for (DWORD i = 0; i < n; ++i) data[i] = (uint8_t)(t * 31 + op + i);
            switch (pick) {
                case 0: {  // a write and its read-back
                    expect(l.WriteData(id, pipe, data, n, 1000) == (int32_t)n, op, "write");
                    memset(back, 0, sizeof back);
                    expect(l.ReadData(id, pipe, back, sizeof back, 1000) == (int32_t)n, op, "read back");
                    expect(memcmp(back, data, n) == 0, op, "read-back bytes");
                    break;
                }
                case 1:
                    expect(l.ScanOrPrint(id, op, t) == 0, op, "ScanOrPrint");
                    ++vendorRequests;
                    break;
                case 2:
                    expect(l.E2prom(id, op, t, op * t) == 0, op, "E2prom");
                    ++vendorRequests;
                    break;
                case 3: {
                    uint8_t answer = 0;
                    expect(l.VendorRead(id, &answer) == 0 && answer == 0x10 + id, op, "Read");
                    ++vendorRequests;
                    break;
                }
                case 4:  // bytes waiting, then flushed away
                    expect(l.WriteData(id, pipe, data, n, 1000) == (int32_t)n, op, "write before flush");
                    expect(l.FlushBuffer(id, pipe) == 0, op, "flush");
                    expect(qvsim::PipeData(path, pipe).empty(), op, "flushed");
                    ++vendorRequests;
                    break;
                case 5:  // nothing waiting: a read that times out at once
                    expect(l.ReadData(id, pipe, back, sizeof back, 0) == -1, op, "empty read");
                    break;
                case 6:  // a completion that comes a little later
                    qvsim::ScriptPipe(path, pipe, qvsim::Outcome::CompletesAfter(1, 0, n));
                    expect(l.ReadData(id, pipe, back, sizeof back, 1000) == (int32_t)n, op, "later read");
                    break;
                case 7: {  // a cancelled read whose end comes after CancelIo
                    qvsim::ScriptPipe(path, pipe, qvsim::Outcome::EndsAfterCancel(1, {0x5C, 0x5D}));
                    memset(back, 0, sizeof back);
                    expect(l.ReadData(id, pipe, back, sizeof back, 0) == -1, op, "late read fails");
                    expect(back[0] == 0x5C && back[1] == 0x5D, op, "late bytes in place at return");
                    break;
                }
            }
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ((int)qvsim::VendorBlocks().size(), vendorRequests.load());
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(qvsim::PipeData(DevicePath(t % kDevices), 10 + t).empty()) << "pipe " << 10 + t;
    }
}

TEST_F(Concurrency, ThreadsOnOnePipeEachGetWhatTheyWereSent) {
    // Readers on one pipe of one device, each waiting without a time-out;
    // one writer feeds them one byte at a time. Every byte reaches exactly
    // one reader.
    ASSERT_EQ(PlugAndInit(1), (std::vector<int32_t>{0}));
    const Exports& l = lib();
    constexpr int kReaders = 4, kBytesEach = 25;
    std::vector<std::vector<uint8_t>> got(kReaders);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            for (int i = 0; i < kBytesEach; ++i) {
                uint8_t byte = 0;
                if (l.ReadData(0, 1, &byte, 1, 0xFFFFFFFF) == 1) got[r].push_back(byte);
            }
        });
    }
    for (int i = 0; i < kReaders * kBytesEach; ++i) {
        const uint8_t byte = (uint8_t)i;
        ASSERT_EQ(l.WriteData(0, 1, &byte, 1, 1000), 1);
    }
    for (std::thread& reader : readers) reader.join();
    std::vector<int> seen(kReaders * kBytesEach, 0);
    for (const auto& bytes : got) {
        EXPECT_EQ(bytes.size(), (size_t)kBytesEach);
        for (uint8_t byte : bytes) ++seen[byte];
    }
    EXPECT_EQ(seen, std::vector<int>(kReaders * kBytesEach, 1));
}

}  // namespace
}  // namespace scenario
