// The four vendor requests: the blocks and payloads the driver receives,
// Read's answer, FlushBuffer's count and drain, and their failures.
#include <functional>

#include "tests/scenarios/scenario.h"

namespace scenario {
namespace {

using qvsim::IOCTL_PIPE_RESET;
using qvsim::IOCTL_VENDOR_IN;
using qvsim::IOCTL_VENDOR_OUT;

// Shared setup for these tests. Each library call passes id 1 and is expected to reach the device
// at path_, the second of the two plugged in, so a call that went to the first device would show.
class Vendor : public ScenarioTest {
  protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        PlugAndInit(2);
        path_ = DevicePath(1);
        // Setup makes platform calls of its own. Without this, checks such as "exactly one
        // CreateFileA" and lookups like opens[0] would see those calls too.
        qvsim::ClearTrace();
    }
    std::string path_;
};

// Each row is one export call with the block it must produce. The odd arguments show which bits
// survive: a value too wide for its field must be cut down, not rejected.
TEST_F(Vendor, BlocksAndPayloads) {
    struct Case {
        const char* what;
        std::function<int32_t(const Exports&)> call;
        DWORD code;
        uint32_t param, length, request;
        std::vector<uint8_t> payload;
        // Zero for the OUT requests, which carry their bytes in the payload. For the IN requests
        // it equals length, the size of the answer asked for.
        DWORD outputSize;
    };
    // In the six payload bytes, the first three are zero, then comes a 16-bit value low byte
    // first, then one byte. ScanOrPrint's 0x12345 is cut to 0x2345 and sent as 45 23, and its
    // 0x1FF ends as FF. E2prom's 0x1A0 travels in param instead, cut to 0xA0, whereas
    // FlushBuffer's -1 fills all 32 bits of param.
    const Case cases[] = {
        {"ScanOrPrint(0x1FF, 0x12345)", [](const Exports& l) { return l.ScanOrPrint(1, 0x1FF, 0x12345); },
         IOCTL_VENDOR_OUT, 0, 6, qvsim::VREQ_SCAN_OR_PRINT, {0x00, 0x00, 0x00, 0x45, 0x23, 0xFF}, 0},
        {"E2prom(0x5A, 0x1A0, 0xBEEF)", [](const Exports& l) { return l.E2prom(1, 0x5A, 0x1A0, 0xBEEF); },
         IOCTL_VENDOR_OUT, 0xA0, 6, qvsim::VREQ_E2PROM, {0x00, 0x00, 0x00, 0xEF, 0xBE, 0x5A}, 0},
        {"E2prom with all high bits set", [](const Exports& l) { return l.E2prom(1, 0xFFFFFF01, 0xFFFFFF02, 0xFFFF0304); },
         IOCTL_VENDOR_OUT, 0x02, 6, qvsim::VREQ_E2PROM, {0x00, 0x00, 0x00, 0x04, 0x03, 0x01}, 0},
        {"ScanOrPrint of zeros", [](const Exports& l) { return l.ScanOrPrint(1, 0, 0); }, IOCTL_VENDOR_OUT, 0, 6, qvsim::VREQ_SCAN_OR_PRINT,
         {0, 0, 0, 0, 0, 0}, 0},
        {"Read", [](const Exports& l) { uint8_t out; return l.VendorRead(1, &out); }, IOCTL_VENDOR_IN, 0, 1, qvsim::VREQ_READ, {}, 1},
        {"FlushBuffer(2)", [](const Exports& l) { return l.FlushBuffer(1, 2); }, IOCTL_VENDOR_IN, 2, 2, qvsim::VREQ_BUFFER_COUNT, {}, 2},
        {"FlushBuffer(-1)", [](const Exports& l) { return l.FlushBuffer(1, -1); }, IOCTL_VENDOR_IN, 0xFFFFFFFF, 2, qvsim::VREQ_BUFFER_COUNT,
         {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvsim::ClearTrace();
        // Counting from what is already recorded makes the check below mean one new block from
        // this call, whatever the list held before.
        const size_t before = qvsim::VendorBlocks().size();
        EXPECT_EQ(c.call(lib()), 0);
        const auto blocks = qvsim::VendorBlocks();
        ASSERT_EQ(blocks.size(), before + 1);
        const qvsim::VendorBlock& b = blocks.back();
        EXPECT_EQ(b.code, c.code);
        EXPECT_EQ(b.inputSize, 16u);
        EXPECT_EQ(b.param, c.param);
        EXPECT_EQ(b.length, c.length);
        EXPECT_EQ(b.request, c.request);
        // The value itself is not predictable, so it is checked for being set. What it refers to
        // is checked through payload or bufferIsOutput.
        EXPECT_NE(b.buffer, 0u);
        EXPECT_EQ(b.outputSize, c.outputSize);
        if (c.code == IOCTL_VENDOR_OUT) {
            EXPECT_EQ(b.payload, c.payload);
        } else {
            EXPECT_TRUE(b.bufferIsOutput) << "the block's buffer is the output buffer";
        }
        // One device handle on the path, closed after the request; no reset.
        const auto opens = Calls("CreateFileA");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].path, path_);
        EXPECT_EQ(opens[0].flags, 0x40000000u);
        const auto controls = Calls("DeviceIoControl");
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0].handle, opens[0].handle);
        // The last close is the one compared, because the request's event handle is closed before
        // the device handle.
        EXPECT_EQ(Calls("CloseHandle").back().handle, opens[0].handle);
        // A request may end without a wait, so no wait is demanded; where one happens, its timeout
        // must be 1000 ms.
        for (const auto& wait : Calls("WaitForSingleObject")) EXPECT_EQ(wait.size, 1000u);
    }
}

