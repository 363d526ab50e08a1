// The device I/O internals: TimedRequest row by row, ResetPipe, pipe names,
// OpenPipe's joined path, and the layouts the driver reads.
#include <limits.h>
#include <stddef.h>

#include "io/driver_interface.h"
#include "io/held_handles.h"
#include "io/timed_request.h"
#include "tests/host/core_fixture.h"

using quelvix::RequestKind;
using quelvix::RequestOperation;
using quelvix::RequestOutcome;

// The offsets are the contract with the driver. With buffer at 8 and request at 12, buffer has
// four bytes, so the block only fits a build with 32-bit pointers.
static_assert(offsetof(quelvix::VendorRequest, param) == 0, "block layout");
static_assert(offsetof(quelvix::VendorRequest, length) == 4, "block layout");
static_assert(offsetof(quelvix::VendorRequest, buffer) == 8, "block layout");
static_assert(offsetof(quelvix::VendorRequest, request) == 12, "block layout");
// A 16-bit value lands on offset 3 only in a packed struct; natural alignment would move it to 4
// and shift value8 as well.
static_assert(offsetof(quelvix::VendorPayload, value16) == 3, "value16 at the odd offset 3");
static_assert(offsetof(quelvix::VendorPayload, value8) == 5, "value8 last");
static_assert(sizeof(quelvix::PipeName::text) == 20, "pipe-name buffer");
// With fewer slots than table entries, a listed device could be refused only because the held
// table is full.
static_assert(quelvix::OPEN_HANDLE_SLOTS >= quelvix::DEVICE_SLOTS, "a slot for every table entry at least");

namespace {

const std::string kPath = "\\\\?\\usb#vid_04b4&pid_1004#timed#{77f49320}";

// Lists one device as id 0 and opens its pipe 1 directly, so that a test can pass the handle to
// the internals without going through an export. The trace is cleared last, which leaves in it
// only the calls that the test itself causes.
class Request : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        qvsim::Plug(kPath);
        ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
        pipe_ = quelvix::OpenPipe(0, "PIPE01");
        ASSERT_NE(pipe_, INVALID_HANDLE_VALUE);
        qvsim::ClearTrace();
    }
    void TearDown() override {
        CloseHandle(pipe_);
        CoreTest::TearDown();
    }
    // Keeps the order of the trace, so comparing the result with a list checks the sequence of
    // calls as well as which calls were made.
    static std::vector<std::string> Functions() {
        std::vector<std::string> names;
        for (const qvsim::TraceEntry& entry : qvsim::Trace()) names.push_back(entry.function);
        return names;
    }
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

