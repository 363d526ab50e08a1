// Recording the library's requests on the simulator and replaying them:
// the same calls give the same results, strict replay names the first
// difference by its line, and a malformed recording is refused whole.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quelvix.h"
#include "recording/format.h"
#include "recording/recorder.h"
#include "recording/replay.h"
#include "sim/sim.h"
#include "tests/host/library_state.h"
#include "tests/recording/recording_fixture.h"

namespace {

// The library's version as a recording's header gives it.
const std::string kVersion = std::to_string(QUELVIX_VERSION_MAJOR) + "." + std::to_string(QUELVIX_VERSION_MINOR) + "." +
                             std::to_string(QUELVIX_VERSION_PATCH);

using recording_fixture::Hex;
using recording_fixture::kFirst;
using recording_fixture::kSecond;
using recording_fixture::Lines;
using recording_fixture::ReadFile;


std::string Result(const char* what, int32_t result) { return std::string(what) + " " + std::to_string(result); }

// What an application sees of one run at a station: every result and
// every byte read. `greeting` is what it writes to the second device.
std::vector<std::string> StationRun(const std::string& greeting = "hello") {
    // Each step adds one entry, so a failed comparison of two runs shows which call differs. The
    // steps use up the outcomes that PlugStation scripts. RecordRun expects none left over, so
    // change the two together.
    std::vector<std::string> seen;
    int32_t ids[127] = {};
    int32_t count = 0;
    int32_t result = Multi_Init(ids, &count);
    seen.push_back(Result("init", result) + " count " + std::to_string(count));
    char buffer[64] = {};
    int32_t n = Multi_ReadData(0, 1, buffer, sizeof buffer, 1000);
    // A failed read returns a negative number. It stays visible in the text, while the number of
    // bytes to print is held at 0.
    seen.push_back(Result("read 0/1", n) + " " + Hex(buffer, n < 0 ? 0 : n));
    seen.push_back(Result("write 1/2", Multi_WriteData(1, 2, greeting.data(), (uint32_t)greeting.size(), 1000)));
    // The simulator keeps this pipe pending until it is cancelled, so the 30 ms time-out is what
    // ends the read.
    seen.push_back(Result("read 1/3 times out", Multi_ReadData(1, 3, buffer, sizeof buffer, 30)));
    n = Multi_ReadData(0, 4, buffer, sizeof buffer, 1000);
    seen.push_back(Result("read 0/4 after a while", n) + " " + Hex(buffer, n < 0 ? 0 : n));
    uint8_t answer = 0;
    result = Multi_Vender_Read(0, &answer);
    // Printed in decimal, so the simulated answer 0x42 shows as 66.
    seen.push_back(Result("vendor read", result) + " " + std::to_string(answer));
    // The arguments travel as payload: 0x1234 goes low byte first and 7 follows it, which the
    // recording shows as 000000341207.
    seen.push_back(Result("scan", Multi_Vender_ScanOrPrint(1, 7, 0x1234)));
    // Here 2 becomes the request's param, while 0x0304, low byte first, and then 1 make up the
    // payload 000000040301.
    seen.push_back(Result("e2prom", Multi_Vender_E2prom(0, 1, 2, 0x0304)));
    seen.push_back(Result("flush 1/2", Multi_Vender_FlushBuffer(1, 2)));
    seen.push_back(Result("write 0/5 fails", Multi_WriteData(0, 5, "x", 1, 1000)));
    qvsim::RefuseOpens(kSecond, ERROR_SHARING_VIOLATION, 1);  // under replay, the recorded opens decide
    seen.push_back(Result("read 1/1 refused", Multi_ReadData(1, 1, buffer, sizeof buffer, 1000)));
    seen.push_back(Result("open 0", Multi_OpenDev(0)));
    seen.push_back(Result("close 0", Multi_CloseDev(0)));
    qvsim::Unplug(kSecond);  // a no-op under replay: the recording says what is listed
    result = Multi_Init(ids, &count);
    seen.push_back(Result("init again", result) + " count " + std::to_string(count));
    // Device 1 has been unplugged by now; the recording shows the attempt as an open with error 2,
    // file not found.
    seen.push_back(Result("read 1/1 gone", Multi_ReadData(1, 1, buffer, sizeof buffer, 1000)));
    return seen;
}

// The station's devices as the simulator plays them.
void PlugStation() {
    // The order matters: the first path becomes device 0 and the second device 1, the numbers that
    // StationRun and the expected lines use.
    qvsim::Plug(kFirst);
    qvsim::Plug(kSecond);
    const std::string hello = "greetings";
    qvsim::PutPipeData(kFirst, 1, std::vector<uint8_t>(hello.begin(), hello.end()));
    qvsim::ScriptPipe(kSecond, 3, qvsim::Outcome::PendsUntilCancel());
    // Finishes later and not at once, so its recorded line carries an "ms" value, which the test
    // of recorded times then changes.
    qvsim::ScriptPipe(kFirst, 4, qvsim::Outcome::CompletesAfter(5, 0, -1, {1, 2, 3}));
    qvsim::SetReadAnswer(kFirst, 0x42);
    qvsim::ScriptPipe(kFirst, 5, qvsim::Outcome::Fails(ERROR_GEN_FAILURE));
}

class Recording : public ::testing::Test {
  protected:
    void SetUp() override {
        RestoreLoadState();
        qvsim::Reset();
        path_ = ::testing::TempDir() + "station-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                ".qvrec";
    }
    void TearDown() override {
        // A failed ASSERT can leave a test while its recording still runs. Since a start is
        // refused while another recording runs, the next test would then fail as well.
        if (qvrec::RecordingRuns()) {
            std::string ignored;
            qvrec::StopRecording(&ignored);
        }
        remove(path_.c_str());
    }