TEST_F(Vendor, ReadGivesTheDevicesAnswer) {
    qvsim::SetReadAnswer(path_, 0xC3);
    uint8_t out = 0;
    EXPECT_EQ(lib().VendorRead(1, &out), 0);
    EXPECT_EQ(out, 0xC3);
    // An answer that arrives while the caller waits lands in the same place.
    qvsim::ScriptControl(path_, IOCTL_VENDOR_IN, qvsim::Outcome::CompletesOnWait(0, 1, {0x3C}));
    EXPECT_EQ(lib().VendorRead(1, &out), 0);
    // out still held 0xC3 from the first read, so 0x3C proves that the second answer was written.
    EXPECT_EQ(out, 0x3C);
}

// The empty trace pins the order: the pointer must be checked before the first platform call,
// since a later check would leave at least an open behind.
TEST_F(Vendor, ReadIntoNullFailsBeforeAnythingIsOpened) {
    qvsim::ClearTrace();
    EXPECT_EQ(lib().VendorRead(1, nullptr), -1);
    EXPECT_EQ(qvsim::Trace().size(), 0u);
    EXPECT_TRUE(qvsim::VendorBlocks().empty());
}

// Four requests meet three failures each. A single DeviceIoControl rules out both a second attempt
// and a pipe reset, as either would add another call.
TEST_F(Vendor, FailedRequestsAreNotResetOrRetried) {
    struct Case {
        const char* what;
        DWORD code;
        std::function<int32_t(const Exports&)> call;
    };
    const Case cases[] = {
        {"ScanOrPrint", IOCTL_VENDOR_OUT, [](const Exports& l) { return l.ScanOrPrint(1, 1, 2); }},
        {"E2prom", IOCTL_VENDOR_OUT, [](const Exports& l) { return l.E2prom(1, 1, 2, 3); }},
        {"Read", IOCTL_VENDOR_IN, [](const Exports& l) { uint8_t o = 0x99; int32_t r = l.VendorRead(1, &o); EXPECT_EQ(o, 0x99); return r; }},
        {"FlushBuffer", IOCTL_VENDOR_IN, [](const Exports& l) { return l.FlushBuffer(1, 2); }},
    };
    // A failure that leaves no error code behind is a failure all the same.
    const qvsim::Outcome failures[] = {qvsim::Outcome::Fails(ERROR_GEN_FAILURE), qvsim::Outcome::Fails(0),
                                       qvsim::Outcome::CompletesOnWait(ERROR_DEVICE_NOT_CONNECTED)};
    for (const Case& c : cases) {
        for (const qvsim::Outcome& failure : failures) {
            SCOPED_TRACE(c.what);
            // The two waiting bytes give FlushBuffer something to drain, so a drain wrongly
            // started after the failed count would have data to take.
            qvsim::PutPipeData(path_, 2, {1, 2});
            qvsim::ScriptControl(path_, c.code, failure);
            qvsim::ClearTrace();
            EXPECT_EQ(c.call(lib()), -1);
            EXPECT_EQ(Calls("DeviceIoControl").size(), 1u);
            EXPECT_TRUE(Calls("ReadFile").empty());
            EXPECT_EQ(Calls("CreateFileA").size(), 1u);
            EXPECT_EQ(Calls("CloseHandle").back().handle, Calls("CreateFileA")[0].handle);
            uint8_t drain[2];
            // Takes out the bytes put in above so they do not carry over into the next round. The
            // calls made here are dropped by that round's ClearTrace.
            lib().ReadData(1, 2, drain, 2, 1000);
        }
    }
}

