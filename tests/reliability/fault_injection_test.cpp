// Every platform call of every scenario failed in turn.
//
// A scenario is set up, run once cleanly to count the platform calls it
// makes, and then run again once per call with exactly that call failing
// (qvsim::FailNthCall: INVALID_HANDLE_VALUE, FALSE with an error, a null
// event, WAIT_FAILED or a null allocation). After each run:
//   - the export gives -1, or the clean result when the failed call was one
//     the simulator never fails (CloseHandle, CancelIo, GetOverlappedResult,
//     Sleep, the release of a set or a block);
//   - the library's tables are byte for byte as before (Multi_Init aside:
//     its refresh runs to its end, and its table must match the id model fed
//     with the opens the platform actually granted);
//   - open handles, events, sets, requests in flight and live allocations
//     are back to where they were, and the simulator saw no misuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/host/library_state.h"
#include "tests/reliability/id_model.h"
#include "quelvix.h"
#include "sim/sim.h"
#include "tests/reliability/table_snapshot.h"

namespace {

using qvsim::IOCTL_PIPE_RESET;
using qvsim::IOCTL_VENDOR_IN;
using qvsim::IOCTL_VENDOR_OUT;
constexpr int READ_LENGTH = 64;

std::string Dev(int i) { return "\\\\?\\usb#vid_1234&pid_5678#fault" + std::to_string(i); }

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = (uint8_t)(first + i);
    return bytes;
}

void PlugAndInit(int n) {
    for (int i = 0; i < n; ++i) qvsim::Plug(Dev(i));
    std::vector<int32_t> ids(127);
    int32_t count = 0;
    ASSERT_EQ(Multi_Init(ids.data(), &count), 0);
    ASSERT_EQ(count, n);
}

enum class Family { Transfer, Vendor, Handles, Discovery };

struct Scenario {
    const char* name;
    Family family;
    std::function<void()> setup;    // before the run; its calls are not counted
    std::function<int32_t()> run;   // the export call(s) under test
};
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// What one run left behind.
struct RunResult {
    int32_t result = 0;
    int calls = 0;
    bool injected = false;
    std::vector<qvsim::TraceEntry> trace;
    qvsim::Counts before, after;
    TableSnapshot tableBefore, tableAfter;
    std::map<int, std::string> pathsBefore;
    int nextIdBefore = 0;
    std::vector<std::string> violations;
};

// Multi_Init's outputs of the last discovery run, checked against the table.
std::vector<int32_t> initIds;
int32_t initCount;

int32_t RunInit() {
    initIds.assign(127, -7);
    initCount = -7;
    return Multi_Init(initIds.data(), &initCount);
}

RunResult RunScenario(const Scenario& scenario, int nth) {
    RestoreLoadState();
    qvsim::Reset();
    scenario.setup();
    RunResult run;
    run.before = qvsim::GetCounts();
    run.tableBefore = TakeTableSnapshot();
    run.pathsBefore = ListedPaths();
    run.nextIdBefore = NextDeviceId();
    qvsim::ClearTrace();
    qvsim::FailNthCall(nth);
    run.result = scenario.run();
    run.calls = qvsim::CallCount();
    run.injected = qvsim::InjectedFailureHappened();
    qvsim::FailNthCall(0);
    run.trace = qvsim::Trace();
    run.after = qvsim::GetCounts();
    run.tableAfter = TakeTableSnapshot();
    run.violations = qvsim::Violations();
    return run;
}

int CountOf(const RunResult& run, const std::string& function, DWORD code = 0) {
    int n = 0;
    for (const qvsim::TraceEntry& e : run.trace) {
        if (e.function == function && (code == 0 || e.code == code)) ++n;
    }
    return n;
}

// The table Multi_Init must leave, from the opens the platform granted in
// this run: the prune pass's overlapped opens, then the probes' plain opens.
IdModel ExpectedAfterInit(const RunResult& run) {
    IdModel model;
    model.Load(run.pathsBefore, run.nextIdBefore);
    std::map<std::string, bool> pruneOpens;
    std::vector<std::string> probed;
    for (const qvsim::TraceEntry& e : run.trace) {
        if (e.function != "CreateFileA") continue;
        if (e.flags == FILE_FLAG_OVERLAPPED) pruneOpens[e.path] = e.handle != 0;
        if (e.flags == 0 && e.handle != 0) probed.push_back(e.path);
    }
    if (!model.Empty()) {
        model.Prune([&](const std::string& path) {
            auto found = pruneOpens.find(path);
            return found != pruneOpens.end() && found->second;
        });
    }
    for (const std::string& path : probed) model.Enumerated(path);
    return model;
}

