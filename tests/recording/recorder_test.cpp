// The recorder writes only files its loader accepts, and loses nothing
// that ended: each case records the library on scripted simulated devices,
// loads the file it wrote and, where the requests all ended, replays it
// strictly and compares what the application got.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quelvix.h"
#include "quelvix_kit.h"
#include "recording/format.h"
#include "recording/recorder.h"
#include "recording/recorder_state.h"
#include "recording/replay.h"
#include "sim/sim.h"
#include "tests/host/library_state.h"
#include "tests/recording/recording_fixture.h"

namespace {

using recording_fixture::Hex;
using recording_fixture::kFirst;
using recording_fixture::kSecond;
using recording_fixture::Lines;
using recording_fixture::ReadFile;


// The number of the first line holding `part` (1-based), or 0.
size_t LineWith(const std::vector<std::string>& lines, const std::string& part) {
    for (size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].find(part) != std::string::npos) return k + 1;
    }
    return 0;
}

std::string Init() {
    int32_t ids[127] = {};
    int32_t count = 0;
    const int32_t result = Multi_Init(ids, &count);
    return "init " + std::to_string(result) + " count " + std::to_string(count);
}

std::string Read(int32_t id, int32_t pipe, uint32_t length) {
    std::vector<char> buffer(length);
    const int32_t n = Multi_ReadData(id, pipe, buffer.data(), length, 1000);
    return "read " + std::to_string(n) + " " + Hex(buffer.data(), n < 0 ? 0 : n);
}

std::string Write(int32_t id, int32_t pipe, const std::string& bytes) {
    return "write " + std::to_string(Multi_WriteData(id, pipe, bytes.data(), (uint32_t)bytes.size(), 1000));
}

std::string VendorRead(int32_t id) {
    uint8_t answer = 0;
    const int32_t result = Multi_Vender_Read(id, &answer);
    return "vendor read " + std::to_string(result) + " " + std::to_string(answer);
}

using Calls = std::function<std::vector<std::string>()>;

class Recorder : public ::testing::Test {
  protected:
    void SetUp() override {
        RestoreLoadState();
        qvsim::Reset();
        // The process in the name too: two builds' suites may run at once.
        path_ = ::testing::TempDir() + "recorder-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                "-" + std::to_string(getpid()) + ".qvrec";
    }
    void TearDown() override {
        if (qvrec::RecordingRuns()) {
            std::string ignored;
            qvrec::StopRecording(&ignored);
        }
        remove(path_.c_str());
    }

    // Records `run` on the devices `plug` makes and gives what it saw.
    std::vector<std::string> Record(const std::function<void()>& plug, const Calls& run) {
        RestoreLoadState();
        qvsim::Reset();
        plug();
        std::string error;
        EXPECT_TRUE(qvrec::StartRecording(nullptr, path_, &error)) << error;
        std::vector<std::string> seen = run();
        EXPECT_TRUE(qvrec::StopRecording(&error)) << error;
        return seen;
    }

    bool Load(qvrec::Recording* recording) {
        std::string error;
        const bool loaded = qvrec::LoadRecording(path_, recording, &error);
        EXPECT_TRUE(loaded) << error;
        return loaded;
    }

    // What `run` sees on a fresh library over a strict replay of the file.
    std::vector<std::string> Replayed(const Calls& run) {
        qvrec::Recording recording;
        if (!Load(&recording)) return {"the recording does not load"};
        RestoreLoadState();
        qvrec::Replay(recording, qvrec::ReplayOptions{});
        std::vector<std::string> seen = run();
        for (const std::string& left : qvsim::Leftovers()) seen.push_back("left: " + left);
        return seen;
    }

    std::string path_;
};

struct Case {
    const char* name;
    std::function<void()> script;  // on kFirst, plugged
    Calls run;                       // after Init
    const char* line;              // a part of the request's line
    const char* got;               // what the application got of the request, when the case says
};

