// The benchmarks' bare twins (bench/bare_sequence.h) beside the library: run
// on the same simulated devices, a twin must make the platform calls its
// export makes, with the same arguments, in the same order, and give the
// same result. A twin that drifts (a branch it lacks, a call it skips)
// makes the benchmarks and the instruction counts compare unlike things.
// A twin is the platform calls alone: where the library's own checks (the
// clamp of a count, the fallback for a failure without a code) decide a
// result, the calls must still agree, but the result is the library's.
//
//   - every pair of bench/pairs.h once, in each of its situations;
//   - every pair with each of its platform calls failed in turn;
//   - the timed request and a whole read or write, twin beside library, for
//     each way a request can end.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/bare_sequence.h"
#include "tests/host/library_state.h"
#include "io/pipe_handles.h"
#include "io/timed_request.h"
#include "bench/pairs.h"
#include "quelvix.h"
#include "sim/sim.h"

namespace {

using bench::Pair;

// The trace, one line per call with every argument the simulator records.
// Handles are numbered in the order they first appear, so two runs that
// make the same calls on handles of their own give the same lines. Sleep is
// left out: whether a poll for a request's end goes round at all, and how
// often, depends on when the driver thread ends the request.
std::vector<std::string> Calls() {
    std::map<uintptr_t, size_t> numbers;
    std::vector<std::string> lines;
    for (const qvsim::TraceEntry& e : qvsim::Trace()) {
        if (e.function == "Sleep") continue;
        const size_t handle = numbers.emplace(e.handle, numbers.size()).first->second;
        char detail[160];
        snprintf(detail, sizeof detail, " flags=0x%X code=0x%X index=%u size=%u handle#%zu%s", (unsigned)e.flags,
                 (unsigned)e.code, (unsigned)e.index, (unsigned)e.size, handle, e.wait ? " wait" : "");
        lines.push_back(e.function + " " + e.path + detail);
    }
    return lines;
}

// The vendor blocks the driver received; the buffer field only as whether
// it named memory (its value is an address-book token).
std::vector<std::string> Blocks() {
    std::vector<std::string> lines;
    for (const qvsim::VendorBlock& b : qvsim::VendorBlocks()) {
        char line[160];
        snprintf(line, sizeof line, "0x%X param=0x%X length=%u request=0x%X buffer=%s%s in=%u out=%u payload=",
                 (unsigned)b.code, b.param, b.length, b.request, b.buffer != 0 ? "set" : "0",
                 b.bufferIsOutput ? " (the output)" : "", (unsigned)b.inputSize, (unsigned)b.outputSize);
        std::string text = line;
        for (uint8_t byte : b.payload) text += std::to_string(byte) + ",";
        lines.push_back(text);
    }
    return lines;
}

// What one call left behind that the other call must leave too.
struct Observed {
    int64_t result;
    std::vector<std::string> calls, blocks, leftovers;
    std::vector<uint8_t> data;  // the caller's buffer afterwards
    // What the call left open that was not open before it: the held
    // handles that a situation arranges stay open across the call.
    long allocations;
    int counted;    // platform calls made, as the simulator counts them for failing
    bool injected;  // whether the armed failure happened
};

// Runs `call` with the `failNth` platform call from now failing (0: none)
// and `buffer` (of `size` bytes) as the caller's memory.
template <typename Call>
Observed Observe(int failNth, const uint8_t* buffer, size_t size, Call call) {
    qvsim::ClearTrace();
    qvsim::FailNthCall(failNth);
    const long allocationsBefore = qvsim::GetCounts().allocations;
    const std::vector<std::string> openBefore = qvsim::Leftovers();
    Observed seen;
    seen.result = call();
    seen.injected = qvsim::InjectedFailureHappened();
    seen.counted = qvsim::CallCount();
    qvsim::FailNthCall(0);
    seen.calls = Calls();
    seen.blocks = Blocks();
    for (const std::string& left : qvsim::Leftovers()) {
        if (std::find(openBefore.begin(), openBefore.end(), left) == openBefore.end()) seen.leftovers.push_back(left);
    }
    seen.allocations = qvsim::GetCounts().allocations - allocationsBefore;
    seen.data.assign(buffer, buffer + size);
    return seen;
}

void ExpectSame(const Observed& library, const Observed& bare, bool sameResult = true) {
    if (sameResult) EXPECT_EQ(bare.result, library.result) << "result";
    EXPECT_EQ(bare.calls, library.calls) << "platform calls";
    EXPECT_EQ(bare.blocks, library.blocks) << "vendor blocks";
    EXPECT_EQ(bare.data, library.data) << "the caller's buffer";
    EXPECT_EQ(bare.allocations, library.allocations) << "allocations";
    EXPECT_EQ(bare.leftovers, library.leftovers) << "what was left open";
    EXPECT_EQ(library.leftovers, std::vector<std::string>{}) << "the library left something open";
    EXPECT_EQ(bare.injected, library.injected) << "whether the failing call was reached";
}

// ---- the pairs ----------------------------------------------------------

// A pair in one of its situations (bench::Situations), or with `devices`
// listed when `situation` is null.
struct PairCase {
    const Pair* pair;
    int devices;
    const bench::Situation* situation;
};

std::string CaseLabel(const PairCase& c) {
    return c.situation != nullptr ? c.situation->label : c.pair->name + "/devices:" + std::to_string(c.devices);
}

void PrintTo(const PairCase& c, std::ostream* os) { *os << CaseLabel(c); }

std::string PairCaseName(const ::testing::TestParamInfo<PairCase>& info) {
    std::string name = CaseLabel(info.param);
    for (char& c : name) {
        if (!isalnum((unsigned char)c)) c = '_';
    }
    return name;
}

std::vector<PairCase> PairCases(std::vector<int> deviceCounts) {
    std::vector<PairCase> cases;
    for (const Pair& pair : bench::Pairs()) {
        for (int devices : deviceCounts) cases.push_back({&pair, devices, nullptr});
    }
    return cases;
}

std::vector<PairCase> SituationCases() {
    std::vector<PairCase> cases;
    for (const bench::Situation& s : bench::Situations()) cases.push_back({s.pair, s.devices, &s});
    return cases;
}

class PairTest : public ::testing::TestWithParam<PairCase> {
  protected:
    void SetUp() override {
        RestoreLoadState();
        qvsim::Reset();
    }
    void TearDown() override { qvsim::Reset(); }

