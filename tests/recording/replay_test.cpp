// The replay's comparisons and the recorded endings it gives again, on
// recordings made in memory: each comparison reports what it names and
// nothing else, a request the recording lacks names the line it came
// after, the first difference is the one named, queues take their steps in
// the order of `t`, and requests that timed out or were still under way
// end at once at factor 0.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "quelvix.h"
#include "recording/events.h"
#include "recording/replay.h"
#include "sim/sim.h"
#include "sim/sim_functions.h"
#include "tests/host/library_state.h"

namespace {

const std::string kPath = "\\\\?\\usb#vid_1234&pid_5678#sn0001#{77f49320-16ef-11d2-ad51-006097b514dd}";
const std::string kFile = "station.qvrec";

// A recording of one device, its listing on line 2 and the steps after it
// on the lines that follow, with rising `t` unless a step names its own.
class Steps {
  public:
    Steps() {
        recording_.file = kFile;
        recording_.devices = {kPath};
        qvrec::Event list;
        list.kind = qvrec::Kind::List;
        list.cls = "{77F49320-16EF-11D2-AD51-006097B514DD}";
        list.paths = {kPath};
        Add(list);
    }

    Steps& Read(int64_t pipe, uint32_t length, std::vector<uint8_t> data, double t = -1) {
        qvrec::Event read = Request(qvrec::Kind::Read, t);
        read.pipe = pipe;
        read.length = length;
        read.count = (uint32_t)data.size();
        read.data = std::move(data);
        return Add(read);
    }
    Steps& Write(int64_t pipe, const std::string& bytes) {
        qvrec::Event write = Request(qvrec::Kind::Write, -1);
        write.pipe = pipe;
        write.length = write.count = (uint32_t)bytes.size();
        write.data.assign(bytes.begin(), bytes.end());
        return Add(write);
    }
    // An out block as Multi_Vender_E2prom (0x474) and ScanOrPrint (0x471) send it.
    Steps& VendorOut(uint32_t request, uint32_t param, uint32_t value8, uint32_t value16) {
        qvrec::Event vendor = Request(qvrec::Kind::Vendor, -1);
        vendor.request = request;
        vendor.param = param;
        vendor.length = 6;
        vendor.data = {0, 0, 0, (uint8_t)value16, (uint8_t)(value16 >> 8), (uint8_t)value8};
        return Add(vendor);
    }
    // The last step ends otherwise: pending for `ms`, with `end`.
    Steps& Ending(qvrec::End end, uint32_t error, double ms) {
        qvrec::Event& last = recording_.events.back();
        last.end = end;
        last.error = error;
        last.pending = true;
        last.ms = ms;
        if (end == qvrec::End::Completed) return *this;
        last.count = 0;
        if (last.kind == qvrec::Kind::Read) last.data.clear();  // what was sent stays
        return *this;
    }
    Steps& DriverCount(uint32_t count) {
        recording_.events.back().driverCount = count;
        return *this;
    }

    const qvrec::Recording& recording() const { return recording_; }
    // The line of the n-th step after the listing, from 1.
    static std::string Line(int n) { return kFile + ":" + std::to_string(n + 2); }

  private:
    qvrec::Event Request(qvrec::Kind kind, double t) {
        qvrec::Event event;
        event.kind = kind;
        event.device = 0;
        event.t = t >= 0 ? t : (double)recording_.events.size();
        return event;
    }
    Steps& Add(qvrec::Event event) {
        event.line = (int)recording_.events.size() + 2;
        recording_.events.push_back(std::move(event));
        return *this;
    }
    qvrec::Recording recording_;
};

class Replay : public ::testing::Test {
  protected:
    void SetUp() override {
        RestoreLoadState();
        qvsim::Reset();
    }
    void TearDown() override { qvsim::Reset(); }