// A driver that reports more than was asked: the application gets the
// length, the file says both, and the replay gives the application the same.
TEST_F(Recorder, ACountPastTheLengthAskedIsRecordedAsTheApplicationGotIt) {
    const std::vector<uint8_t> twenty(20, 0xab);
    const Case cases[] = {
        {"a read at once", [&] { qvsim::ScriptPipe(kFirst, 1, qvsim::Outcome::Completes(20, twenty)); },
         [] { return std::vector<std::string>{Read(0, 1, 8)}; },
         "\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":8,\"count\":8,\"driver_count\":20,"},
        {"a read that was pending",
         [&] { qvsim::ScriptPipe(kFirst, 1, qvsim::Outcome::CompletesOnWait(0, 20, twenty)); },
         [] { return std::vector<std::string>{Read(0, 1, 8)}; },
         "\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":8,\"count\":8,\"driver_count\":20,"},
        {"a write", [] { qvsim::ScriptPipe(kFirst, 2, qvsim::Outcome::Completes(20)); },
         [] { return std::vector<std::string>{Write(0, 2, "12345678")}; },
         "\"event\":\"write\",\"dev\":0,\"pipe\":2,\"length\":8,\"count\":8,\"driver_count\":20,"},
        {"a vendor answer of 3 bytes to a 1-byte block",
         [] { qvsim::ScriptControl(kFirst, qvsim::IOCTL_VENDOR_IN, qvsim::Outcome::Completes(3, {7, 8, 9})); },
         [] { return std::vector<std::string>{VendorRead(0)}; },
         "\"dir\":\"in\",\"request\":\"0x472\",\"param\":0,\"length\":1,\"count\":1,\"driver_count\":3,\"data\":\"07\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Calls run = [&] {
            std::vector<std::string> seen{Init()};
            for (const std::string& s : c.run()) seen.push_back(s);
            return seen;
        };
        const std::vector<std::string> recorded = Record(
            [&] {
                qvsim::Plug(kFirst);
                c.script();
            },
            run);
        EXPECT_NE(LineWith(Lines(ReadFile(path_)), c.line), 0u) << ReadFile(path_);
        EXPECT_EQ(Replayed(run), recorded);
    }
}

// A stray call that closes a request's event makes every wait on it fail:
// the application gets -1 and the request's line keeps what was sent.
TEST_F(Recorder, AWriteWhoseWaitFailsKeepsItsData) {
    const Calls run = [] { return std::vector<std::string>{Init(), Write(0, 2, "abc"), Write(0, 2, "de")}; };
    const std::vector<std::string> recorded = Record(
        [] {
            qvsim::Plug(kFirst);
            qvsim::ScriptPipe(kFirst, 2, qvsim::Outcome::LosesEvent(1));
        },
        run);
    EXPECT_EQ(recorded[1], "write -1");
    EXPECT_NE(LineWith(Lines(ReadFile(path_)), "\"event\":\"write\",\"dev\":0,\"pipe\":2,\"length\":3,\"count\":0,"
                                                "\"data\":\"616263\",\"end\":\"failed\""),
              0u)
        << ReadFile(path_);
    EXPECT_EQ(Replayed(run), recorded);
}

// The request's event is set at issue and the request completes later: the
// library takes the early signal for no end, cancels, and fails the call;
// the line says so, whatever the request did after.
TEST_F(Recorder, ALateEndAfterAStraySignalIsRecordedAsTheFailureTheApplicationGot) {
    const Case cases[] = {
        {"a read", [] { qvsim::ScriptPipe(kFirst, 1, qvsim::Outcome::SignalsEarly(1, {1, 2, 3})); },
         [] { return std::vector<std::string>{Read(0, 1, 8)}; },
         "\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":8,\"count\":0,\"end\":\"failed\",\"error\":996,",
         "read -1 "},
        {"a write", [] { qvsim::ScriptPipe(kFirst, 2, qvsim::Outcome::SignalsEarly(1)); },
         [] { return std::vector<std::string>{Write(0, 2, "abc")}; },
         "\"event\":\"write\",\"dev\":0,\"pipe\":2,\"length\":3,\"count\":0,\"data\":\"616263\",\"end\":\"failed\","
         "\"error\":996,",
         "write -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Calls run = [&] {
            std::vector<std::string> seen{Init()};
            for (const std::string& s : c.run()) seen.push_back(s);
            return seen;
        };
        const std::vector<std::string> recorded = Record(
            [&] {
                qvsim::Plug(kFirst);
                c.script();
            },
            run);
        EXPECT_EQ(recorded[1], c.got);
        EXPECT_NE(LineWith(Lines(ReadFile(path_)), c.line), 0u) << ReadFile(path_);
        EXPECT_EQ(Replayed(run), recorded);
    }
}

