// The simulator as the oracle: what the system checks before a request
// reaches the driver (access and share modes, offsets), how its waits end,
// and a reset while requests are in flight or completions due.
#include <string.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/host/core_fixture.h"

namespace {

const std::string kPath = "\\\\?\\usb#vid_04b4&pid_1004#sim#{77f49320}";
const std::string kPipe = kPath + "\\PIPE01";

class Simulator : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        qvsim::Plug(kPath);
    }
    static HANDLE Open(const std::string& name, DWORD access, DWORD share) {
        return CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }
    // One request issued on `handle`, then cancelled if still under way;
    // gives its error at issue (0 for a request that went ahead).
    static DWORD Issue(HANDLE handle, bool write, DWORD offset = 0) {
        OVERLAPPED record;
        memset(&record, 0, sizeof record);
        record.Offset = offset;
        record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        char buffer[4] = "abc";
        DWORD count = 0;
        const BOOL done = write ? WriteFile(handle, buffer, sizeof buffer, &count, &record)
                                : ReadFile(handle, buffer, sizeof buffer, &count, &record);
        const DWORD error = done ? 0 : GetLastError();
        if (error == ERROR_IO_PENDING) {
            CancelIo(handle);
            GetOverlappedResult(handle, &record, &count, TRUE);
        }
        CloseHandle(record.hEvent);
        return error == ERROR_IO_PENDING ? 0 : error;
    }
};

TEST_F(Simulator, ATransferNeedsTheAccessItsHandleWasOpenedFor) {
    struct Case {
        const char* what;
        DWORD access;
        DWORD readError, writeError;
    };
    const Case cases[] = {
        {"read and write", GENERIC_READ | GENERIC_WRITE, 0, 0},
        {"read only", GENERIC_READ, 0, ERROR_ACCESS_DENIED},
        {"write only", GENERIC_WRITE, ERROR_ACCESS_DENIED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE pipe = Open(kPipe, c.access, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
        const size_t waiting = qvsim::PipeData(kPath, 1).size();
        EXPECT_EQ(Issue(pipe, true), c.writeError);
        EXPECT_EQ(qvsim::PipeData(kPath, 1).size(), waiting + (c.writeError == 0 ? 4 : 0));
        EXPECT_EQ(Issue(pipe, false), c.readError);
        CloseHandle(pipe);
    }
}

// A device that another program holds without sharing does not open: the
// library's open asks for reading and writing, shared both ways.
TEST_F(Simulator, AnOpenThatTheShareModesDoNotAllowFails) {
    struct Case {
        const char* what;
        DWORD access, share;
        bool listed;
    };
    const Case cases[] = {
        {"held without sharing", GENERIC_READ, 0, false},
        {"held for reading, shared for reading only", GENERIC_READ, FILE_SHARE_READ, false},
        {"held for writing, shared both ways", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"held for reading, shared both ways", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreLoadState();
        HANDLE other = Open(kPath, c.access, c.share);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Init().result, c.listed ? 0 : -1);
        CloseHandle(other);
        EXPECT_EQ(Init().result, 0);
    }
    // Only the same name conflicts: a pipe under the path is another name.
    RestoreLoadState();
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    HANDLE pipe = Open(kPipe, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    uint8_t answer = 0;
    EXPECT_EQ(Multi_Vender_Read(0, &answer), 0);
    EXPECT_EQ(Multi_WriteData(0, 1, "x", 1, 1000), -1);
    CloseHandle(pipe);
}

TEST_F(Simulator, ATransferAtANonzeroOffsetIsAViolation) {
    HANDLE pipe = Open(kPipe, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Issue(pipe, true, 0), 0u);
    EXPECT_EQ(qvsim::Violations(), std::vector<std::string>{});
    EXPECT_EQ(Issue(pipe, true, 512), 0u);
    EXPECT_EQ(qvsim::Violations(), std::vector<std::string>{"WriteFile issued at a nonzero OVERLAPPED offset"});
    CloseHandle(pipe);
    qvsim::Reset();
}

// Every call of sim.h that names a device by its path (Plug and Known aside).
struct PathCall {
    const char* name;
    std::function<void(const std::string&)> call;
};
const PathCall kPathCalls[] = {
    {"PutPipeData", [](const std::string& p) { qvsim::PutPipeData(p, 1, {1, 2}); }},
    {"PipeData", [](const std::string& p) { EXPECT_EQ(qvsim::PipeData(p, 1), std::vector<uint8_t>{}); }},
    {"ScriptPipe", [](const std::string& p) { qvsim::ScriptPipe(p, 1, qvsim::Outcome::Completes(0, {9})); }},
    {"ScriptControl", [](const std::string& p) { qvsim::ScriptControl(p, qvsim::IOCTL_VENDOR_IN, qvsim::Outcome::Fails(ERROR_GEN_FAILURE)); }},
    {"RefuseOpens", [](const std::string& p) { qvsim::RefuseOpens(p, ERROR_ACCESS_DENIED); }},
    {"SetReadAnswer", [](const std::string& p) { qvsim::SetReadAnswer(p, 0x11); }},
    {"Unplug", [](const std::string& p) { qvsim::Unplug(p); }},
};

// The data, script or refusal for a path no device was plugged at would go
// where the library never looks: each call records a violation that names
// it, and nothing of it reaches a device plugged there later. A pipe's name
// under a plugged path is no path either.
TEST_F(Simulator, ACallOnAPathNeverPluggedChangesNothingAndIsAViolation) {
    const std::string never = "\\\\?\\usb#vid_04b4&pid_1004#never#{77f49320}";
    const std::string under = kPath + "\\PIPE02";
    const auto& calls = kPathCalls;
    for (const std::string& path : {never, under}) {
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(c.name) + " on " + path);
            EXPECT_FALSE(qvsim::Known(path));
            c.call(path);
            EXPECT_EQ(qvsim::Violations(), std::vector<std::string>{std::string(c.name) +
                                                                  " names a path no device was plugged at: \"" +
                                                                  path + "\""});
            qvsim::Reset();
            qvsim::Plug(kPath);
        }
    }

    // Plugged later, the device has none of it: it opens, answers 0x5A,
    // and its pipe 1 is empty and unscripted.
    for (const auto& c : calls) c.call(never);
    EXPECT_EQ(qvsim::Violations().size(), 7u);
    qvsim::Plug(never);
    EXPECT_TRUE(qvsim::Known(never));
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0, 1}));
    uint8_t answer = 0;
    EXPECT_EQ(Multi_Vender_Read(1, &answer), 0);
    EXPECT_EQ(answer, 0x5A);
    char buffer[4];
    EXPECT_EQ(Multi_ReadData(1, 1, buffer, sizeof buffer, 0), -1);
    qvsim::Unplug(never);
    EXPECT_TRUE(qvsim::Known(never)) << "an unplugged path stays known";
    EXPECT_EQ(qvsim::Violations().size(), 7u);
    qvsim::Reset();
}