// Each row scripts one outcome for pipe 1, issues one request through TimedRequest and compares
// the error, the byte count and the exact sequence of platform calls. A change to the order of
// calls in TimedRequest therefore has to be made in these lists too.
TEST_F(Request, DecisionTable) {
    struct Row {
        const char* what;
        RequestKind kind;
        qvsim::Outcome outcome;
        DWORD timeoutMs;
        // Counted from 1 within the request: for a read, 1 is CreateEventA, 2 is ReadFile and 3 is
        // WaitForSingleObject. So 3 fails the wait of a pending read, and 1 stops the request
        // before it is issued.
        int failNth;  // the platform call that fails, 0 for none
        DWORD error;
        DWORD transferred;  // looked at only for success
        std::vector<std::string> calls;
    };
    // A request that ends at issue, with success or with an error, is neither waited for nor asked
    // for its result; only its event is closed.
    const std::vector<std::string> atOnce = {"CreateEventA", "ReadFile", "CloseHandle"};
    const std::vector<std::string> waited = {"CreateEventA", "ReadFile", "WaitForSingleObject", "GetOverlappedResult",
                                             "CloseHandle"};
    // CancelIo only asks for the end of the request. GetOverlappedResult then waits for it, and
    // the event is closed after that, because the system may still use the record, the event and
    // the buffer until the request has ended.
    const std::vector<std::string> cancelled = {"CreateEventA", "ReadFile", "WaitForSingleObject", "CancelIo",
                                                "GetOverlappedResult", "CloseHandle"};
    // The error of a cancelled row tells why it was cancelled, not how the request ended: a late
    // success with two bytes is still ERROR_TIMEOUT, and a failed wait gives ERROR_GEN_FAILURE.
    const Row rows[] = {
        {"TRUE at once", RequestKind::Read, qvsim::Outcome::Completes(5), 1000, 0, 0, 5, atOnce},
        {"write TRUE at once", RequestKind::Write, qvsim::Outcome::Completes(3), 1000, 0, 0, 3,
         {"CreateEventA", "WriteFile", "CloseHandle"}},
        {"FALSE, not pending", RequestKind::Read, qvsim::Outcome::Fails(ERROR_DEVICE_NOT_CONNECTED), 1000, 0,
         ERROR_DEVICE_NOT_CONNECTED, 0, atOnce},
        {"pending, signalled, result TRUE", RequestKind::Read, qvsim::Outcome::CompletesOnWait(0, 7), 1000, 0, 0, 7,
         waited},
        {"pending, signalled, result FALSE", RequestKind::Read, qvsim::Outcome::CompletesOnWait(ERROR_GEN_FAILURE),
         1000, 0, ERROR_GEN_FAILURE, 0, waited},
        {"pending, time-out", RequestKind::Read, qvsim::Outcome::PendsUntilCancel(), 0, 0, ERROR_TIMEOUT, 0,
         cancelled},
        {"pending, time-out, late success still a time-out", RequestKind::Read,
         qvsim::Outcome::EndsAfterCancel(5, {1, 2}), 0, 0, ERROR_TIMEOUT, 0, cancelled},
        {"pending, wait fails", RequestKind::Read, qvsim::Outcome::PendsUntilCancel(), 1000, 3, ERROR_GEN_FAILURE, 0,
         cancelled},
        {"no event: not issued", RequestKind::Read, qvsim::Outcome::Completes(5), 1000, 1, ERROR_NOT_ENOUGH_MEMORY,
         0, {"CreateEventA"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        qvsim::ScriptPipe(kPath, 1, row.outcome);
        qvsim::ClearTrace();
        // Armed right before the request, so that the count starts at its CreateEventA.
        qvsim::FailNthCall(row.failNth);
        char buffer[16] = {};
        // A read fills in only the output side and a write only the input side; the other side
        // stays null with size 0.
        RequestOperation op = {row.kind, 0, nullptr, 0, nullptr, 0};
        if (row.kind == RequestKind::Read) {
            op.output = buffer;
            op.outputSize = sizeof buffer;
        } else {
            op.input = buffer;
            op.inputSize = sizeof buffer;
        }
        const RequestOutcome outcome = quelvix::TimedRequest(pipe_, op, row.timeoutMs);
        qvsim::FailNthCall(0);
        EXPECT_EQ(outcome.error, row.error);
        if (row.error == 0) EXPECT_EQ(outcome.transferred, row.transferred);
        EXPECT_EQ(Functions(), row.calls);
        for (const qvsim::TraceEntry& entry : qvsim::Trace()) {
            if (entry.function == "CancelIo") EXPECT_EQ(entry.handle, (uintptr_t)pipe_);
            // For a wait, the trace entry's size holds the time limit, which must be the caller's
            // own value.
            if (entry.function == "WaitForSingleObject") EXPECT_EQ(entry.size, row.timeoutMs);
            // Only the end of a cancelled request is waited for.
            if (entry.function == "GetOverlappedResult") EXPECT_EQ(entry.wait != FALSE, row.calls == cancelled);
        }
        // A request still in flight here could write into this row's buffer after the loop body
        // has ended.
        const qvsim::Counts counts = qvsim::GetCounts();
        EXPECT_EQ(counts.inFlight, 0);
        EXPECT_EQ(counts.openEvents, 0);
        if (row.failNth == 1) {  // the script was not used: drop it
            EXPECT_EQ(Calls("ReadFile").size(), 0u);
            char drain[16];
            op.output = drain;
            // This second read takes the outcome left in the script. Completes(5) ends at issue,
            // so the time-out of 0 never comes into play, and 5 bytes fit the 16 of drain.
            quelvix::TimedRequest(pipe_, op, 0);
        }
    }
}

// The outcome is scripted for the device's path and the control code, while the request is sent on
// a pipe handle. It completes at issue, so the trace shows no wait between the control call and
// the closing of the event.
TEST_F(Request, ControlRequestsGoToDeviceIoControlWithTheirBuffers) {
    qvsim::ScriptControl(kPath, quelvix::IOCTL_PIPE_RESET, qvsim::Outcome::Completes());
    const RequestOperation reset = {RequestKind::Control, quelvix::IOCTL_PIPE_RESET, nullptr, 0, nullptr, 0};
    EXPECT_EQ(quelvix::TimedRequest(pipe_, reset, 1000).error, 0u);
    EXPECT_EQ(qvsim::TraceLines(),
              (std::vector<std::string>{"CreateEventA", "DeviceIoControl 0x00220008", "CloseHandle"}));
}

// A failed reset is not reported: ResetPipe has no result, and the transfer
// it follows gives -1 as it would anyway, sends the reset once on its own
// pipe handle before closing it, and leaves nothing behind that a later
// transfer on the pipe would see.
TEST_F(Request, AResetThatFailsIsSentOnceAndNotReported) {
    // Pipe 2 keeps this apart from the fixture's open handle on pipe 1; the export opens and
    // closes a handle of its own.
    qvsim::ScriptPipe(kPath, 2, qvsim::Outcome::Fails(ERROR_GEN_FAILURE));
    qvsim::ScriptControl(kPath, quelvix::IOCTL_PIPE_RESET, qvsim::Outcome::Fails(ERROR_DEVICE_NOT_CONNECTED));
    uint8_t buffer[8];
    EXPECT_EQ(Multi_ReadData(0, 2, buffer, sizeof buffer, 1000), -1);
    const auto resets = Calls("DeviceIoControl");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].code, (DWORD)quelvix::IOCTL_PIPE_RESET);
    const auto opens = Calls("CreateFileA");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(resets[0].handle, opens[0].handle);
    // The pipe's handle is the last thing closed, which proves that the reset was sent while it
    // was still open.
    EXPECT_EQ(qvsim::Trace().back().function, "CloseHandle");
    EXPECT_EQ(qvsim::Trace().back().handle, opens[0].handle);

    qvsim::PutPipeData(kPath, 2, {1, 2, 3});
    qvsim::ClearTrace();
    // Three bytes are waiting and the buffer holds eight, so the read gives 3. A transfer that
    // succeeds sends no reset, hence no control call.
    EXPECT_EQ(Multi_ReadData(0, 2, buffer, sizeof buffer, 1000), 3);
    EXPECT_EQ(Calls("DeviceIoControl").size(), 0u);
}