    // Records one run of the station and gives what the application saw.
    std::vector<std::string> RecordRun() {
        PlugStation();
        std::string error;
        EXPECT_TRUE(qvrec::StartRecording(nullptr, path_, &error)) << error;
        std::vector<std::string> seen = StationRun();
        std::string reason;
        // Must come before the file is read, and it is also where a failed write is reported.
        EXPECT_TRUE(qvrec::StopRecording(&reason)) << reason;
        EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
        return seen;
    }

    // Checks with EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failed load the caller carries on with whatever `recording` holds.
    qvrec::Recording Load() {
        qvrec::Recording recording;
        std::string error;
        EXPECT_TRUE(qvrec::LoadRecording(path_, &recording, &error)) << error;
        return recording;
    }

    // A fresh library, as a new test process has, on the replayed devices.
    void Replay(uint32_t compare = qvrec::COMPARE_ALL) {
        const qvrec::Recording recording = Load();
        RestoreLoadState();
        qvrec::ReplayOptions options;
        options.compare = compare;
        qvrec::Replay(recording, options);
    }

    std::string path_;
};

TEST_F(Recording, TheRecordingHoldsTheRequestsAsTheStationEngineerSeesThem) {
    RecordRun();
    const std::vector<std::string> lines = Lines(ReadFile(path_));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "{\"quelvix_recording\":1,\"quelvix\":\"" + kVersion + "\",\"arch\":\"x64\",\"system\":\"simulator\","
              "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}");
    auto has = [&](const std::string& part) {
        for (const std::string& line : lines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(has("\"event\":\"list\",\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\",\"paths\":[\"\\\\\\\\?\\\\usb#"));
    EXPECT_TRUE(has("\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":64,\"count\":9,\"data\":\"6772656574696e6773\",\"end\":\"completed\"}"));
    EXPECT_TRUE(has("\"event\":\"write\",\"dev\":1,\"pipe\":2,\"length\":5,\"count\":5,\"data\":\"68656c6c6f\",\"end\":\"completed\"}"));
    EXPECT_TRUE(has("\"event\":\"read\",\"dev\":1,\"pipe\":3,\"length\":64,\"count\":0,\"end\":\"timeout\",\"error\":995,\"ms\":"));
    EXPECT_TRUE(has("\"event\":\"read\",\"dev\":0,\"pipe\":4,\"length\":64,\"count\":3,\"data\":\"010203\",\"end\":\"completed\",\"ms\":"));
    EXPECT_TRUE(has("\"event\":\"vendor\",\"dev\":0,\"dir\":\"in\",\"request\":\"0x472\",\"param\":0,\"length\":1,\"count\":1,\"data\":\"42\",\"end\":\"completed\"}"));
    EXPECT_TRUE(has("\"event\":\"vendor\",\"dev\":1,\"dir\":\"out\",\"request\":\"0x471\",\"param\":0,\"length\":6,\"count\":0,\"data\":\"000000341207\",\"end\":\"completed\"}"));
    EXPECT_TRUE(has("\"event\":\"vendor\",\"dev\":0,\"dir\":\"out\",\"request\":\"0x474\",\"param\":2,\"length\":6,\"count\":0,\"data\":\"000000040301\",\"end\":\"completed\"}"));
    EXPECT_TRUE(has("\"event\":\"write\",\"dev\":0,\"pipe\":5,\"length\":1,\"count\":0,\"data\":\"78\",\"end\":\"failed\",\"error\":31}"));
    EXPECT_TRUE(has("\"event\":\"reset\",\"dev\":0,\"pipe\":5,\"end\":\"completed\"}"));
    EXPECT_TRUE(has("\"event\":\"open\",\"dev\":1,\"pipe\":1,\"error\":32}"));
    EXPECT_TRUE(has("\"event\":\"open\",\"dev\":1,\"error\":2}"));
    EXPECT_TRUE(has("\"event\":\"open\",\"dev\":0,\"name\":\"0\",\"error\":0}"));  // Multi_OpenDev's hold
}

TEST_F(Recording, AStrictReplayGivesTheApplicationWhatTheStationGaveIt) {
    const std::vector<std::string> recorded = RecordRun();
    Replay();
    EXPECT_EQ(StationRun(), recorded);
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
}

TEST_F(Recording, ARecordingOfTheReplayIsTheRecording) {
    RecordRun();
    const std::vector<std::string> first = Lines(ReadFile(path_));
    Replay();
    const std::string again = path_ + ".again";
    std::string error;
    ASSERT_TRUE(qvrec::StartRecording(nullptr, again, &error)) << error;
    StationRun();
    ASSERT_TRUE(qvrec::StopRecording(&error)) << error;
    std::vector<std::string> second = Lines(ReadFile(again));
    remove(again.c_str());
    // Times differ; everything else is the same, line for line.
    auto untimed = [](std::vector<std::string> lines) {
        for (std::string& line : lines) {
            const size_t t = line.find("\"t\":");
            if (t != std::string::npos) line.erase(t, line.find(',', t) - t);
            const size_t ms = line.find(",\"ms\":");
            if (ms != std::string::npos) line.erase(ms, line.find('}', ms) - ms);
        }
        return lines;
    };
    EXPECT_EQ(untimed(second), untimed(first));
}

TEST_F(Recording, AStrictReplayNamesTheLineOfTheFirstWriteThatDiffers) {
    RecordRun();
    const std::vector<std::string> lines = Lines(ReadFile(path_));
    int line = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].find("\"event\":\"write\",\"dev\":1,\"pipe\":2") != std::string::npos) line = (int)k + 1;
    }
    ASSERT_NE(line, 0);
    Replay();
    StationRun("hellp");
    EXPECT_EQ(qvsim::Leftovers(),
              std::vector<std::string>{path_ + ":" + std::to_string(line) +
                                       ": recorded a write of 5 bytes 68656c6c6f on device 1 pipe 2, came a write of "
                                       "5 bytes 68656c6c70"});
}