// A path that holds a NUL byte names no device, not even the plugged one
// that the bytes before the NUL spell: each call refuses it with a
// violation that shows the NUL, and nothing of it reaches that device.
TEST_F(Simulator, APathThatHoldsANulNamesNoDevice) {
    const std::string nul = kPath + std::string(1, '\0') + "x";
    const auto violation = [&](const std::string& call) {
        return call + " names a path that holds a NUL byte: \"" + kPath + "\\0x\"";
    };
    qvsim::Plug(nul);
    EXPECT_FALSE(qvsim::Known(nul));
    EXPECT_EQ(qvsim::Violations(), std::vector<std::string>{violation("Plug")});
    for (const auto& c : kPathCalls) {
        SCOPED_TRACE(c.name);
        qvsim::Reset();
        qvsim::Plug(kPath);
        c.call(nul);
        EXPECT_EQ(qvsim::Violations(), std::vector<std::string>{violation(c.name)});
    }

    // All of them at once: the device at kPath is listed once, present and
    // open to all, answers 0x5A, and its pipe 1 is empty and unscripted.
    qvsim::Reset();
    qvsim::Plug(kPath);
    qvsim::Plug(nul);
    for (const auto& c : kPathCalls) c.call(nul);
    EXPECT_EQ(qvsim::Violations().size(), 8u);
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    uint8_t answer = 0;
    EXPECT_EQ(Multi_Vender_Read(0, &answer), 0);
    EXPECT_EQ(answer, 0x5A);
    EXPECT_EQ(qvsim::PipeData(kPath, 1), std::vector<uint8_t>{});
    char buffer[4];
    EXPECT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, 0), -1);
    qvsim::Reset();
}