// A read whose time-out passed ends at or after its cancel with bytes that
// never reached the application: the line is a time-out with its error
// and those bytes, whether the library's wait for the end saw the end or
// a stray signal made it read the end from the record at the close.
TEST_F(Recorder, ATimedOutReadIsRecordedWithTheEndItHadAfterItsCancel) {
    const char* kTimedOutRead =
        "\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":8,\"count\":3,\"data\":\"010203\",\"end\":\"timeout\","
        "\"error\":1460,";
    const Case cases[] = {
        {"an end just after the cancel",
         [] { qvsim::ScriptPipe(kFirst, 1, qvsim::Outcome::EndsAfterCancel(1, {1, 2, 3})); },
         nullptr, kTimedOutRead, "read -1 "},
        {"an end after a stray signal at the cancel",
         [] { qvsim::ScriptPipe(kFirst, 1, qvsim::Outcome::SignalsAtCancel(20, {1, 2, 3})); },
         nullptr, kTimedOutRead, "read -1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> recorded = Record(
            [&] {
                qvsim::Plug(kFirst);
                c.script();
            },
            [] {
                char buffer[8] = {};
                const std::string init = Init();
                const int32_t n = Multi_ReadData(0, 1, buffer, sizeof buffer, 1);
                return std::vector<std::string>{init, "read " + std::to_string(n) + " " + Hex(buffer, n < 0 ? 0 : n)};
            });
        EXPECT_EQ(recorded[1], c.got);
        EXPECT_NE(LineWith(Lines(ReadFile(path_)), c.line), 0u) << ReadFile(path_);
        qvrec::Recording recording;
        EXPECT_TRUE(Load(&recording));
    }
}

// The header names the class the first listing listed: the one
// Multi_SetGuid chose, not the library's default.
TEST_F(Recorder, TheHeaderNamesTheClassMultiSetGuidChose) {
    const GUID other = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    const std::string otherText = "{12345678-9ABC-DEF0-0123-456789ABCDEF}";
    Record([&] { qvsim::Plug(kFirst, other); },
           [] {
               EXPECT_EQ(Multi_SetGuid(0x12345678, 0xdef09abc, 0x67452301, 0xefcdab89), 0);
               return std::vector<std::string>{Init()};
           });
    qvrec::Recording recording;
    ASSERT_TRUE(Load(&recording));
    EXPECT_EQ(recording.header.cls, otherText);
    ASSERT_FALSE(recording.events.empty());
    EXPECT_EQ(recording.events[0].cls, otherText);
    EXPECT_EQ(recording.devices, std::vector<std::string>{kFirst});
}

// Each recording of a process numbers its devices anew, from 0 in the order
// its own listings name them: a second one after another that listed other
// devices first loads, and replays as it ran.
TEST_F(Recorder, ASecondRecordingInOneProcessNumbersItsOwnDevices) {
    Record(
        [] {
            qvsim::Plug(kFirst);
            qvsim::Plug(kSecond);
        },
        [] { return std::vector<std::string>{Init(), Write(1, 2, "ab")}; });
    const Calls run = [] { return std::vector<std::string>{Init(), Write(0, 2, "cd")}; };
    const std::vector<std::string> recorded = Record([] { qvsim::Plug(kSecond); }, run);
    EXPECT_EQ(recorded, (std::vector<std::string>{"init 0 count 1", "write 2"}));
    qvrec::Recording recording;
    ASSERT_TRUE(Load(&recording));
    EXPECT_EQ(recording.devices, std::vector<std::string>{kSecond});
    EXPECT_EQ(Replayed(run), recorded);
}

