// Time-outs and cancellation under load: many threads on many devices, each
// request's outcome drawn at random (at once, later, an error, a time-out, a
// late end after CancelIo, a completion racing the time-out).
//
// Each thread owns its devices, so the outcome scripted for a request is the
// one that request meets and every result can be predicted (the race gives
// one of two). Every buffer a call is given is a region of its own; once the
// call has returned the thread fills it with a canary, and after all threads
// have joined, with no request left in flight, every canary must be whole:
// nothing was written into a caller's buffer after its export returned. The
// simulator reports any event or handle closed while its request was still
// under way, so an export returning before its request ended fails as well.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/library_state.h"
#include "quelvix.h"
#include "recording/format.h"
#include "recording/recorder.h"
#include "recording/replay.h"
#include "sim/sim.h"

namespace {

constexpr int THREADS = 8;
constexpr int DEVICES_PER_THREAD = 2;
constexpr int OPS_PER_THREAD = 120;
constexpr size_t REGION = 64;
constexpr uint8_t CANARY = 0xEE;
constexpr uint8_t UNTOUCHED = 0xCC;
using qvsim::IOCTL_VENDOR_IN;
using qvsim::IOCTL_VENDOR_OUT;

std::string Dev(int i) { return "\\\\?\\usb#vid_1234&pid_5678#stress" + std::to_string(i); }

using qvsim::Outcome;

// A drawn outcome and the results it allows.
struct Draw {
    Outcome outcome;
    DWORD timeoutMs;
    int32_t expected;     // the result
    bool mayTimeOut;      // -1 is allowed too (completion racing the time-out)
};

Draw DrawTransfer(std::mt19937& rng, int32_t count, const std::vector<uint8_t>& data) {
    const uint32_t delay = rng() % 3;
    switch (rng() % 8) {
        case 0: return {Outcome::Completes(count, data), 1000, count, false};
        case 1: return {Outcome::CompletesOnWait(0, count, data), 1000, count, false};
        case 2: return {Outcome::CompletesAfter(delay, 0, count, data), INFINITE, count, false};
        case 3: return {Outcome::Fails(ERROR_GEN_FAILURE), 1000, -1, false};
        case 4: return {Outcome::CompletesAfter(delay, ERROR_DEVICE_NOT_CONNECTED), INFINITE, -1, false};
        case 5: return {Outcome::PendsUntilCancel(), (DWORD)(rng() % 2), -1, false};
        case 6: return {Outcome::EndsAfterCancel(1 + delay, data), (DWORD)(rng() % 2), -1, false};
        default: return {Outcome::CompletesAfter(1, 0, count, data), 1, count, true};
    }
}

Draw DrawControl(std::mt19937& rng, const std::vector<uint8_t>& answer) {
    const uint32_t delay = rng() % 3;
    switch (rng() % 5) {
        case 0: return {Outcome::Completes(-1, answer), 1000, 0, false};
        case 1: return {Outcome::CompletesOnWait(0, -1, answer), 1000, 0, false};
        case 2: return {Outcome::CompletesAfter(delay, 0, -1, answer), 1000, 0, false};
        case 3: return {Outcome::Fails(ERROR_GEN_FAILURE), 1000, -1, false};
        default: return {Outcome::CompletesAfter(delay, ERROR_DEVICE_NOT_CONNECTED), 1000, -1, false};
    }
}

struct ThreadReport {
    std::vector<std::string> failures;
    std::vector<uint8_t> arena;
};

void Expect(ThreadReport* report, bool ok, int op, const std::string& what) {
    if (!ok) report->failures.push_back("op " + std::to_string(op) + ": " + what);
}

void CheckResult(ThreadReport* report, int op, const char* name, const Draw& draw, int32_t result) {
    const bool ok = result == draw.expected || (draw.mayTimeOut && result == -1);
    Expect(report, ok, op, std::string(name) + " gave " + std::to_string(result) + ", expected " +
                               std::to_string(draw.expected));
}

void RunThread(int t, ThreadReport* report) {
    std::mt19937 rng(1000 + t);
    report->arena.assign(OPS_PER_THREAD * REGION, UNTOUCHED);
    for (int op = 0; op < OPS_PER_THREAD; ++op) {
        const int id = t * DEVICES_PER_THREAD + (int)(rng() % DEVICES_PER_THREAD);
        const std::string path = Dev(id);
        uint8_t* region = &report->arena[op * REGION];
        const int32_t count = 1 + (int32_t)(rng() % (REGION - 1));
        std::vector<uint8_t> data(count);
        for (int32_t i = 0; i < count; ++i) data[i] = (uint8_t)(0x10 + (op + i) % 0x80);

        // The first request of threads 0 and 1 is a vendor request that
        // outlives its 1000 ms: a plain time-out and a late end after
        // CancelIo that still writes its answer.
        if (op == 0 && t < 2) {
            const Draw draw = t == 0 ? Draw{Outcome::PendsUntilCancel(), 1000, -1, false}
                                     : Draw{Outcome::EndsAfterCancel(3, {0x77}), 1000, -1, false};
            qvsim::ScriptControl(path, IOCTL_VENDOR_IN, draw.outcome);
            CheckResult(report, op, "timed-out Multi_Vender_Read", draw, Multi_Vender_Read(id, region));
            memset(region, CANARY, REGION);
            continue;
        }

        switch (rng() % 5) {
            case 0: {
                const Draw draw = DrawTransfer(rng, count, data);
                qvsim::ScriptPipe(path, 1, draw.outcome);
                const int32_t result = Multi_ReadData(id, 1, region, REGION, draw.timeoutMs);
                CheckResult(report, op, "Multi_ReadData", draw, result);
                if (result > 0) Expect(report, memcmp(region, data.data(), result) == 0, op, "read data differs");
                break;
            }
            case 1: {
                const Draw draw = DrawTransfer(rng, count, {});
                memcpy(region, data.data(), count);
                qvsim::ScriptPipe(path, 3, draw.outcome);
                CheckResult(report, op, "Multi_WriteData", draw,
                            Multi_WriteData(id, 3, region, count, draw.timeoutMs));
                break;
            }
            case 2: {
                const Draw draw = DrawControl(rng, {});
                qvsim::ScriptControl(path, IOCTL_VENDOR_OUT, draw.outcome);
                const int32_t result = rng() % 2 ? Multi_Vender_ScanOrPrint(id, op, op * 7)
                                                 : Multi_Vender_E2prom(id, op, 3, op * 5);
                CheckResult(report, op, "outgoing vendor request", draw, result);
                break;
            }
            case 3: {
                const uint8_t answer = (uint8_t)(0x20 + op % 0x40);
                const Draw draw = DrawControl(rng, {answer});
                qvsim::ScriptControl(path, IOCTL_VENDOR_IN, draw.outcome);
                const int32_t result = Multi_Vender_Read(id, region);
                CheckResult(report, op, "Multi_Vender_Read", draw, result);
                if (result == 0) Expect(report, region[0] == answer, op, "vendor answer differs");
                break;
            }
            default: {
                // A flush: the count answer, then a drain whose read is
                // drawn. The drain waits 1000 ms, so a read that would only
                // end by its time-out is drawn as a failure instead.
                Draw read = DrawTransfer(rng, count, data);
                const Outcome::Kind kind = read.outcome.kind;
                if (kind == Outcome::Kind::UntilCancel || kind == Outcome::Kind::PastCancel) {
                    read = {Outcome::Fails(ERROR_GEN_FAILURE), 1000, -1, false};
                }
                qvsim::ScriptControl(path, IOCTL_VENDOR_IN, Outcome::Completes(-1, {(uint8_t)count, 0}));
                qvsim::ScriptPipe(path, 2, read.outcome);
                const int32_t result = Multi_Vender_FlushBuffer(id, 2);
                const int32_t expected = read.expected == -1 ? -1 : 0;
                Expect(report, result == expected, op, "Multi_Vender_FlushBuffer gave " + std::to_string(result));
                break;
            }
        }
        memset(region, CANARY, REGION);
    }
}

class Stress : public ::testing::Test {
  protected:
    void SetUp() override {
        RestoreLoadState();
        qvsim::Reset();
    }
};

TEST_F(Stress, RandomOutcomesOnManyThreadsEndBeforeTheirCallsReturn) {
    for (int i = 0; i < THREADS * DEVICES_PER_THREAD; ++i) qvsim::Plug(Dev(i));
    std::vector<int32_t> ids(127);
    int32_t count = 0;
    ASSERT_EQ(Multi_Init(ids.data(), &count), 0);
    ASSERT_EQ(count, THREADS * DEVICES_PER_THREAD);

    std::vector<ThreadReport> reports(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) threads.emplace_back(RunThread, t, &reports[t]);
    for (std::thread& thread : threads) thread.join();

    const qvsim::Counts counts = qvsim::GetCounts();
    EXPECT_EQ(counts.inFlight, 0) << "a request outlived its call";
    EXPECT_EQ(counts.openFiles, 0);
    EXPECT_EQ(counts.openEvents, 0);
    EXPECT_EQ(counts.allocations, counts.releases);
    EXPECT_EQ(counts.liveBytes, 0);
    EXPECT_EQ(qvsim::Violations(), std::vector<std::string>{});
    for (int t = 0; t < THREADS; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(reports[t].failures, std::vector<std::string>{});
        // With nothing in flight, no later write can come: every canary the
        // thread wrote after a call returned must still be there.
        for (int op = 0; op < OPS_PER_THREAD; ++op) {
            const uint8_t* region = &reports[t].arena[op * REGION];
            const std::vector<uint8_t> seen(region, region + REGION);
            EXPECT_EQ(seen, std::vector<uint8_t>(REGION, CANARY)) << "buffer of op " << op << " written after return";
        }
    }
}

// Threads sharing every device: their writes on pipes of their own arrive
// whole and in order, and every vendor request is answered.
TEST_F(Stress, SharedDevicesKeepEachThreadsWritesInOrder) {
    constexpr int DEVICES = 4;
    constexpr int ROUNDS = 100;
    for (int i = 0; i < DEVICES; ++i) qvsim::Plug(Dev(i));
    std::vector<int32_t> ids(127);
    int32_t count = 0;
    ASSERT_EQ(Multi_Init(ids.data(), &count), 0);

    std::vector<int> failures(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &failures] {
            for (int r = 0; r < ROUNDS; ++r) {
                const uint8_t bytes[2] = {(uint8_t)t, (uint8_t)r};
                if (Multi_WriteData(r % DEVICES, 10 + t, bytes, 2, 1000) != 2) ++failures[t];
                if (Multi_Vender_ScanOrPrint(r % DEVICES, t, r) != 0) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures, std::vector<int>(THREADS, 0));
    EXPECT_EQ(qvsim::VendorBlocks().size(), (size_t)THREADS * ROUNDS);
    for (int t = 0; t < THREADS; ++t) {
        for (int d = 0; d < DEVICES; ++d) {
            std::vector<uint8_t> expected;
            for (int r = d; r < ROUNDS; r += DEVICES) {
                expected.push_back((uint8_t)t);
                expected.push_back((uint8_t)r);
            }
            EXPECT_EQ(qvsim::PipeData(Dev(d), 10 + t), expected);
        }
    }
    const qvsim::Counts counts = qvsim::GetCounts();
    EXPECT_EQ(counts.openFiles, 0);
    EXPECT_EQ(counts.openEvents, 0);
    EXPECT_EQ(counts.inFlight, 0);
    EXPECT_EQ(qvsim::Violations(), std::vector<std::string>{});
}

// The same threads with a recording running: every request is in it once,
// each pipe's writes in the order its thread made them, and a replay of it
// answers every thread's calls as the devices did.
TEST_F(Stress, ARecordingOfManyThreadsHoldsEveryRequestAndReplays) {
    constexpr int DEVICES = 4;
    constexpr int ROUNDS = 50;
    for (int i = 0; i < DEVICES; ++i) qvsim::Plug(Dev(i));
    const std::string file = ::testing::TempDir() + "stress.qvrec";
    std::string error;
    ASSERT_TRUE(qvrec::StartRecording(nullptr, file, &error)) << error;
    std::vector<int32_t> ids(127);
    int32_t count = 0;
    ASSERT_EQ(Multi_Init(ids.data(), &count), 0);

    auto work = [](std::vector<int>* failures) {
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([t, failures] {
                for (int r = 0; r < ROUNDS; ++r) {
                    const uint8_t bytes[2] = {(uint8_t)t, (uint8_t)r};
                    if (Multi_WriteData(r % DEVICES, 10 + t, bytes, 2, 1000) != 2) ++(*failures)[t];
                    if (Multi_Vender_ScanOrPrint(r % DEVICES, t, r) != 0) ++(*failures)[t];
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    };
    std::vector<int> failures(THREADS, 0);
    work(&failures);
    ASSERT_TRUE(qvrec::StopRecording(&error)) << error;
    EXPECT_EQ(failures, std::vector<int>(THREADS, 0));

    qvrec::Recording recording;
    ASSERT_TRUE(qvrec::LoadRecording(file, &recording, &error)) << error;
    remove(file.c_str());
    size_t writes = 0, vendor = 0;
    std::vector<std::vector<int>> rounds(THREADS * DEVICES);
    for (const qvrec::Event& event : recording.events) {
        if (event.kind == qvrec::Kind::Vendor) ++vendor;
        if (event.kind != qvrec::Kind::Write) continue;
        ++writes;
        ASSERT_EQ(event.data.size(), 2u);
        const int t = (int)event.pipe - 10;
        ASSERT_TRUE(t >= 0 && t < THREADS && event.data[0] == t);
        rounds[t * DEVICES + event.device].push_back(event.data[1]);
    }
    EXPECT_EQ(writes, (size_t)THREADS * ROUNDS);
    EXPECT_EQ(vendor, (size_t)THREADS * ROUNDS);
    for (int t = 0; t < THREADS; ++t) {
        for (int d = 0; d < DEVICES; ++d) {
            std::vector<int> expected;
            for (int r = d; r < ROUNDS; r += DEVICES) expected.push_back(r);
            EXPECT_EQ(rounds[t * DEVICES + d], expected) << "thread " << t << " device " << d;
        }
    }

    // Loose: the vendor requests of the threads meet each device in another
    // order than they were recorded in.
    RestoreLoadState();
    qvrec::ReplayOptions loose;
    loose.compare = qvrec::COMPARE_NONE;
    qvrec::Replay(recording, loose);
    ASSERT_EQ(Multi_Init(ids.data(), &count), 0);
    ASSERT_EQ(count, DEVICES);
    std::vector<int> replayed(THREADS, 0);
    work(&replayed);
    EXPECT_EQ(replayed, std::vector<int>(THREADS, 0));
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
}

}  // namespace