// A read cancelled at its time-out leaves its scheduled completion behind;
// a reset drops it while the driver thread waits for it, and the thread
// must not look at what the reset freed when it wakes for the next one
// (AddressSanitizer shows it).
TEST_F(Simulator, AResetWhileACompletionIsDueLeavesTheDriverThreadSound) {
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    qvsim::ScriptPipe(kPath, 1, qvsim::Outcome::CompletesAfter(200));
    char buffer[8];
    EXPECT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, 20), -1);
    qvsim::Reset();

    qvsim::Plug(kPath);
    qvsim::ScriptPipe(kPath, 1, qvsim::Outcome::CompletesAfter(1, 0, 3));
    EXPECT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, INFINITE), 3);
}

// One read on an empty pipe, which stays pending until it is cancelled.
struct PendingRead {
    explicit PendingRead(HANDLE pipe, bool withEvent = true) : pipe(pipe) {
        memset(&record, 0, sizeof record);
        if (withEvent) record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        EXPECT_FALSE(ReadFile(pipe, buffer, sizeof buffer, &count, &record));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    ~PendingRead() {
        if (record.hEvent != nullptr) CloseHandle(record.hEvent);
    }
    HANDLE pipe;
    OVERLAPPED record;
    char buffer[8];
    DWORD count = 0;
};

// The waiting GetOverlappedResult waits on the event, not for the request's
// end: once a stray SetEvent has set it, the call returns at once and
// reports the record that is still pending as a success. Only the record's
// status tells; the non-waiting call reads it.
TEST_F(Simulator, AWaitingResultEndsWithTheEventNotWithTheRequest) {
    HANDLE pipe = Open(kPipe, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    {
        PendingRead read(pipe);
        SetEvent(read.record.hEvent);
        DWORD count = 77;
        EXPECT_TRUE(GetOverlappedResult(pipe, &read.record, &count, TRUE));
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(HasOverlappedIoCompleted(&read.record));
        EXPECT_FALSE(GetOverlappedResult(pipe, &read.record, &count, FALSE));
        EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

        CancelIo(pipe);
        EXPECT_TRUE(HasOverlappedIoCompleted(&read.record));
        EXPECT_FALSE(GetOverlappedResult(pipe, &read.record, &count, TRUE));
        EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    }
    CloseHandle(pipe);
}

// A record without an event is waited for on its file handle, which its
// request's end sets; issuing a request clears it.
TEST_F(Simulator, AWaitingResultWithoutAnEventWaitsOnTheFileHandle) {
    HANDLE pipe = Open(kPipe, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    qvsim::ScriptPipe(kPath, 1, qvsim::Outcome::CompletesAfter(20, 0, 3));
    {
        PendingRead read(pipe, false);
        EXPECT_EQ(WaitForSingleObject(pipe, 0), WAIT_TIMEOUT);
        DWORD count = 0;
        EXPECT_TRUE(GetOverlappedResult(pipe, &read.record, &count, TRUE));
        EXPECT_TRUE(HasOverlappedIoCompleted(&read.record));
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(WaitForSingleObject(pipe, 0), WAIT_OBJECT_0);
    }
    CloseHandle(pipe);
}

// GetOverlappedResult only reads the record (and waits on its event), which
// the system never fails: an armed failure passes it by.
TEST_F(Simulator, GetOverlappedResultIsNeverFailedOnPurpose) {
    HANDLE pipe = Open(kPipe, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    {
        PendingRead read(pipe);
        DWORD count = 0;
        qvsim::FailNthCall(1);
        EXPECT_FALSE(GetOverlappedResult(pipe, &read.record, &count, FALSE));
        EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE) << "a pending record's read failed otherwise";
        CancelIo(pipe);
        qvsim::FailNthCall(1);
        EXPECT_FALSE(GetOverlappedResult(pipe, &read.record, &count, TRUE));
        EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED) << "an ended record's read failed otherwise";
        EXPECT_FALSE(qvsim::InjectedFailureHappened());
        qvsim::FailNthCall(0);
    }
    CloseHandle(pipe);
}

// A request's error is carried in a failure status: not even error 259,
// STATUS_PENDING's own value, reads as a request still under way.
TEST_F(Simulator, NoErrorReadsAsPending) {
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    qvsim::ScriptPipe(kPath, 1, qvsim::Outcome::CompletesOnWait(ERROR_NO_MORE_ITEMS));
    char buffer[8];
    EXPECT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, INFINITE), -1);
    EXPECT_TRUE(Calls("CancelIo").empty()) << "an ended read was taken for one under way";
}