// The kit's unplug ends a read under way with the error it is given (the
// driver's own by default), and the recording keeps that error.
TEST_F(Recorder, AReadEndedByTheKitsUnplugIsRecordedWithItsError) {
    struct Unplug {
        const char* what;
        std::function<int32_t()> unplug;
        const char* line;
    };
    const Unplug cases[] = {
        {"the driver's error", [] { return qvkit_unplug(kFirst.c_str()); },
         "\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":64,\"count\":0,\"end\":\"failed\",\"error\":1167,"},
        {"an error of its own", [] { return qvkit_unplug_with_error(kFirst.c_str(), ERROR_GEN_FAILURE); },
         "\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":64,\"count\":0,\"end\":\"failed\",\"error\":31,"},
    };
    for (const Unplug& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> recorded = Record([] { qvsim::Plug(kFirst); }, [&] {
            const std::string init = Init();
            std::atomic<int32_t> result{0};
            std::thread reader([&] {
                char buffer[64];
                result = Multi_ReadData(0, 1, buffer, sizeof buffer, QUELVIX_INFINITE);
            });
            while (qvsim::GetCounts().inFlight == 0) std::this_thread::yield();
            EXPECT_EQ(c.unplug(), QVKIT_OK);
            reader.join();
            return std::vector<std::string>{init, "read " + std::to_string(result)};
        });
        EXPECT_EQ(recorded, (std::vector<std::string>{"init 0 count 1", "read -1"}));
        EXPECT_NE(LineWith(Lines(ReadFile(path_)), c.line), 0u) << ReadFile(path_);
    }
}

// A long session meets more distinct paths than any one listing holds:
// five rounds of a thousand new ones, all numbered and all replayed.
TEST_F(Recorder, ASessionOfManyDistinctPathsIsRecordedWhole) {
    auto pathOf = [](int n) {
        char text[96];
        snprintf(text, sizeof text, "\\\\?\\usb#vid_1234&pid_5678#sn%05d#{77f49320-16ef-11d2-ad51-006097b514dd}", n);
        return std::string(text);
    };
    const int rounds = 5, perRound = 1000;
    bool live = true;  // the simulator's own devices, or the replayed ones
    const Calls run = [&] {
        std::vector<std::string> seen;
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; live && k < perRound; ++k) {
                if (round > 0) qvsim::Unplug(pathOf((round - 1) * perRound + k));
                qvsim::Plug(pathOf(round * perRound + k));
            }
            seen.push_back(Init());
            seen.push_back(Write(0, 2, "x"));
        }
        return seen;
    };
    const std::vector<std::string> recorded = Record([] {}, run);
    qvrec::Recording recording;
    ASSERT_TRUE(Load(&recording));
    EXPECT_EQ(recording.devices.size(), (size_t)(rounds * perRound));
    live = false;
    EXPECT_EQ(Replayed(run), recorded);
}