TEST_F(Recording, ALooseReplayFeedsTheReadsWhateverIsSent) {
    const std::vector<std::string> recorded = RecordRun();
    Replay(qvrec::COMPARE_NONE);
    EXPECT_EQ(StationRun("something else entirely"), recorded);
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
}

TEST_F(Recording, AStrictReplayReportsRequestsTheRecordingLacksAndRecordedOnesThatNeverCame) {
    RecordRun();
    // Every comparison but a read's length: the read below asks for less
    // than the recorded one did, to get the recorded bytes cut to fit.
    Replay(qvrec::COMPARE_ALL & ~qvrec::COMPARE_READ_LENGTH);
    int32_t ids[127];
    int32_t count = 0;
    ASSERT_EQ(Multi_Init(ids, &count), 0);
    char buffer[8];
    EXPECT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, 1000), 8);  // the recorded greeting, cut to fit
    const std::vector<std::string> left = qvsim::Leftovers();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find(": recorded a write of 5 bytes 68656c6c6f on device 1 pipe 2, which never came"),
              std::string::npos)
        << left[0];

    EXPECT_EQ(Multi_WriteData(0, 9, "zz", 2, 1000), 2);
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{
                                      path_ + ": came a write of 2 bytes 7a7a on device 0 pipe 9 that the recording "
                                              "does not have (the recording has none on device 0 pipe 9)"});
}