// One real 1000 ms wait: a reset still under way after its time-out is
// cancelled and not followed by another.
TEST_F(Request, AResetThatTimesOutIsCancelledAndSentOnce) {
    qvsim::ScriptControl(kPath, quelvix::IOCTL_PIPE_RESET, qvsim::Outcome::PendsUntilCancel());
    // The caller passes no time-out; the 1000 ms looked for below is ResetPipe's own.
    quelvix::ResetPipe(pipe_);
    EXPECT_EQ(Calls("DeviceIoControl").size(), 1u);
    ASSERT_EQ(Calls("WaitForSingleObject").size(), 1u);
    EXPECT_EQ(Calls("WaitForSingleObject")[0].size, 1000u);
    EXPECT_EQ(Calls("CancelIo").size(), 1u);
}

// A read still under way at its time-out that, once cancelled, goes on and
// ends with an error of its own rather than ERROR_OPERATION_ABORTED, 50 ms
// after the cancel: the export gives -1 only once the request has ended,
// and the reset follows the cancel on the same pipe handle.
TEST_F(Request, ACancelledReadThatEndsWithAnErrorHasEndedWhenTheExportReturns) {
    // The factory gets only the delay, so the error is set on the outcome afterwards.
    qvsim::Outcome ending = qvsim::Outcome::EndsAfterCancel(50);
    ending.error = ERROR_GEN_FAILURE;
    qvsim::ScriptPipe(kPath, 1, ending);
    uint8_t buffer[8];
    // With a time-out of 0 the pending read is cancelled as soon as it is waited for. The buffer
    // is on this test's stack, so a read that outlived the call could write into a dead frame.
    EXPECT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(qvsim::GetCounts().inFlight, 0) << "returned before the cancelled read had ended";
    EXPECT_EQ(qvsim::Violations(), std::vector<std::string>{});

    const std::vector<qvsim::TraceEntry> trace = qvsim::Trace();
    // The trace's size stands for not found. The loop keeps the last match, so a cancel that came
    // after the reset would fail the order check too.
    size_t cancel = trace.size(), reset = trace.size();
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].function == "CancelIo") cancel = i;
        if (trace[i].function == "DeviceIoControl" && trace[i].code == quelvix::IOCTL_PIPE_RESET) reset = i;
    }
    ASSERT_LT(cancel, trace.size()) << "the read was never cancelled";
    ASSERT_LT(reset, trace.size()) << "no reset after the failed read";
    EXPECT_LT(cancel, reset);
    EXPECT_EQ(trace[reset].handle, trace[cancel].handle);
}