struct FlushCase {
    const char* what;
    // The device's reply to the count request: two bytes, low byte first, so {0x2C, 0x01} is
    // 0x012C, or 300.
    qvsim::Outcome answer;
    std::vector<uint8_t> waiting;  // bytes in PIPE02
    int32_t result;
    // The size passed to ReadFile, not the number of bytes that arrive. With a count of 300 and 10
    // bytes waiting, the read still asks for 300 and the flush succeeds.
    DWORD readLength;              // 0: no read at all
    bool drainWaits = false;       // the drain read pends and is waited for
};

void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.what; }

class Flush : public Vendor, public ::testing::WithParamInterface<FlushCase> {};

// FlushBuffer asks the device for a count, then reads up to that many bytes from the pipe and
// discards them. A count of zero must end it before the pipe is opened.
TEST_P(Flush, CountsThenDrains) {
    const FlushCase& c = GetParam();
    if (!c.waiting.empty()) qvsim::PutPipeData(path_, 2, c.waiting);
    if (c.drainWaits) qvsim::ScriptPipe(path_, 2, qvsim::Outcome::CompletesOnWait(0, 1));
    qvsim::ScriptControl(path_, IOCTL_VENDOR_IN, c.answer);
    EXPECT_EQ(lib().FlushBuffer(1, 2), c.result);

    const auto opens = Calls("CreateFileA");
    const auto reads = Calls("ReadFile");
    if (c.readLength == 0) {
        EXPECT_EQ(opens.size(), 1u) << "only the device handle";
        EXPECT_TRUE(reads.empty());
        return;
    }
    // The device handle is closed before the pipe is opened for the drain.
    const auto lines = qvsim::TraceLines();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].path, path_ + "\\PIPE02");
    // Calls() filters by function name and so loses the order between a close and an open. Walking
    // the whole trace shows that the device handle was closed first.
    bool deviceClosed = false;
    for (const auto& e : qvsim::Trace()) {
        if (e.function == "CloseHandle" && e.handle == opens[0].handle) deviceClosed = true;
        if (e.function == "CreateFileA" && e.handle == opens[1].handle) EXPECT_TRUE(deviceClosed);
    }
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].size, c.readLength);
    EXPECT_EQ(reads[0].handle, opens[1].handle);
    const auto waits = Calls("WaitForSingleObject");
    for (const auto& wait : waits) EXPECT_EQ(wait.size, 1000u);
    // Waits made before the pipe opens belong to the count request. In the "answer while waiting"
    // row the count is scripted to end during a wait, yet the drain must add none.
    size_t drainWaits = 0;
    bool pipeOpen = false;
    for (const auto& e : qvsim::Trace()) {
        if (e.function == "CreateFileA" && e.handle == opens[1].handle) pipeOpen = true;
        if (pipeOpen && e.function == "WaitForSingleObject") ++drainWaits;
    }
    EXPECT_EQ(drainWaits, c.drainWaits ? 1u : 0u);
    EXPECT_TRUE(Calls("CancelIo").empty());
    if (!c.drainWaits) EXPECT_TRUE(qvsim::PipeData(path_, 2).empty()) << "drained";
}

// The row with one byte filled expects 7, which holds only if the count's second byte is zero
// before the request is sent. 65535 is the largest count two bytes can express.
INSTANTIATE_TEST_SUITE_P(
    Vendor, Flush,
    ::testing::Values(
        FlushCase{"00 00: nothing to drain, no pipe opened", qvsim::Outcome::Completes(-1, {0x00, 0x00}), {}, 0, 0},
        FlushCase{"the device's own count", qvsim::Outcome::Completes(), std::vector<uint8_t>(5, 0xAB), 0, 5},
        FlushCase{"2C 01: up to 300, fewer arrive", qvsim::Outcome::Completes(-1, {0x2C, 0x01}),
                  std::vector<uint8_t>(10, 1), 0, 300},
        FlushCase{"FF FF: up to 65535", qvsim::Outcome::Completes(-1, {0xFF, 0xFF}), std::vector<uint8_t>(3, 2), 0,
                  65535},
        FlushCase{"only the first byte filled", qvsim::Outcome::Completes(1, {0x07}), std::vector<uint8_t>(7, 3), 0,
                  7},
        FlushCase{"answer while waiting", qvsim::Outcome::CompletesOnWait(0, 2, {0x02, 0x00}), {9, 9}, 0, 2},
        FlushCase{"2C 01: a drain that pends is waited for 1000 ms", qvsim::Outcome::Completes(-1, {0x2C, 0x01}), {},
                  0, 300, true}));