// A surprise removal ends the requests in flight on its device only, with
// its error, and every later request on a handle opened before it fails at
// once with that same error; the other device's read goes on until its
// data comes.
TEST_F(Simulator, AnUnplugEndsItsOwnDevicesRequestsAndKeepsItsErrorForLaterOnes) {
    const std::string other = "\\\\?\\usb#vid_04b4&pid_1004#sim2#{77f49320}";
    qvsim::Plug(other);
    HANDLE mine = Open(kPipe, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    HANDLE theirs = Open(other + "\\PIPE01", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    ASSERT_NE(theirs, INVALID_HANDLE_VALUE);
    OVERLAPPED records[2];
    memset(records, 0, sizeof records);
    char buffers[2][4];
    DWORD count = 0;
    for (int k = 0; k < 2; ++k) {
        records[k].hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_FALSE(ReadFile(k == 0 ? mine : theirs, buffers[k], sizeof buffers[k], &count, &records[k]));
        ASSERT_EQ(GetLastError(), (DWORD)ERROR_IO_PENDING);
    }
    qvsim::Unplug(kPath, ERROR_GEN_FAILURE);

    EXPECT_FALSE(GetOverlappedResult(mine, &records[0], &count, TRUE));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_GEN_FAILURE);
    EXPECT_EQ(records[1].Internal, (ULONG_PTR)STATUS_PENDING) << "the other device's read was ended";
    EXPECT_EQ(qvsim::GetCounts().inFlight, 1);
    EXPECT_EQ(Issue(mine, true), (DWORD)ERROR_GEN_FAILURE);
    EXPECT_EQ(Issue(mine, false), (DWORD)ERROR_GEN_FAILURE);

    qvsim::PutPipeData(other, 1, {7});
    EXPECT_TRUE(GetOverlappedResult(theirs, &records[1], &count, TRUE));
    EXPECT_EQ(count, 1u);
    for (OVERLAPPED& record : records) CloseHandle(record.hEvent);
    CloseHandle(mine);
    CloseHandle(theirs);
}

// A reset ends the requests in flight as cancelled and wakes their
// waiters: a read blocked without limit returns (-1), it does not hang.
TEST_F(Simulator, AResetEndsRequestsInFlightAndWakesTheirWaiters) {
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    int32_t result = 0;
    char buffer[8] = {};
    std::thread reader([&] { result = Multi_ReadData(0, 1, buffer, sizeof buffer, INFINITE); });
    while (qvsim::GetCounts().inFlight == 0) std::this_thread::yield();
    qvsim::Reset();
    reader.join();
    EXPECT_EQ(result, -1);
    const char untouched[8] = {};
    EXPECT_EQ(memcmp(buffer, untouched, sizeof buffer), 0) << "a cancelled read delivered data";
    qvsim::Reset();  // what the woken call opened after the reset is not this test's
}

// A reset while a flush's drain read is under way ends that read, and the
// library then frees the drain buffer it allocated before the reset: the
// simulator still releases it (LeakSanitizer shows it if not), and the
// counts the reset started afresh do not count it.
TEST_F(Simulator, ABlockAllocatedBeforeAResetIsReleasedAfterIt) {
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    qvsim::ScriptControl(kPath, qvsim::IOCTL_VENDOR_IN, qvsim::Outcome::Completes(2, {0x40, 0x9C}));  // 40000 waiting
    qvsim::ScriptPipe(kPath, 1, qvsim::Outcome::PendsUntilCancel());
    int32_t result = 0;
    std::thread flusher([&] { result = Multi_Vender_FlushBuffer(0, 1); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    qvsim::Counts before = qvsim::GetCounts();
    while ((before.inFlight != 1 || before.liveBytes != 40000) && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
        before = qvsim::GetCounts();
    }
    EXPECT_EQ(before.liveBytes, 40000) << "the drain read never got under way";
    qvsim::Reset();
    flusher.join();
    EXPECT_EQ(result, -1);
    const qvsim::Counts after = qvsim::GetCounts();
    EXPECT_EQ(after.allocations, 0);
    EXPECT_EQ(after.releases, 0);
    EXPECT_EQ(after.liveBytes, 0);
    qvsim::Reset();
}

}  // namespace