    // Replays `steps` to a fresh library, which lists the device as id 0.
    void Start(const Steps& steps, uint32_t compare = qvrec::COMPARE_ALL, double factor = 0) {
        RestoreLoadState();
        qvrec::ReplayOptions options;
        options.compare = compare;
        options.timeFactor = factor;
        qvrec::Replay(steps.recording(), options);
        int32_t ids[127];
        int32_t count = 0;
        ASSERT_EQ(Multi_Init(ids, &count), 0);
        ASSERT_EQ(count, 1);
    }
};

using Lines = std::vector<std::string>;

std::string ReadOf(int32_t pipe, uint32_t length) {
    char buffer[64] = {};
    const int32_t n = Multi_ReadData(0, pipe, buffer, length, 1000);
    return n < 0 ? "failed" : std::string(buffer, (size_t)n);
}

// ---- What each comparison sees ------------------------------------------

struct ComparedCase {
    const char* what;
    uint32_t compare;
    std::function<void()> run;  // after the recorded steps' listing
    std::string difference;     // "" when the comparison does not see it
};

TEST_F(Replay, EachComparisonReportsWhatItNamesAndNothingElse) {
    const Steps steps = Steps().Write(2, "hello").VendorOut(0x474, 2, 1, 0x0304).Read(1, 64, {'o', 'k'});
    const std::string write = Steps::Line(1) + ": recorded a write of 5 bytes 68656c6c6f on device 0 pipe 2, came ";
    const std::string e2prom = Steps::Line(2) +
                               ": recorded a vendor request out 0x474 param 2 length 6 data 000000040301 on device "
                               "0, came a vendor request ";
    const std::string read = Steps::Line(3) + ": recorded a read of 64 bytes on device 0 pipe 1, came ";
    auto rest = [](std::function<void()> write, std::function<void()> vendor, std::function<void()> read) {
        return [=] {
            write();
            vendor();
            read();
        };
    };
    auto sameWrite = [] { Multi_WriteData(0, 2, "hello", 5, 1000); };
    auto sameVendor = [] { Multi_Vender_E2prom(0, 1, 2, 0x0304); };
    auto sameRead = [] { ReadOf(1, 64); };
    const uint32_t all = qvrec::COMPARE_ALL;
    const ComparedCase cases[] = {
        {"the same requests", all, rest(sameWrite, sameVendor, sameRead), ""},
        {"a write's byte", all, rest([] { Multi_WriteData(0, 2, "hellp", 5, 1000); }, sameVendor, sameRead),
         write + "a write of 5 bytes 68656c6c70"},
        {"a write's byte, bytes compared", qvrec::COMPARE_WRITE_BYTES,
         rest([] { Multi_WriteData(0, 2, "hellp", 5, 1000); }, sameVendor, sameRead),
         write + "a write of 5 bytes 68656c6c70"},
        {"a write's byte, its length compared", qvrec::COMPARE_WRITE_LENGTH,
         rest([] { Multi_WriteData(0, 2, "hellp", 5, 1000); }, sameVendor, sameRead), ""},
        {"a write's length, its length compared", qvrec::COMPARE_WRITE_LENGTH,
         rest([] { Multi_WriteData(0, 2, "hello!", 6, 1000); }, sameVendor, sameRead),
         write + "a write of 6 bytes 68656c6c6f21"},
        {"a write's length, the bytes both have compared", qvrec::COMPARE_WRITE_BYTES,
         rest([] { Multi_WriteData(0, 2, "hello!", 6, 1000); }, sameVendor, sameRead), ""},
        {"the E2prom parameter", all, rest(sameWrite, [] { Multi_Vender_E2prom(0, 1, 3, 0x0304); }, sameRead),
         e2prom + "out 0x474 param 3 length 6 data 000000040301"},
        {"the E2prom value", all, rest(sameWrite, [] { Multi_Vender_E2prom(0, 1, 2, 0x0305); }, sameRead),
         e2prom + "out 0x474 param 2 length 6 data 000000050301"},
        {"the vendor request", qvrec::COMPARE_VENDOR_FIELDS,
         rest(sameWrite, [] { Multi_Vender_ScanOrPrint(0, 1, 0x0304); }, sameRead),
         e2prom + "out 0x471 param 0 length 6 data 000000040301"},
        {"the vendor direction", all,
         rest(sameWrite, [] { uint8_t answer; Multi_Vender_Read(0, &answer); }, sameRead),
         e2prom + "in 0x472 param 0 length 1"},
        {"the E2prom parameter, vendor fields not compared", all & ~qvrec::COMPARE_VENDOR_FIELDS,
         rest(sameWrite, [] { Multi_Vender_E2prom(0, 1, 3, 0x0304); }, sameRead), ""},
        {"a read's length", qvrec::COMPARE_READ_LENGTH, rest(sameWrite, sameVendor, [] { ReadOf(1, 32); }),
         read + "a read of 32 bytes"},
        {"a read's length, not compared", all & ~qvrec::COMPARE_READ_LENGTH,
         rest(sameWrite, sameVendor, [] { ReadOf(1, 32); }), ""},
        {"everything, loose", qvrec::COMPARE_NONE,
         rest([] { Multi_WriteData(0, 2, "x", 1, 1000); }, [] { Multi_Vender_E2prom(0, 9, 9, 9); },
              [] { ReadOf(1, 1); }),
         ""},
    };
    for (const ComparedCase& c : cases) {
        Start(steps, c.compare);
        c.run();
        EXPECT_EQ(qvsim::Leftovers(), c.difference.empty() ? Lines{} : Lines{c.difference}) << c.what;
        EXPECT_EQ(qvrec::ReplayDifferences(), c.difference.empty() ? Lines{} : Lines{c.difference}) << c.what;
    }
}

TEST_F(Replay, TheFirstDifferenceIsTheOneNamed) {
    Start(Steps().Write(2, "one").Write(2, "two").VendorOut(0x471, 0, 7, 0x1234));
    Multi_WriteData(0, 2, "uno", 3, 1000);
    Multi_WriteData(0, 2, "dos", 3, 1000);
    Multi_Vender_ScanOrPrint(0, 8, 0x1234);
    EXPECT_EQ(qvsim::Leftovers(),
              Lines{Steps::Line(1) + ": recorded a write of 3 bytes 6f6e65 on device 0 pipe 2, came a write of 3 "
                                     "bytes 756e6f"});
}

// ---- Requests the recording lacks, and recorded ones that never came ------

struct UnrecordedCase {
    const char* what;
    std::function<void()> run;
    std::string difference;
};

TEST_F(Replay, ARequestTheRecordingLacksNamesTheLineItCameAfter) {
    const Steps steps = Steps().Read(1, 64, {'a'}).Write(2, "w").VendorOut(0x474, 2, 1, 0x0304);
    auto rest = [](std::function<void()> extra) {
        return [=] {
            ReadOf(1, 64);
            Multi_WriteData(0, 2, "w", 1, 1000);
            Multi_Vender_E2prom(0, 1, 2, 0x0304);
            extra();
        };
    };
    const UnrecordedCase cases[] = {
        {"a read", rest([] { ReadOf(1, 8); }),
         kFile + ": came a read of 8 bytes that the recording does not have (after line 3, the last of device 0 "
                 "pipe 1)"},
        {"a write", rest([] { Multi_WriteData(0, 2, "zz", 2, 1000); }),
         kFile + ": came a write of 2 bytes 7a7a on device 0 pipe 2 that the recording does not have (after line "
                 "4, the last of device 0 pipe 2)"},
        {"a vendor request", rest([] { Multi_Vender_ScanOrPrint(0, 7, 0x1234); }),
         kFile + ": came a vendor request out 0x471 param 0 length 6 data 000000341207 on device 0 that the "
                 "recording does not have (after line 5, the last of device 0)"},
        {"a read of a pipe with none", rest([] { ReadOf(3, 8); }),
         kFile + ": came a read of 8 bytes that the recording does not have (the recording has none on device 0 "
                 "pipe 3)"},
    };
    for (const UnrecordedCase& c : cases) {
        Start(steps);
        c.run();
        EXPECT_EQ(qvsim::Leftovers(), Lines{c.difference}) << c.what;
    }
}

TEST_F(Replay, ARecordedRequestThatNeverCameIsReportedByAnyComparison) {
    const Steps steps = Steps().Write(2, "w").VendorOut(0x474, 2, 1, 0x0304);
    const std::string vendor = Steps::Line(2) +
                               ": recorded a vendor request out 0x474 param 2 length 6 data 000000040301 on device "
                               "0, which never came";
    for (uint32_t compare : {qvrec::COMPARE_ALL, qvrec::COMPARE_READ_LENGTH, qvrec::COMPARE_WRITE_BYTES}) {
        Start(steps, compare);
        Multi_WriteData(0, 2, "w", 1, 1000);
        EXPECT_EQ(qvsim::Leftovers(), Lines{vendor}) << "compare 0x" << std::hex << compare;
    }
    Start(steps, qvrec::COMPARE_NONE);
    EXPECT_EQ(qvsim::Leftovers(), Lines{});
}

// ---- The order of the steps, and the endings given again -------------------

TEST_F(Replay, AQueueTakesItsStepsInTheOrderOfTheirIssue) {
    // Listed as they ended: the read issued second ended first.
    Start(Steps().Read(1, 64, {'b'}, 5).Read(1, 64, {'a'}, 1).Read(1, 64, {'c'}, 5));
    EXPECT_EQ(ReadOf(1, 64), "a");
    EXPECT_EQ(ReadOf(1, 64), "b");
    EXPECT_EQ(ReadOf(1, 64), "c");
    EXPECT_EQ(qvsim::Leftovers(), Lines{});
    ReadOf(1, 64);
    EXPECT_EQ(qvsim::Leftovers(), Lines{kFile + ": came a read of 64 bytes that the recording does not have (after "
                                                "line 5, the last of device 0 pipe 1)"});
}

struct EndingCase {
    const char* what;
    Steps steps;
    std::function<int32_t()> run;  // with a time-out of 20 s where the call takes one
};

TEST_F(Replay, AtFactorZeroARequestThatNeverEndedEndsAtOnce) {
    char buffer[64];
    const EndingCase cases[] = {
        {"a read that timed out", Steps().Read(1, 64, {}).Ending(qvrec::End::TimedOut, 995, 20000),
         [&] { return Multi_ReadData(0, 1, buffer, 64, 20000); }},
        {"a write that timed out", Steps().Write(2, "w").Ending(qvrec::End::TimedOut, 995, 20000),
         [] { return Multi_WriteData(0, 2, "w", 1, 20000); }},
        {"a read under way at the stop", Steps().Read(1, 64, {}).Ending(qvrec::End::Unfinished, 0, 0),
         [&] { return Multi_ReadData(0, 1, buffer, 64, 20000); }},
        {"a vendor request under way at the stop",
         Steps().VendorOut(0x474, 2, 1, 0x0304).Ending(qvrec::End::Unfinished, 0, 0),
         [] { return Multi_Vender_E2prom(0, 1, 2, 0x0304); }},
    };
    for (const EndingCase& c : cases) {
        Start(c.steps);
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(c.run(), -1) << c.what;
        // The library's own time-out is 20 s (1 s for a vendor request);
        // a replay that waited it would take all of it.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(500)) << c.what;
        EXPECT_EQ(qvsim::Leftovers(), Lines{}) << c.what;
    }
}

TEST_F(Replay, ARequestUnderWayAtTheStopIsCancelledByTheLibrary) {
    Start(Steps().Read(1, 64, {}).Ending(qvrec::End::Unfinished, 0, 0));
    char buffer[8];
    EXPECT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, 1000), -1);
    int cancels = (int)qvsim::TraceOf("CancelIo").size();
    EXPECT_EQ(cancels, 1);
}