// Unlike a failed count, a failed drain is followed by a reset. It goes to the pipe handle the
// read used, so that handle must stay open until the reset has been sent.
TEST_F(Vendor, FlushWhoseDrainFailsIsResetAndFails) {
    qvsim::ScriptControl(path_, IOCTL_VENDOR_IN, qvsim::Outcome::Completes(-1, {0x04, 0x00}));
    qvsim::ScriptPipe(path_, 2, qvsim::Outcome::Fails(ERROR_GEN_FAILURE));
    EXPECT_EQ(lib().FlushBuffer(1, 2), -1);
    const auto controls = Calls("DeviceIoControl");
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].code, IOCTL_VENDOR_IN);
    EXPECT_EQ(controls[1].code, IOCTL_PIPE_RESET);
    EXPECT_EQ(controls[1].handle, Calls("ReadFile")[0].handle);
}

TEST_F(Vendor, FlushWhoseDrainOpenFailsFails) {
    qvsim::ScriptControl(path_, IOCTL_VENDOR_IN, qvsim::Outcome::Completes(-1, {0x04, 0x00}));
    // CreateFileA, CreateEventA, DeviceIoControl, two closes, the drain
    // buffer, then the open of the pipe.
    qvsim::FailNthCall(7);
    EXPECT_EQ(lib().FlushBuffer(1, 2), -1);
    // The failure is placed by counting calls, so a change in the library's call sequence moves
    // it. This confirms it struck at all, and the checks below confirm it struck the pipe's open.
    EXPECT_TRUE(qvsim::InjectedFailureHappened());
    const auto opens = Calls("CreateFileA");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].path, path_ + "\\PIPE02");
    // A failed open is still traced, with handle 0, which is why two opens are expected above.
    EXPECT_EQ(opens[1].handle, 0u);
    EXPECT_TRUE(Calls("ReadFile").empty());
    EXPECT_EQ(Calls("DeviceIoControl").size(), 1u);  // no reset without a handle
}

// The buffer is allocated before the pipe is opened, so this failure leaves one CreateFileA in the
// trace where the test above has two.
TEST_F(Vendor, FlushWhoseDrainBufferCannotBeAllocatedFails) {
    qvsim::ScriptControl(path_, IOCTL_VENDOR_IN, qvsim::Outcome::Completes(-1, {0x10, 0x00}));
    // CreateFileA, CreateEventA, DeviceIoControl, CloseHandle (event),
    // CloseHandle (device), then the drain buffer.
    qvsim::FailNthCall(6);
    EXPECT_EQ(lib().FlushBuffer(1, 2), -1);
    EXPECT_TRUE(qvsim::InjectedFailureHappened());
    EXPECT_EQ(Calls("DeviceIoControl").size(), 1u);
    EXPECT_EQ(Calls("CreateFileA").size(), 1u);
    EXPECT_TRUE(Calls("ReadFile").empty());
    EXPECT_EQ(qvsim::GetCounts().allocations, 2);  // the two probes of SetUp only
}

TEST_F(Vendor, AnEventThatCannotBeCreatedSendsNothing) {
    // CreateFileA, then the request's CreateEventA.
    qvsim::FailNthCall(2);
    uint8_t out = 0x42;
    EXPECT_EQ(lib().VendorRead(1, &out), -1);
    EXPECT_TRUE(qvsim::InjectedFailureHappened());
    // The caller's byte keeps its starting value, so a failed read must not clear or overwrite it.
    EXPECT_EQ(out, 0x42);
    EXPECT_TRUE(Calls("DeviceIoControl").empty());
    EXPECT_EQ(Calls("CreateEventA").size(), 1u);
    EXPECT_EQ(Calls("CloseHandle").size(), 1u);  // the device handle
    EXPECT_TRUE(qvsim::VendorBlocks().empty());
}

// One real 1000 ms wait: a count request that does not end in time.
TEST_F(Vendor, FlushWhoseCountTimesOutReadsNothing) {
    qvsim::PutPipeData(path_, 2, {1, 2, 3});
    // Even a late answer after the cancel does not start a drain.
    qvsim::ScriptControl(path_, IOCTL_VENDOR_IN, qvsim::Outcome::EndsAfterCancel(5, {0x03, 0x00}));
    EXPECT_EQ(lib().FlushBuffer(1, 2), -1);
    EXPECT_EQ(Calls("CancelIo").size(), 1u);
    EXPECT_TRUE(Calls("ReadFile").empty());
    EXPECT_EQ(Calls("CreateFileA").size(), 1u);
    EXPECT_EQ(Calls("DeviceIoControl").size(), 1u);  // no reset
    // The late answer gives a count of 3, matching the bytes waiting. Finding them all still in
    // the pipe shows that the count was ignored once the request had timed out.
    EXPECT_EQ(qvsim::PipeData(path_, 2), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace scenario
