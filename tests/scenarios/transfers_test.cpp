// Multi_ReadData and Multi_WriteData: results, what reaches the pipe handle
// when a transfer fails, the time-outs 0 and INFINITE, and a request that
// ends only after its cancellation.
#include <string.h>

#include <algorithm>

#include "tests/scenarios/scenario.h"

namespace scenario {
namespace {

using qvsim::IOCTL_PIPE_RESET;
constexpr DWORD NO_LIMIT = 0xFFFFFFFF;  // INFINITE

class Transfers : public ScenarioTest {
  protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        PlugAndInit(1);
        path_ = DevicePath(0);
        qvsim::ClearTrace();
    }
    // What happened on the one pipe handle of the call, in order: the
    // transfer, CancelIo, control requests and the close.
    static std::vector<std::string> OnPipeHandle() {
        const auto opens = Calls("CreateFileA");
        EXPECT_EQ(opens.size(), 1u);
        if (opens.empty()) return {};
        std::vector<std::string> lines;
        for (const qvsim::TraceEntry& e : qvsim::Trace()) {
            if (e.handle != opens[0].handle || e.function == "CreateFileA" || e.function == "GetOverlappedResult") {
                continue;
            }
            lines.push_back(e.function == "DeviceIoControl" && e.code == IOCTL_PIPE_RESET ? "reset" : e.function);
        }
        return lines;
    }
    std::string path_;
};

struct Failure {
    const char* what;
    bool write;
    qvsim::Outcome transfer;
    DWORD timeoutMs;
    std::vector<std::string> onPipe;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.what; }

class FailedTransfers : public Transfers, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailedTransfers, AreResetOnceOnTheirHandleBeforeTheClose) {
    const Failure& f = GetParam();
    qvsim::ScriptPipe(path_, 1, f.transfer);
    char buffer[8] = "abcdefg";
    const int32_t result = f.write ? lib().WriteData(0, 1, buffer, 7, f.timeoutMs)
                                   : lib().ReadData(0, 1, buffer, 7, f.timeoutMs);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(OnPipeHandle(), f.onPipe);
    EXPECT_EQ(Calls("CreateFileA")[0].path, path_ + "\\PIPE01");
    EXPECT_EQ(Calls("CancelIo").size(), f.timeoutMs == 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, FailedTransfers,
    ::testing::Values(
        Failure{"read times out", false, qvsim::Outcome::PendsUntilCancel(), 0,
                {"ReadFile", "CancelIo", "reset", "CloseHandle"}},
        Failure{"read rejected at once", false, qvsim::Outcome::Fails(ERROR_GEN_FAILURE), 1000,
                {"ReadFile", "reset", "CloseHandle"}},
        Failure{"read rejected with no error code", false, qvsim::Outcome::Fails(0), 1000,
                {"ReadFile", "reset", "CloseHandle"}},
        Failure{"read completes with an error", false, qvsim::Outcome::CompletesOnWait(ERROR_DEVICE_NOT_CONNECTED),
                1000, {"ReadFile", "reset", "CloseHandle"}},
        Failure{"write rejected at once", true, qvsim::Outcome::Fails(ERROR_INVALID_PARAMETER), 1000,
                {"WriteFile", "reset", "CloseHandle"}},
        Failure{"write times out", true, qvsim::Outcome::PendsUntilCancel(), 0,
                {"WriteFile", "CancelIo", "reset", "CloseHandle"}},
        Failure{"write completes with an error", true, qvsim::Outcome::CompletesAfter(1, ERROR_GEN_FAILURE), 1000,
                {"WriteFile", "reset", "CloseHandle"}}));

TEST_F(Transfers, AResetThatFailsChangesNothingAndIsNotRepeated) {
    qvsim::ScriptPipe(path_, 1, qvsim::Outcome::Fails(ERROR_GEN_FAILURE));
    qvsim::ScriptControl(path_, IOCTL_PIPE_RESET, qvsim::Outcome::Fails(ERROR_GEN_FAILURE));
    EXPECT_EQ(lib().WriteData(0, 1, "x", 1, 1000), -1);
    EXPECT_EQ(OnPipeHandle(), (std::vector<std::string>{"WriteFile", "reset", "CloseHandle"}));
}

TEST_F(Transfers, SuccessfulTransfersGiveTheDriversCountWithoutReset) {
    struct Case {
        const char* what;
        bool write;
        qvsim::Outcome outcome;
        DWORD length;
        int32_t result;
    };
    const Case cases[] = {
        {"read with 0 bytes", false, qvsim::Outcome::Completes(0), 16, 0},
        {"read with fewer bytes", false, qvsim::Outcome::Completes(-1, {1, 2, 3}), 16, 3},
        {"read of 512 completing with 100 later", false, qvsim::Outcome::CompletesOnWait(0, 100), 512, 100},
        {"read of length 0", false, qvsim::Outcome::Completes(0), 0, 0},
        {"write taking fewer bytes", true, qvsim::Outcome::Completes(3), 5, 3},
        {"write of length 0", true, qvsim::Outcome::CompletesOnWait(0, 0), 0, 0},
        {"write completing later", true, qvsim::Outcome::CompletesAfter(2), 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvsim::ScriptPipe(path_, 2, c.outcome);
        qvsim::ClearTrace();
        uint8_t buffer[512] = {0xEE};
        const int32_t result =
            c.write ? lib().WriteData(0, 2, buffer, c.length, 1000) : lib().ReadData(0, 2, buffer, c.length, 1000);
        EXPECT_EQ(result, c.result);
        const auto transfer = Calls(c.write ? "WriteFile" : "ReadFile");
        ASSERT_EQ(transfer.size(), 1u);
        EXPECT_EQ(transfer[0].size, c.length);
        EXPECT_TRUE(Calls("DeviceIoControl").empty());
        EXPECT_TRUE(Calls("CancelIo").empty());
        if (!c.write && c.result == 3) EXPECT_EQ(memcmp(buffer, "\1\2\3", 3), 0);
    }
}

// A count that no real I/O manager gives (only a faulty driver does) still
// comes back as a count: at most the length, never negative, never -1.
TEST_F(Transfers, ACountPastTheLengthIsBoundedByIt) {
    struct Case {
        const char* what;
        bool write;
        int64_t reported;
        DWORD length;
        int32_t result;
    };
    const Case cases[] = {
        {"read of 16 reported as 64", false, 64, 16, 16},
        {"write of 16 reported as 64", true, 64, 16, 16},
        {"read reported as 2^31", false, 0x80000000LL, 16, 16},
        {"read reported as 0xFFFFFFFF", false, 0xFFFFFFFFLL, 16, 16},
        {"write reported as 0xFFFFFFFF", true, 0xFFFFFFFFLL, 16, 16},
        {"length past 2^31, count too", false, 0x90000000LL, 0x90000000u, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvsim::ScriptPipe(path_, 1, qvsim::Outcome::CompletesOnWait(0, c.reported));
        qvsim::ClearTrace();
        uint8_t buffer[16] = {};
        const int32_t result = c.write ? lib().WriteData(0, 1, buffer, c.length, 1000)
                                       : lib().ReadData(0, 1, buffer, c.length, 1000);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(Calls("DeviceIoControl").empty()) << "a successful transfer was reset";
    }
}

// Windows fails a transfer whose buffer is null, or lies where nothing is
// ever mapped, before it reaches the driver: nothing is read from the pipe
// and nothing written to it.
// A null buffer is the caller's mistake: it fails before anything is
// opened, so nothing reaches the driver and the pipe keeps its bytes. An
// address in the first 64 KiB is no buffer either, but only the system can
// tell: the transfer is issued, fails at once and is reset like any other.
TEST_F(Transfers, ABufferThatIsNoBufferFailsAtOnce) {
    struct Case {
        const char* what;
        bool write;
        void* buffer;
        std::vector<std::string> onPipe;  // what reaches the pipe handle
    };
    const Case cases[] = {
        {"read into null", false, nullptr, {}},
        {"write from null", true, nullptr, {}},
        {"read into the first 64 KiB", false, reinterpret_cast<void*>(0x1000), {"ReadFile", "reset", "CloseHandle"}},
        {"write from the first 64 KiB", true, reinterpret_cast<void*>(0x1000), {"WriteFile", "reset", "CloseHandle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A reset that fails keeps the queue, so that what the transfer did to it shows.
        qvsim::ScriptControl(path_, IOCTL_PIPE_RESET, qvsim::Outcome::Fails(ERROR_GEN_FAILURE));
        qvsim::PutPipeData(path_, 1, std::vector<uint8_t>(10, 0x42));
        qvsim::ClearTrace();
        const int32_t result = c.write ? lib().WriteData(0, 1, c.buffer, 64, 1000)
                                       : lib().ReadData(0, 1, c.buffer, 64, 1000);
        EXPECT_EQ(result, -1);
        if (c.onPipe.empty()) {
            EXPECT_EQ(qvsim::Trace().size(), 0u) << "a null buffer opened the pipe";
        } else {
            EXPECT_EQ(OnPipeHandle(), c.onPipe);
        }
        EXPECT_EQ(qvsim::PipeData(path_, 1), std::vector<uint8_t>(10, 0x42));
        char drain[16];
        ASSERT_EQ(lib().ReadData(0, 1, drain, sizeof drain, 1000), 10);
        if (c.onPipe.empty()) {  // the unused reset script: spend it
            char byte;
            ASSERT_EQ(lib().ReadData(0, 1, &byte, 1, 0), -1);
        }
    }
}

// A transfer of length 0 may pass a null buffer (quelvix.h). It is no
// mistake, so the library issues it: a request of 0 bytes, which the system
// lets through to the driver since it names no memory. It succeeds with 0,
// without a reset, and the bytes waiting in the pipe stay there.
TEST_F(Transfers, ATransferOfLengthZeroMayPassNull) {
    qvsim::PutPipeData(path_, 1, {1, 2, 3});
    EXPECT_EQ(lib().WriteData(0, 1, nullptr, 0, 1000), 0);
    EXPECT_EQ(lib().ReadData(0, 1, nullptr, 0, 1000), 0);
    const auto writes = Calls("WriteFile");
    const auto reads = Calls("ReadFile");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].size, 0u);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].size, 0u);
    EXPECT_TRUE(Calls("DeviceIoControl").empty()) << "a transfer of length 0 was reset";
    EXPECT_EQ(qvsim::PipeData(path_, 1), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(Transfers, TheDeviceLoopsWritesBackToReads) {
    const char data[] = "hello, pipe";
    EXPECT_EQ(lib().WriteData(0, 5, data, sizeof data, 1000), (int32_t)sizeof data);
    char back[64] = {};
    EXPECT_EQ(lib().ReadData(0, 5, back, sizeof back, 1000), (int32_t)sizeof data);
    EXPECT_STREQ(back, data);
    // Two transfers, two opens and two closes of the pipe.
    EXPECT_EQ(Calls("CreateFileA").size(), 2u);
    EXPECT_EQ(Calls("CloseHandle").size(), 4u);  // two events, two pipe handles
}

TEST_F(Transfers, TimeoutsZeroAndInfinite) {
    struct Case {
        const char* what;
        qvsim::Outcome outcome;
        DWORD timeoutMs;
        int32_t result;
        bool cancelled;
    };
    const Case cases[] = {
        {"0: still under way: cancelled and reset", qvsim::Outcome::PendsUntilCancel(), 0, -1, true},
        {"0: done when the wait begins: its count", qvsim::Outcome::CompletesOnWait(0, 4), 0, 4, false},
        {"0: done with an error when the wait begins", qvsim::Outcome::CompletesOnWait(ERROR_GEN_FAILURE), 0, -1,
         false},
        {"0: done at once: no wait", qvsim::Outcome::Completes(4), 0, 4, false},
        {"INFINITE: waits for a late completion", qvsim::Outcome::CompletesAfter(20, 0, 4), NO_LIMIT, 4, false},
        {"INFINITE: waits for a late error", qvsim::Outcome::CompletesAfter(20, ERROR_GEN_FAILURE), NO_LIMIT, -1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvsim::ScriptPipe(path_, 1, c.outcome);
        qvsim::ClearTrace();
        char buffer[8];
        EXPECT_EQ(lib().ReadData(0, 1, buffer, sizeof buffer, c.timeoutMs), c.result);
        EXPECT_EQ(Calls("CancelIo").size(), c.cancelled ? 1u : 0u);
        for (const auto& wait : Calls("WaitForSingleObject")) {
            if (wait.handle != Calls("CreateEventA")[0].handle) continue;  // the transfer's, not the reset's
            EXPECT_EQ(wait.size, c.timeoutMs);
        }
        const bool reset = !Calls("DeviceIoControl").empty();
        EXPECT_EQ(reset, c.result == -1);
    }
}

TEST_F(Transfers, ARequestEndingAfterItsCancelIsOverBeforeTheExportReturns) {
    // The read is cancelled at its time-out, and the driver still fills the
    // buffer a little after CancelIo has returned.
    qvsim::ScriptPipe(path_, 1, qvsim::Outcome::EndsAfterCancel(30, {0xA1, 0xA2, 0xA3}));
    uint8_t buffer[8] = {};
    EXPECT_EQ(lib().ReadData(0, 1, buffer, sizeof buffer, 5), -1);
    // At return the request has ended: the late bytes are already in place,
    // nothing is in flight that could write them later, and nothing it used
    // was closed under it.
    const qvsim::Counts counts = qvsim::GetCounts();
    EXPECT_EQ(counts.inFlight, 0);
    EXPECT_EQ(counts.openEvents, 0);
    EXPECT_EQ(counts.openFiles, 0);
    EXPECT_EQ(qvsim::Violations(), std::vector<std::string>{});
    const uint8_t late[8] = {0xA1, 0xA2, 0xA3};
    EXPECT_EQ(memcmp(buffer, late, sizeof late), 0);
    EXPECT_EQ(OnPipeHandle(), (std::vector<std::string>{"ReadFile", "CancelIo", "reset", "CloseHandle"}));
}

// Three ways another thread's stray call on a reused handle value can make
// a wait of a read end while the read is still under way: its event set
// before the wait, or just after the time-out (so that the wait for the
// cancelled read's end returns at once), or closed. Each time the read is
// cancelled, and the export returns only once it has ended (40 ms after its
// cancel, filling the buffer then), which only the record's status tells:
// nothing of the call is in use after the return.
TEST_F(Transfers, AWaitThatEndsBeforeItsReadIsNotTheReadsEnd) {
    struct Case {
        const char* what;
        qvsim::Outcome outcome;
        DWORD timeoutMs;
    };
    const Case cases[] = {
        {"event signalled before the wait", qvsim::Outcome::SignalsEarly(40, {0xB1, 0xB2}), NO_LIMIT},
        {"event signalled just after the time-out", qvsim::Outcome::SignalsAtCancel(40, {0xB1, 0xB2}), 0},
        {"event closed under the wait", qvsim::Outcome::LosesEvent(40, {0xB1, 0xB2}), NO_LIMIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvsim::ScriptPipe(path_, 1, c.outcome);
        qvsim::ClearTrace();
        uint8_t buffer[4] = {};
        EXPECT_EQ(lib().ReadData(0, 1, buffer, sizeof buffer, c.timeoutMs), -1);
        const qvsim::Counts counts = qvsim::GetCounts();
        EXPECT_EQ(counts.inFlight, 0) << "the read outlived its call";
        EXPECT_EQ(counts.openFiles, 0);
        EXPECT_EQ(qvsim::Violations(), std::vector<std::string>{});
        const uint8_t late[4] = {0xB1, 0xB2};
        EXPECT_EQ(memcmp(buffer, late, sizeof late), 0) << "the late bytes arrived after the return";
        EXPECT_EQ(OnPipeHandle(), (std::vector<std::string>{"ReadFile", "CancelIo", "reset", "CloseHandle"}));
    }
}

TEST_F(Transfers, AWriteEndingAfterItsCancelStillReportsFailure) {
    qvsim::ScriptPipe(path_, 1, qvsim::Outcome::EndsAfterCancel(10));
    EXPECT_EQ(lib().WriteData(0, 1, "late", 4, 0), -1);
    EXPECT_EQ(qvsim::GetCounts().inFlight, 0);
}

TEST_F(Transfers, AnEventThatCannotBeCreatedFailsWithoutIssuing) {
    // Find the transfer's CreateEventA among the platform calls of a read.
    qvsim::PutPipeData(path_, 1, {1});
    qvsim::FailNthCall(0);
    uint8_t byte;
    ASSERT_EQ(lib().ReadData(0, 1, &byte, 1, 1000), 1);
    const std::vector<std::string> lines = qvsim::TraceLines();
    ASSERT_EQ((size_t)qvsim::CallCount(), lines.size());  // each call traced once
    const int createEvent = (int)(std::find(lines.begin(), lines.end(), "CreateEventA") - lines.begin()) + 1;

    // Nothing reached the driver, so nothing is reset: the bytes waiting in
    // the pipe stay there.
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "write" : "read");
        qvsim::PutPipeData(path_, 1, std::vector<uint8_t>(8, 2));
        const std::vector<uint8_t> waiting = qvsim::PipeData(path_, 1);
        qvsim::ClearTrace();
        qvsim::FailNthCall(createEvent);
        const int32_t result = write ? lib().WriteData(0, 1, "z", 1, 1000) : lib().ReadData(0, 1, &byte, 1, 1000);
        EXPECT_TRUE(qvsim::InjectedFailureHappened());
        qvsim::FailNthCall(0);
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(Calls("ReadFile").empty());
        EXPECT_TRUE(Calls("WriteFile").empty());
        EXPECT_TRUE(Calls("DeviceIoControl").empty()) << "a transfer never issued was reset";
        EXPECT_EQ(qvsim::PipeData(path_, 1), waiting);
        EXPECT_EQ(Calls("CloseHandle").size(), Calls("CreateFileA").size() + Calls("CreateEventA").size() - 1);
    }
}

}  // namespace
}  // namespace scenario