// Polls the file until it holds `part`: the writer writes what ended
// without waiting for the stop.
bool FileComesToHold(const std::string& path, const std::string& part) {
    for (int round = 0; round < 3000; ++round) {
        if (ReadFile(path).find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A read without limit on one device holds back nothing of another: the
// other's requests reach the file while the read waits, and the stop writes
// the read as unfinished, after them, and reports OK.
TEST_F(Recorder, EachRequestIsWrittenWhenItEndsAndTheStopWritesWhatIsInFlight) {
    qvsim::Plug(kFirst);
    qvsim::Plug(kSecond);
    std::string error;
    ASSERT_TRUE(qvrec::StartRecording(nullptr, path_, &error)) << error;
    ASSERT_EQ(Init(), "init 0 count 2");
    qvsim::ClearTrace();
    std::atomic<int32_t> waited{-2};
    std::thread reader([&] {
        char buffer[64];
        waited = Multi_ReadData(0, 1, buffer, sizeof buffer, QUELVIX_INFINITE);
    });
    while (qvsim::TraceOf("WaitForSingleObject").empty()) std::this_thread::yield();
    const int writes = 2000;
    for (int k = 0; k < writes; ++k) ASSERT_EQ(Multi_WriteData(1, 2, "x", 1, 1000), 1);
    EXPECT_TRUE(FileComesToHold(path_, "\"event\":\"write\",\"dev\":1"));
    ASSERT_TRUE(qvrec::StopRecording(&error)) << error;

    const std::vector<std::string> lines = Lines(ReadFile(path_));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":64,\"end\":\"unfinished\"}"),
              std::string::npos)
        << lines.back();
    size_t written = 0;
    for (const std::string& line : lines) written += line.find("\"event\":\"write\",\"dev\":1") != std::string::npos;
    EXPECT_EQ(written, (size_t)writes);
    qvrec::Recording recording;
    EXPECT_TRUE(Load(&recording));

    qvsim::PutPipeData(kFirst, 1, {1, 2, 3});  // ends the read
    reader.join();
    EXPECT_EQ(waited, 3);
}

// A listing comes before the lines that name its devices: what ends while
// one is under way waits for its line.
TEST_F(Recorder, WhatEndsDuringAListingComesAfterItsLine) {
    qvsim::Plug(kFirst);
    std::string error;
    ASSERT_TRUE(qvrec::StartRecording(nullptr, path_, &error)) << error;
    ASSERT_EQ(Init(), "init 0 count 1");
    const GUID cls = qvsim::DefaultClass();
    HDEVINFO set = SetupDiGetClassDevsA(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Multi_WriteData(0, 2, "ab", 2, 1000), 2);
    SetupDiDestroyDeviceInfoList(set);
    ASSERT_TRUE(qvrec::StopRecording(&error)) << error;
    const std::vector<std::string> lines = Lines(ReadFile(path_));
    const size_t second = LineWith(std::vector<std::string>(lines.begin() + 2, lines.end()), "\"event\":\"list\"");
    const size_t write = LineWith(lines, "\"event\":\"write\"");
    ASSERT_NE(second, 0u) << ReadFile(path_);
    EXPECT_GT(write, second + 2) << ReadFile(path_);
    qvrec::Recording recording;
    EXPECT_TRUE(Load(&recording));
}

// What waits for the file is bounded: past the bound the recording stops
// with the reason, and the calls go on unchanged.
TEST_F(Recorder, TheRecordingStopsWithAReasonPastTheBoundOfWhatWaits) {
    qvsim::Plug(kFirst);
    std::string error;
    ASSERT_TRUE(qvrec::StartRecording(nullptr, path_, &error)) << error;
    qvrec::recorder::state().mostWaitingBytes = 64 * 1024;
    ASSERT_EQ(Init(), "init 0 count 1");
    const GUID cls = qvsim::DefaultClass();
    HDEVINFO set = SetupDiGetClassDevsA(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    const std::string block(1024, 'z');
    for (int k = 0; k < 100; ++k) ASSERT_EQ(Multi_WriteData(0, 2, block.data(), (uint32_t)block.size(), 1000), 1024);
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_FALSE(qvrec::StopRecording(&error));
    EXPECT_EQ(error, "the recording into " + path_ +
                         " stopped: more than 64 KiB of requests waited for the file");
    qvrec::Recording recording;
    EXPECT_TRUE(Load(&recording));  // what was written before is whole
}

// Two threads stop one recording: one gets OK, the other QVKIT_E_STATE.
// The file is a FIFO that nobody reads until one of them has returned, so
// the first stop is still writing when the second comes.
TEST_F(Recorder, OfTwoThreadsStoppingOneRecordingOneStopsIt) {
    const std::string fifo = path_ + ".fifo";
    remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    qvsim::Plug(kFirst);
    ASSERT_EQ(qvkit_record_start(nullptr, fifo.c_str()), QVKIT_OK) << qvkit_last_error();
    ASSERT_EQ(Init(), "init 0 count 1");
    const std::string big(200 * 1024, 'w');  // more than the FIFO holds, in hex twice over
    ASSERT_EQ(Multi_WriteData(0, 2, big.data(), (uint32_t)big.size(), 1000), (int32_t)big.size());

    std::mutex lock;
    std::vector<int32_t> results;  // in the order the stops returned
    auto returned = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return results.size();
    };
    std::vector<std::thread> stoppers;
    for (int k = 0; k < 2; ++k) {
        stoppers.emplace_back([&] {
            const int32_t result = qvkit_record_stop();
            std::lock_guard<std::mutex> guard(lock);
            results.push_back(result);
        });
    }
    for (int round = 0; returned() == 0 && round < 1000; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(returned(), 1u) << "neither stop returned while the file was full";
    char drain[65536];
    while (returned() < 2) {
        if (read(reader, drain, sizeof drain) <= 0) std::this_thread::yield();
    }
    for (std::thread& t : stoppers) t.join();
    EXPECT_EQ(results, (std::vector<int32_t>{QVKIT_E_STATE, QVKIT_OK}));
    close(reader);
    remove(fifo.c_str());
}

}  // namespace