// Starts without a plugged device or an open pipe, unlike Request, because these tests plug paths
// of their own or need none.
class PipeHandles : public CoreTest {};

// Numbers below 10 get a zero in front of their decimal text, negative ones included: 7 gives
// PIPE07 and -10 gives PIPE0-10. From 10 on the digits follow as they are, without a limit of two.
TEST_F(PipeHandles, FormatPipeName) {
    const struct {
        int32_t pipe;
        const char* name;
    } cases[] = {
        {0, "PIPE00"},   {7, "PIPE07"},    {9, "PIPE09"},      {10, "PIPE10"},
        {99, "PIPE99"},  {100, "PIPE100"}, {123, "PIPE123"},   {-1, "PIPE0-1"},
        {-10, "PIPE0-10"}, {INT_MAX, "PIPE2147483647"}, {INT_MIN, "PIPE0-2147483648"},
    };
    for (const auto& c : cases) {
        const quelvix::PipeName name = quelvix::FormatPipeName(c.pipe);
        EXPECT_STREQ(name.text, c.name) << c.pipe;
        EXPECT_EQ(name.length, strlen(c.name)) << c.pipe;
    }
    // The longest name: PIPE0 is 5 characters and -2147483648 is 11. With the terminator that
    // takes 17 of the buffer's 20 bytes.
    EXPECT_EQ(strlen(quelvix::FormatPipeName(INT_MIN).text), 16u);
}

TEST_F(PipeHandles, OpenPipeOpensThePathABackslashAndTheNameAsGiven) {
    qvsim::Plug(kPath);
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    // The name is not checked or normalised: a backslash inside it stays, and an empty name leaves
    // the path ending in the separator.
    for (const char* name : {"PIPE03", "0", "any\\thing", ""}) {
        qvsim::ClearTrace();
        HANDLE handle = quelvix::OpenPipe(0, name);
        const auto opens = Calls("CreateFileA");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].path, kPath + "\\" + name);
        EXPECT_EQ(opens[0].flags, (DWORD)FILE_FLAG_OVERLAPPED);
        EXPECT_EQ((uintptr_t)handle, opens[0].handle);
        CloseHandle(handle);
    }
    // Only id 0 is listed. Ids 1 and -1 are refused by the lookup, before any platform call.
    qvsim::ClearTrace();
    EXPECT_EQ(quelvix::OpenPipe(1, "PIPE00"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(quelvix::OpenPipe(-1, "PIPE00"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(qvsim::Trace().size(), 0u);
}

TEST_F(PipeHandles, AJoinedPathLongerThan255CharactersIsNeverOpened) {
    // The separator counts as well: 244 + 1 + 11 is 256 and is refused, while 244 + 1 + 10 is 255
    // and opens. The longer path is refused outright rather than cut short, since a cut path would
    // name something else.
    const std::string path = "\\\\.\\" + std::string(240, 'p');  // 244 characters
    qvsim::Plug(path);
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    qvsim::ClearTrace();
    EXPECT_EQ(quelvix::OpenPipe(0, std::string(11, 'n').c_str()), INVALID_HANDLE_VALUE);  // 256
    EXPECT_EQ(qvsim::Trace().size(), 0u);
    HANDLE fits = quelvix::OpenPipe(0, std::string(10, 'n').c_str());  // 255
    ASSERT_NE(fits, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Calls("CreateFileA")[0].path, path + "\\" + std::string(10, 'n'));
    CloseHandle(fits);
}

}  // namespace