TEST_F(Recording, ReplayKeepsRecordedTimesWhenAskedTo) {
    RecordRun();
    qvrec::Recording recording = Load();
    // The read of pipe 4 was under way for a while: made 50 ms long, it
    // still completes at a factor of 1, and times out at a factor of 200
    // against the library's time-out of 3 s.
    for (qvrec::Event& event : recording.events) {
        if (event.kind == qvrec::Kind::Read && event.pipe == 4) event.ms = 50;
    }
    for (double factor : {1.0, 200.0}) {
        RestoreLoadState();
        qvrec::ReplayOptions options;
        options.timeFactor = factor;
        qvrec::Replay(recording, options);
        int32_t ids[127];
        int32_t count = 0;
        ASSERT_EQ(Multi_Init(ids, &count), 0);
        char buffer[64];
        ASSERT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, 3000), 9);
        ASSERT_EQ(Multi_WriteData(1, 2, "hello", 5, 3000), 5);
        ASSERT_EQ(Multi_ReadData(1, 3, buffer, sizeof buffer, 1), -1);
        EXPECT_EQ(Multi_ReadData(0, 4, buffer, sizeof buffer, 3000), factor == 1.0 ? 3 : -1) << "factor " << factor;
    }
}

TEST_F(Recording, ARecordingThatCannotBeWrittenStopsWithoutFailingTheCalls) {
    PlugStation();
    std::string error;
    // /dev/full opens normally but fails each write for lack of space, so the start succeeds and
    // the error can only surface at the stop.
    ASSERT_TRUE(qvrec::StartRecording(nullptr, "/dev/full", &error)) << error;
    std::vector<std::string> seen = StationRun();
    std::string reason;
    EXPECT_FALSE(qvrec::StopRecording(&reason));
    EXPECT_EQ(reason, "writing /dev/full failed: No space left on device");
    RestoreLoadState();
    qvsim::Reset();
    PlugStation();
    EXPECT_EQ(StationRun(), seen);  // the same as without the recording
}

TEST_F(Recording, StartAndStopSayWhyTheyCannot) {
    std::string error;
    EXPECT_FALSE(qvrec::StartRecording(nullptr, ::testing::TempDir() + "no/such/folder/x.qvrec", &error));
    EXPECT_NE(error.find("cannot create "), std::string::npos) << error;
    EXPECT_NE(error.find(": No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(qvrec::StopRecording(&error));
    EXPECT_EQ(error, "no recording runs");
    ASSERT_TRUE(qvrec::StartRecording(nullptr, path_, &error));
    EXPECT_FALSE(qvrec::StartRecording(nullptr, path_ + "2", &error));
    EXPECT_EQ(error, "a recording into " + path_ + " runs already: stop it first");
    EXPECT_TRUE(qvrec::StopRecording(&error));
    // Nothing listed: the header alone, with the library's default class.
    EXPECT_EQ(ReadFile(path_),
              "{\"quelvix_recording\":1,\"quelvix\":\"" + kVersion + "\",\"arch\":\"x64\",\"system\":\"simulator\","
              "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}\n");
}

}  // namespace