TEST_F(Replay, TheDriverSaysItsOwnCountAgain) {
    // The driver said 6 bytes of a read of 4; the application got 4.
    Steps steps = Steps().Read(1, 4, {1, 2, 3, 4}).DriverCount(6);
    Start(steps);
    HANDLE pipe = qvsim::win32::CreateFileA((kPath + "\\PIPE01").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    OVERLAPPED record = {};
    record.hEvent = qvsim::win32::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    uint8_t buffer[4] = {};
    DWORD count = 0;
    if (!qvsim::win32::ReadFile(pipe, buffer, sizeof buffer, &count, &record)) {
        ASSERT_EQ(GetLastError(), (DWORD)ERROR_IO_PENDING);
        ASSERT_TRUE(qvsim::win32::GetOverlappedResult(pipe, &record, &count, TRUE));
    }
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    qvsim::win32::CloseHandle(record.hEvent);
    qvsim::win32::CloseHandle(pipe);

    // Through the library, which cuts the count to the length it asked.
    Start(steps);
    char read[4];
    EXPECT_EQ(Multi_ReadData(0, 1, read, sizeof read, 1000), 4);
    EXPECT_EQ(qvsim::Leftovers(), Lines{});
}

// A device unplugged during a replay, with an error of its own: a recorded
// request issued on a handle opened before fails with that error, as the
// driver fails a request on a device that is gone.
TEST_F(Replay, ARequestAfterAnUnplugFailsWithTheUnplugsError) {
    Start(Steps().Write(2, "w"));
    HANDLE pipe = qvsim::win32::CreateFileA((kPath + "\\PIPE02").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    qvsim::Unplug(kPath, ERROR_GEN_FAILURE);
    OVERLAPPED record = {};
    record.hEvent = qvsim::win32::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD count = 0;
    DWORD error = 0;
    if (!qvsim::win32::WriteFile(pipe, "w", 1, &count, &record)) error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        error = qvsim::win32::GetOverlappedResult(pipe, &record, &count, TRUE) ? 0 : GetLastError();
    }
    EXPECT_EQ(error, (DWORD)ERROR_GEN_FAILURE);
    qvsim::win32::CloseHandle(record.hEvent);
    qvsim::win32::CloseHandle(pipe);
}

}  // namespace

