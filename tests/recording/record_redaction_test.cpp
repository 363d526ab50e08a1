// Redaction at record time: the recorder redacts each event before it is
// written, so that the file never holds what the rules take, and what it
// writes still loads and replays, also as a run added to a recording.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quelvix.h"
#include "recording/format.h"
#include "recording/recorder.h"
#include "recording/replay.h"
#include "sim/sim.h"
#include "tests/host/library_state.h"

namespace {

std::string PathOf(const std::string& instance) {
    return "\\\\?\\usb#vid_1234&pid_5678#" + instance + "#{77f49320-16ef-11d2-ad51-006097b514dd}";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run: every listed device read on pipe 1 and asked its Read answer.
std::vector<std::string> ApplicationRun() {
    std::vector<std::string> seen;
    int32_t ids[127] = {};
    int32_t count = 0;
    const int32_t result = Multi_Init(ids, &count);
    seen.push_back("init " + std::to_string(result) + " count " + std::to_string(count));
    for (int32_t k = 0; k < count; ++k) {
        char buffer[16] = {};
        seen.push_back("read " + std::to_string(Multi_ReadData(ids[k], 1, buffer, sizeof buffer, 1000)));
        uint8_t answer = 0;
        seen.push_back("vendor " + std::to_string(Multi_Vender_Read(ids[k], &answer)));
    }
    return seen;
}

// Devices that tell secrets: "secret" on pipe 1, 0x5a to the Read request.
// The first `plugged` of them are plugged already.
void PlugTellers(const std::vector<std::string>& instances, size_t plugged = 0) {
    for (const std::string& instance : instances) {
        if (plugged > 0) --plugged;
        else qvsim::Plug(PathOf(instance));
        qvsim::PutPipeData(PathOf(instance), 1, {'s', 'e', 'c', 'r', 'e', 't'});
        qvsim::SetReadAnswer(PathOf(instance), 0x5a);
    }
}

class RecordRedaction : public ::testing::Test {
  protected:
    void SetUp() override {
        RestoreLoadState();
        qvsim::Reset();
        path_ = ::testing::TempDir() + "redacted-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".qvrec";
        remove(path_.c_str());
    }
    void TearDown() override {
        std::string ignored;
        if (qvrec::RecordingRuns()) qvrec::StopRecording(&ignored);
        remove(path_.c_str());
    }

    std::vector<std::string> Record(qvrec::RecordMode mode, const std::string& rules) {
        qvrec::RecordOptions options;
        options.mode = mode;
        options.redaction = rules;
        std::string error;
        EXPECT_TRUE(qvrec::StartRecording(nullptr, path_, options, &error)) << error;
        std::vector<std::string> seen = ApplicationRun();
        EXPECT_TRUE(qvrec::StopRecording(&error)) << error;
        return seen;
    }

    // The file loaded, and its runs replayed strictly in a fresh library:
    // each as the application saw it when it was recorded.
    qvrec::Recording LoadAndReplay(const std::vector<std::vector<std::string>>& runs) {
        qvrec::Recording recording;
        std::string error;
        EXPECT_TRUE(qvrec::LoadRecording(path_, &recording, &error)) << error;
        if (runs.empty()) return recording;
        RestoreLoadState();
        qvrec::Replay(recording);
        for (const std::vector<std::string>& run : runs) EXPECT_EQ(ApplicationRun(), run);
        EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
        return recording;
    }

    std::string path_;
};

TEST_F(RecordRedaction, NothingTheRulesTakeReachesTheFile) {
    PlugTellers({"sn0001", "sn0002"});
    const std::vector<std::string> seen = Record(qvrec::RecordMode::Replace, "serials,pipe:1,vendor");
    const std::string text = ReadFile(path_);
    for (const char* secret : {"sn0001", "sn0002", "736563726574" /* "secret" */, "\"5a\""}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    }
    EXPECT_NE(text.find("\"count\":6,\"data\":\"000000000000\""), std::string::npos) << text;
    const qvrec::Recording recording = LoadAndReplay({seen});
    EXPECT_EQ(recording.devices, (std::vector<std::string>{PathOf("serial1"), PathOf("serial2")}));
}

TEST_F(RecordRedaction, MalformedRulesAreRefusedBeforeAnyFileIsMade) {
    qvrec::RecordOptions options;
    options.redaction = "serials,pipe:x";
    std::string error;
    qvrec::StartRefusal refusal = qvrec::StartRefusal::None;
    EXPECT_FALSE(qvrec::StartRecording(nullptr, path_, options, &error, &refusal));
    EXPECT_EQ(refusal, qvrec::StartRefusal::Rules);
    EXPECT_NE(error.find("the redaction rules: \"pipe:x\" is no redaction rule"), std::string::npos) << error;
    EXPECT_EQ(fopen(path_.c_str(), "rb"), nullptr);
}

// A run added to a recording, redacted: the file still loads. The devices
// it held keep their paths and numbers, and the run's new paths get
// placeholders that none of the file's has. Onto a recording with its
// serials, the units it held are known again and both runs replay as they
// ran; onto a redacted one they cannot be, and come as new devices.
TEST_F(RecordRedaction, AnAddedRunIsRedactedWithoutMixingTheFilesDevices) {
    struct Case {
        const char* what;
        std::string firstRules;
        std::vector<std::string> devices;  // after both runs
        bool replaysAsRecorded;
    };
    const Case cases[] = {
        {"onto a redacted recording", "serials",
         {PathOf("serial1"), PathOf("serial2"), PathOf("serial3"), PathOf("serial4"), PathOf("serial5")}, false},
        {"onto a recording with its serials", "", {PathOf("sn0001"), PathOf("sn0002"), PathOf("serial3")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreLoadState();
        qvsim::Reset();
        remove(path_.c_str());
        PlugTellers({"sn0001", "sn0002"});
        const std::vector<std::string> first = Record(qvrec::RecordMode::New, c.firstRules);
        PlugTellers({"sn0001", "sn0002", "sn0003"}, 2);
        const std::vector<std::string> second = Record(qvrec::RecordMode::Append, "serials");
        EXPECT_EQ(ReadFile(path_).find("sn0003"), std::string::npos);
        const qvrec::Recording recording =
            LoadAndReplay(c.replaysAsRecorded ? std::vector<std::vector<std::string>>{first, second}
                                              : std::vector<std::vector<std::string>>{});
        EXPECT_EQ(recording.devices, c.devices);
    }
}

}  // namespace