void ExpectNothingLeft(const RunResult& run) {
    EXPECT_EQ(run.after.openFiles, run.before.openFiles) << "file handles left open";
    EXPECT_EQ(run.after.openEvents, run.before.openEvents) << "events left open";
    EXPECT_EQ(run.after.openSets, run.before.openSets) << "device information sets left";
    EXPECT_EQ(run.after.inFlight, 0) << "requests still in flight";
    EXPECT_EQ(run.after.allocations - run.after.releases, run.before.allocations - run.before.releases)
        << "allocations not released";
    EXPECT_EQ(run.after.liveBytes, run.before.liveBytes);
    EXPECT_EQ(run.violations, std::vector<std::string>{});
}

void ExpectDiscoveryOutcome(const RunResult& run) {
    EXPECT_EQ(DeviceTableFault(), "");
    const IdModel expected = ExpectedAfterInit(run);
    EXPECT_EQ(ListedPaths(), expected.Paths());
    EXPECT_EQ(NextDeviceId(), expected.NextId());
    const std::vector<int> listed = ListedIds();
    if (listed.empty()) {
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(initCount, -7) << "count written on failure";
        EXPECT_EQ(initIds, std::vector<int32_t>(127, -7)) << "ids written on failure";
    } else {
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(initCount, (int32_t)listed.size());
        EXPECT_EQ(std::vector<int>(initIds.begin(), initIds.begin() + listed.size()), listed);
    }
    // The refresh runs to its end: a set it got is always released.
    bool gotSet = false;
    for (const qvsim::TraceEntry& e : run.trace) {
        if (e.function == "SetupDiGetClassDevsA" && e.handle != 0) gotSet = true;
    }
    EXPECT_EQ(CountOf(run, "SetupDiDestroyDeviceInfoList"), gotSet ? 1 : 0);
    if (gotSet) EXPECT_EQ(run.trace.back().function, "SetupDiDestroyDeviceInfoList");
}

void ExpectOutcome(const Scenario& scenario, const RunResult& clean, const RunResult& run) {
    ExpectNothingLeft(run);
    if (scenario.family == Family::Discovery) {
        ExpectDiscoveryOutcome(run);
        return;
    }
    EXPECT_EQ(run.result, run.injected ? -1 : clean.result);
    EXPECT_TRUE(run.tableAfter == (run.injected ? run.tableBefore : clean.tableAfter)) << "tables changed";
    // A transfer on a pipe that opened and whose request then failed is
    // followed by exactly one reset attempt, with an event of its own, and
    // the pipe is closed last. A transfer that never reached the driver (its
    // event could not be created) resets nothing: the bytes waiting in the
    // pipe stay. No pipe opened, no reset: vendor requests never reset a pipe.
    const int resets = CountOf(run, "DeviceIoControl", IOCTL_PIPE_RESET);
    size_t pipeOpen = run.trace.size();
    for (size_t i = 0; i < run.trace.size(); ++i) {
        const qvsim::TraceEntry& e = run.trace[i];
        if (e.function == "CreateFileA" && e.handle != 0 && e.path.find("\\PIPE") != std::string::npos) pipeOpen = i;
    }
    if (pipeOpen == run.trace.size()) {
        EXPECT_EQ(resets, 0);
        return;
    }
    int eventsAfterOpen = 0;
    bool issued = false;
    for (size_t i = pipeOpen; i < run.trace.size(); ++i) {
        eventsAfterOpen += run.trace[i].function == "CreateEventA";
        issued = issued || run.trace[i].function == "ReadFile" || run.trace[i].function == "WriteFile";
    }
    EXPECT_LE(resets, 1);
    if (run.result == -1 && issued) EXPECT_EQ(eventsAfterOpen, 2) << "no reset attempt after the failed transfer";
    if (!issued) EXPECT_EQ(eventsAfterOpen, 1) << "a reset after a transfer that was never issued";
    EXPECT_EQ(run.trace.back().function, "CloseHandle");
    EXPECT_EQ(run.trace.back().handle, run.trace[pipeOpen].handle) << "the pipe is not closed last";
}

uint8_t readBuffer[READ_LENGTH];
uint8_t vendorByte;