namespace {

std::string FileText(const std::string& path) {
    std::string text;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
        fclose(file);
    }
    return text;
}

}  // namespace

// The log of a replay holds each recorded step as it is taken, by its
// line, and the first difference as soon as it is found, each line in the
// file before the call that made it returns.
TEST(ReplayLog, HoldsEachStepTakenAndTheFirstDifferenceAsTheyHappen) {
    const std::string log = "replay_log_test.replay";
    remove(log.c_str());
    RestoreLoadState();
    Steps steps;
    steps.Read(1, 5, {'h', 'e', 'l', 'l', 'o'}).Write(2, "abc").Write(2, "def");
    qvrec::ReplayOptions options;
    options.log = log;
    std::string error;
    ASSERT_TRUE(qvrec::Replay(steps.recording(), options, &error)) << error;
    int32_t ids[127];
    int32_t count = 0;
    ASSERT_EQ(Multi_Init(ids, &count), 0);
    EXPECT_EQ(FileText(log), "{\"line\":2}\n");
    EXPECT_EQ(ReadOf(1, 5), "hello");
    const std::string afterRead = FileText(log);
    EXPECT_EQ(Multi_WriteData(0, 2, "abd", 3, 1000), 3);
    const std::string afterWrite = FileText(log);
    EXPECT_EQ(Multi_WriteData(0, 2, "xyz", 3, 1000), 3);
    qvsim::Reset();  // the replay ends; its log stays

    // Each line is there as its step was taken.
    EXPECT_EQ(afterRead.rfind("{\"line\":3}\n"), afterRead.size() - strlen("{\"line\":3}\n")) << afterRead;
    EXPECT_NE(afterWrite.find("{\"line\":4}\n{\"difference\":\"station.qvrec:4: recorded a write of 3 bytes 616263"),
              std::string::npos)
        << afterWrite;
    const std::string all = FileText(log);
    EXPECT_NE(all.find("{\"line\":5}\n"), std::string::npos) << all;
    size_t differences = 0;
    for (size_t at = all.find("difference"); at != std::string::npos; at = all.find("difference", at + 1)) ++differences;
    EXPECT_EQ(differences, 1u) << all;
    remove(log.c_str());
}

// A log that cannot be opened refuses the replay, and nothing of it is applied.
TEST(ReplayLog, ALogThatCannotBeOpenedRefusesTheReplay) {
    RestoreLoadState();
    qvsim::Reset();
    Steps steps;
    steps.Read(1, 5, {'h', 'e', 'l', 'l', 'o'});
    qvrec::ReplayOptions options;
    options.log = "no/such/folder/x.replay";
    std::string error;
    EXPECT_FALSE(qvrec::Replay(steps.recording(), options, &error));
    EXPECT_NE(error.find("cannot open no/such/folder/x.replay"), std::string::npos) << error;
    int32_t ids[127];
    int32_t count = 0;
    Multi_Init(ids, &count);
    EXPECT_EQ(count, 0);
}