    // One call, the pair's devices listed afresh, its situation arranged
    // and made ready for it.
    static Observed Run(int32_t (*call)(), int failNth) {
        const PairCase& c = GetParam();
        if (c.situation != nullptr) {
            c.situation->arrange(c.devices);
        } else {
            bench::Aim(c.devices);
        }
        if (c.pair->refill != nullptr) c.pair->refill(1);
        if (c.situation != nullptr && c.situation->between != nullptr) c.situation->between();
        memset(bench::target.buffer, 0xCC, sizeof bench::target.buffer);
        return Observe(failNth, bench::target.buffer, sizeof bench::target.buffer, call);
    }
};

class PairTwins : public PairTest {};

TEST_P(PairTwins, MakeTheSameCallsInTheBenchmarksSituation) {
    const Pair& pair = *GetParam().pair;
    const Observed library = Run(pair.library, 0);
    const Observed bare = Run(pair.bare, 0);
    EXPECT_EQ(library.result, pair.expected);
    EXPECT_FALSE(library.calls.empty());
    ExpectSame(library, bare);
}

INSTANTIATE_TEST_SUITE_P(Pairs, PairTwins, ::testing::ValuesIn(SituationCases()), PairCaseName);

// SQLite's way: fail platform call 1, then 2, ... up to the last call of a
// clean run; after each, both sides must have done the same. Two devices: the
// call goes to the second, and a refresh prunes and probes more than one.
class PairFaults : public PairTest {};

TEST_P(PairFaults, MakeTheSameCallsWhenAnyPlatformCallFails) {
    const Pair& pair = *GetParam().pair;
    const int calls = Run(pair.library, 0).counted;
    ASSERT_GT(calls, 0);
    for (int nth = 1; nth <= calls; ++nth) {
        SCOPED_TRACE("platform call " + std::to_string(nth) + " failed");
        const Observed library = Run(pair.library, nth);
        const Observed bare = Run(pair.bare, nth);
        ExpectSame(library, bare);
        if (HasFailure()) break;  // one broken call is enough to read
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, PairFaults, ::testing::ValuesIn(PairCases({2})), PairCaseName);

// ---- the request and the transfer, every way they end ---------------------

const std::string kPath = "\\\\?\\usb#vid_04b4&pid_1004#twins#{77f49320}";
constexpr DWORD LENGTH = 16;

struct Ending {
    const char* name;
    int kind;  // bench::READ or bench::WRITE
    qvsim::Outcome outcome;
    DWORD length;         // what the call asks for (the buffer holds LENGTH)
    DWORD timeoutMs;
    int failNth;          // the request's own platform call that fails (CreateEventA is 1), 0 for none
    bool libraryResult;   // the library's own clamp or fallback decides the result, which the twin leaves out
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

std::string EndingName(const ::testing::TestParamInfo<Ending>& info) { return info.param.name; }

// A request that goes on after its cancel and then fails with `error`.
qvsim::Outcome EndsAfterCancelWith(DWORD error) {
    qvsim::Outcome outcome = qvsim::Outcome::EndsAfterCancel(0);
    outcome.error = error;
    return outcome;
}

// One device listed as id 0; each side runs on the simulator reset with it
// plugged again and the ending scripted for its pipe PIPE01.
class EndingTest : public ::testing::TestWithParam<Ending> {
  protected:
    void SetUp() override {
        RestoreLoadState();
        qvsim::Reset();
        qvsim::Plug(kPath);
        int32_t ids[127];
        int32_t count = 0;
        ASSERT_EQ(Multi_Init(ids, &count), 0);
    }
    void TearDown() override { qvsim::Reset(); }

    // The pipe's open is platform call 1; the ending's failNth counts from
    // the request's first call, after it.
    template <typename Call>
    Observed Run(Call call) {
        const Ending& e = GetParam();
        qvsim::Reset();
        qvsim::Plug(kPath);
        qvsim::ScriptPipe(kPath, 1, e.outcome);
        memset(buffer_, 0xCC, sizeof buffer_);
        return Observe(e.failNth == 0 ? 0 : e.failNth + 1, buffer_, sizeof buffer_, call);
    }
    uint8_t buffer_[LENGTH];
};

// The request alone: open the pipe, TimedRequest or its twin, close. The
// result is the count of a success, or the error as a negative number.
class RequestTwins : public EndingTest {};

TEST_P(RequestTwins, EndAsTimedRequestEnds) {
    const Ending& e = GetParam();
    auto request = [&](bool library) -> int64_t {
        HANDLE pipe = quelvix::OpenPipe(0, "PIPE01");
        if (pipe == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "the pipe did not open";
            return 0;
        }
        DWORD error, transferred;
        if (library) {
            quelvix::RequestOperation op = {quelvix::RequestKind::Read, 0, nullptr, 0, buffer_, e.length};
            if (e.kind == bench::WRITE) op = {quelvix::RequestKind::Write, 0, buffer_, e.length, nullptr, 0};
            const quelvix::RequestOutcome outcome = quelvix::TimedRequest(pipe, op, e.timeoutMs);
            error = outcome.error;
            transferred = outcome.transferred;
        } else {
            const bench::BareOutcome outcome =
                bench::BareRequest(pipe, e.kind, 0, buffer_, e.length, buffer_, e.length, e.timeoutMs);
            error = outcome.succeeded ? 0 : outcome.error;
            transferred = outcome.transferred;
        }
        CloseHandle(pipe);
        return error == 0 ? (int64_t)transferred : -(int64_t)error;
    };
    const Observed library = Run([&] { return request(true); });
    const Observed bare = Run([&] { return request(false); });
    ExpectSame(library, bare, !e.libraryResult);
}

// The whole export: open, request, reset after a failure, close.
class TransferTwins : public EndingTest {};

TEST_P(TransferTwins, EndAsTheExportEnds) {
    const Ending& e = GetParam();
    const std::string pipePath = kPath + "\\PIPE01";
    const Observed library = Run([&] {
        return e.kind == bench::READ ? Multi_ReadData(0, 1, buffer_, e.length, e.timeoutMs)
                                     : Multi_WriteData(0, 1, buffer_, e.length, e.timeoutMs);
    });
    const Observed bare = Run([&] { return bench::BareTransfer(e.kind, pipePath, buffer_, e.length, e.timeoutMs); });
    ExpectSame(library, bare, !e.libraryResult);
}

using qvsim::Outcome;

const Ending kEndings[] = {
    {"CompletesAtOnce", bench::READ, Outcome::Completes(5), LENGTH, 1000, 0},
    {"WriteCompletesAtOnce", bench::WRITE, Outcome::Completes(), LENGTH, 1000, 0},
    {"FailsAtOnce", bench::READ, Outcome::Fails(ERROR_DEVICE_NOT_CONNECTED), LENGTH, 1000, 0},
    {"FailsAtOnceWithoutAnErrorCode", bench::READ, Outcome::Fails(0), LENGTH, 1000, 0, true},
    {"IssueFails", bench::READ, Outcome::Completes(), LENGTH, 1000, 2},
    {"PendsAndCompletes", bench::READ, Outcome::CompletesOnWait(0, 7, {1, 2, 3}), LENGTH, 1000, 0},
    {"PendsAndFails", bench::READ, Outcome::CompletesOnWait(ERROR_GEN_FAILURE), LENGTH, 1000, 0},
    {"PendsAndTimesOut", bench::READ, Outcome::PendsUntilCancel(), LENGTH, 0, 0},
    {"TimesOutAndEndsWellAfterTheCancel", bench::READ, Outcome::EndsAfterCancel(0, {4, 5}), LENGTH, 0, 0},
    {"WaitFails", bench::READ, Outcome::PendsUntilCancel(), LENGTH, 1000, 3},
    // GetOverlappedResult cannot be failed: an armed failure passes it by.
    {"ResultCannotFail", bench::READ, Outcome::CompletesOnWait(0, 7), LENGTH, 1000, 4},
    // What the transfer makes of the request's end: no reset after a request
    // that was never issued, and a count no larger than the length asked
    // for and than 0x7FFFFFFF.
    {"NoEvent", bench::READ, Outcome::Completes(), LENGTH, 1000, 1},
    {"CountAboveTheLength", bench::READ, Outcome::Completes(LENGTH + 84), LENGTH, 1000, 0, true},
    {"CountAbove2GiB", bench::READ, Outcome::Completes(0x80000000u), 0xFFFFFFFFu, 1000, 0, true},
    // A request still under way when its wait ended is cancelled and waited
    // for; when that wait fails otherwise than ERROR_OPERATION_ABORTED, its
    // end is polled for.
    {"SignalledWhileStillUnderWay", bench::READ, Outcome::SignalsEarly(0, {6, 7}), LENGTH, 1000, 0},
    // The lost event's request ends 50 ms after its cancel, long after the
    // first poll: the poll goes round at least once on either side.
    {"EventLostUnderTheWait", bench::READ, Outcome::LosesEvent(50, {6, 7}), LENGTH, 1000, 0},
    {"TimesOutAndEndsWithAnErrorAfterTheCancel", bench::READ, EndsAfterCancelWith(ERROR_GEN_FAILURE), LENGTH, 0,
     0},
};
INSTANTIATE_TEST_SUITE_P(Endings, RequestTwins, ::testing::ValuesIn(kEndings), EndingName);
INSTANTIATE_TEST_SUITE_P(Endings, TransferTwins, ::testing::ValuesIn(kEndings), EndingName);

}  // namespace