std::vector<Scenario> Scenarios() {
    const std::string d1 = Dev(1);
    return {
        {"ReadCompletesAtOnce", Family::Transfer,
         [=] { PlugAndInit(3); qvsim::PutPipeData(d1, 2, Bytes(10, 1)); },
         [] { return Multi_ReadData(1, 2, readBuffer, READ_LENGTH, 1000); }},
        {"ReadCompletesOnWait", Family::Transfer,
         [=] { PlugAndInit(3); qvsim::ScriptPipe(d1, 2, qvsim::Outcome::CompletesOnWait(0, 5, Bytes(5, 9))); },
         [] { return Multi_ReadData(1, 2, readBuffer, READ_LENGTH, 1000); }},
        {"ReadCompletesWithError", Family::Transfer,
         [=] { PlugAndInit(3); qvsim::ScriptPipe(d1, 2, qvsim::Outcome::CompletesOnWait(ERROR_DEVICE_NOT_CONNECTED)); },
         [] { return Multi_ReadData(1, 2, readBuffer, READ_LENGTH, 1000); }},
        {"ReadFailsAtOnceAndItsResetFails", Family::Transfer,
         [=] {
             PlugAndInit(3);
             qvsim::ScriptPipe(d1, 2, qvsim::Outcome::Fails(ERROR_GEN_FAILURE));
             qvsim::ScriptControl(d1, IOCTL_PIPE_RESET, qvsim::Outcome::Fails(ERROR_DEVICE_NOT_CONNECTED));
         },
         [] { return Multi_ReadData(1, 2, readBuffer, READ_LENGTH, 1000); }},
        {"ReadTimesOut", Family::Transfer, [] { PlugAndInit(3); },
         [] { return Multi_ReadData(1, 2, readBuffer, READ_LENGTH, 0); }},
        {"ReadEndsAfterCancel", Family::Transfer,
         [=] { PlugAndInit(3); qvsim::ScriptPipe(d1, 2, qvsim::Outcome::EndsAfterCancel(2, Bytes(4, 7))); },
         [] { return Multi_ReadData(1, 2, readBuffer, READ_LENGTH, 0); }},
        // Stray calls on reused handle values: the event set before the
        // wait or at the cancel, or closed. Whichever call fails, the read
        // has ended before the export returns.
        {"ReadSignalledEarly", Family::Transfer,
         [=] { PlugAndInit(3); qvsim::ScriptPipe(d1, 2, qvsim::Outcome::SignalsEarly(3, Bytes(4, 7))); },
         [] { return Multi_ReadData(1, 2, readBuffer, READ_LENGTH, INFINITE); }},
        {"ReadSignalledAtItsCancel", Family::Transfer,
         [=] { PlugAndInit(3); qvsim::ScriptPipe(d1, 2, qvsim::Outcome::SignalsAtCancel(3, Bytes(4, 7))); },
         [] { return Multi_ReadData(1, 2, readBuffer, READ_LENGTH, 0); }},
        {"ReadLosesItsEvent", Family::Transfer,
         [=] { PlugAndInit(3); qvsim::ScriptPipe(d1, 2, qvsim::Outcome::LosesEvent(3, Bytes(4, 7))); },
         [] { return Multi_ReadData(1, 2, readBuffer, READ_LENGTH, INFINITE); }},
        {"WriteCompletesAtOnce", Family::Transfer, [] { PlugAndInit(3); },
         [] { return Multi_WriteData(1, 12, readBuffer, 16, 1000); }},
        {"WriteCompletesOnWait", Family::Transfer,
         [=] { PlugAndInit(3); qvsim::ScriptPipe(d1, 12, qvsim::Outcome::CompletesOnWait(0, 3)); },
         [] { return Multi_WriteData(1, 12, readBuffer, 16, INFINITE); }},
        {"WriteRejectedAtOnce", Family::Transfer,
         [=] { PlugAndInit(3); qvsim::ScriptPipe(d1, 12, qvsim::Outcome::Fails(ERROR_GEN_FAILURE)); },
         [] { return Multi_WriteData(1, 12, readBuffer, 16, 1000); }},
        {"WriteTimesOut", Family::Transfer,
         [=] { PlugAndInit(3); qvsim::ScriptPipe(d1, 12, qvsim::Outcome::PendsUntilCancel()); },
         [] { return Multi_WriteData(1, 12, readBuffer, 16, 0); }},
        {"ScanOrPrint", Family::Vendor, [] { PlugAndInit(3); },
         [] { return Multi_Vender_ScanOrPrint(1, 0x1FF, 0x12345); }},
        {"E2promCompletesOnWait", Family::Vendor,
         [=] { PlugAndInit(3); qvsim::ScriptControl(d1, IOCTL_VENDOR_OUT, qvsim::Outcome::CompletesOnWait()); },
         [] { return Multi_Vender_E2prom(1, 0x5A, 0x1A0, 0xBEEF); }},
        {"VendorRead", Family::Vendor, [] { PlugAndInit(3); },
         [] {
             vendorByte = 0;
             int32_t result = Multi_Vender_Read(1, &vendorByte);
             EXPECT_TRUE(result == -1 || vendorByte == 0x5A);
             return result;
         }},
        {"VendorReadCompletesWithError", Family::Vendor,
         [=] { PlugAndInit(3); qvsim::ScriptControl(d1, IOCTL_VENDOR_IN, qvsim::Outcome::CompletesOnWait(ERROR_DEVICE_NOT_CONNECTED)); },
         [] { return Multi_Vender_Read(1, &vendorByte); }},
        {"FlushEmptyPipe", Family::Vendor, [] { PlugAndInit(3); },
         [] { return Multi_Vender_FlushBuffer(1, 2); }},
        {"FlushDrainsWaitingBytes", Family::Vendor,
         [=] { PlugAndInit(3); qvsim::PutPipeData(d1, 2, Bytes(300, 0)); },
         [] { return Multi_Vender_FlushBuffer(1, 2); }},
        {"FlushDrainFailsAtOnce", Family::Vendor,
         [=] {
             PlugAndInit(3);
             qvsim::PutPipeData(d1, 2, Bytes(3, 0));
             qvsim::ScriptPipe(d1, 2, qvsim::Outcome::Fails(ERROR_GEN_FAILURE));
         },
         [] { return Multi_Vender_FlushBuffer(1, 2); }},
        {"OpenDevThenCloseDev", Family::Handles, [] { PlugAndInit(3); },
         [] {
             int32_t result = Multi_OpenDev(2);
             Multi_CloseDev(2);
             return result;
         }},
        // A close of an id never opened, before and after a hold and close
        // of another: it makes no platform call, whichever call fails.
        {"CloseDevOfAnIdNeverOpenedBesideAHeldOne", Family::Handles, [] { PlugAndInit(3); },
         [] {
             const int callsBefore = qvsim::CallCount();
             Multi_CloseDev(1);
             EXPECT_EQ(qvsim::CallCount(), callsBefore) << "a close of an id never opened made a platform call";
             const int32_t result = Multi_OpenDev(2);
             Multi_CloseDev(2);
             const int callsAfter = qvsim::CallCount();
             Multi_CloseDev(1);
             EXPECT_EQ(qvsim::CallCount(), callsAfter) << "a close of an id never opened made a platform call";
             return result;
         }},
        {"FirstInitWithDuplicateAndCaseDifferingPaths", Family::Discovery,
         [] {
             qvsim::Plug(Dev(0));
             qvsim::Plug("\\\\?\\USB#VID_1234&PID_5678#FAULT0");
             qvsim::Plug(Dev(0));
             qvsim::Plug(Dev(1));
         },
         RunInit},
        {"RefreshDropsNewestAndMiddleAndAdds", Family::Discovery,
         [] {
             PlugAndInit(5);
             qvsim::Unplug(Dev(1));
             qvsim::Unplug(Dev(4));
             qvsim::Plug(Dev(7));
             qvsim::Plug(Dev(8));
         },
         RunInit},
        {"RefreshOfLastDeviceThatStays", Family::Discovery, [] { PlugAndInit(1); }, RunInit},
    };
}

class FaultInjection : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultInjection, EveryPlatformCallFailedInTurn) {
    const Scenario& scenario = GetParam();
    const RunResult clean = RunScenario(scenario, 0);
    ExpectNothingLeft(clean);
    ASSERT_FALSE(clean.injected);
    if (scenario.family == Family::Discovery) ExpectDiscoveryOutcome(clean);

    int failed = 0;
    for (int nth = 1; nth <= clean.calls; ++nth) {
        SCOPED_TRACE("platform call " + std::to_string(nth) + " of " + std::to_string(clean.calls) + " failed");
        const RunResult run = RunScenario(scenario, nth);
        if (run.injected) ++failed;
        ExpectOutcome(scenario, clean, run);
        if (HasFailure()) break;  // one broken call is enough to read
    }
    EXPECT_GT(failed, 0) << "no platform call of the scenario was ever failed";
}

INSTANTIATE_TEST_SUITE_P(Exports, FaultInjection, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// A full table, two interfaces waiting and one listed device gone: the cap
// and the id after it, with every call of the refresh failed in turn.
TEST(FaultInjectionAtTheCap, RefreshOfAFullTable) {
    const Scenario scenario{"FullTable", Family::Discovery,
                            [] {
                                PlugAndInit(127);
                                qvsim::Plug(Dev(200));
                                qvsim::Plug(Dev(201));
                                qvsim::Unplug(Dev(5));
                            },
                            RunInit};
    const RunResult clean = RunScenario(scenario, 0);
    ExpectDiscoveryOutcome(clean);
    ASSERT_EQ(ListedIds().back(), 127);
    for (int nth = 1; nth <= clean.calls; ++nth) {
        SCOPED_TRACE("platform call " + std::to_string(nth) + " failed");
        const RunResult run = RunScenario(scenario, nth);
        ExpectOutcome(scenario, clean, run);
        if (HasFailure()) break;
    }
}

}  // namespace
