// The record modes: a start replaces a file, refuses one that is there, or
// adds a run at its end; a start that is refused leaves the file as it was.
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

using qvrec::RecordMode;
using qvrec::StartRefusal;

using recording_fixture::Hex;
using recording_fixture::kFirst;
using recording_fixture::kSecond;
using recording_fixture::Lines;
using recording_fixture::ReadFile;

// The header this library writes: its version, as quelvix.h states it.
const std::string kHeader =
    "{\"quelvix_recording\":1,\"quelvix\":\"" + std::to_string(QUELVIX_VERSION_MAJOR) + "." +
    std::to_string(QUELVIX_VERSION_MINOR) + "." + std::to_string(QUELVIX_VERSION_PATCH) +
    "\",\"arch\":\"x64\",\"system\":\"simulator\","
    "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}\n";

// Binary mode keeps each "\n" a single byte, so the byte-for-byte comparison with ReadFile holds
// on Windows too. A file already there is truncated, and the stream closes on return, before a
// recorder opens the path.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Opening with "rb" never creates the file, so asking does not change the answer. A file that
// cannot be opened for reading counts as absent.
bool Exists(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file != nullptr) fclose(file);
    return file != nullptr;
}

// One run of an application: what it saw. Each device listed gets `word`
// written to its pipe 2 and is read from pipe 1.
std::vector<std::string> ApplicationRun(const std::string& word) {
    std::vector<std::string> seen;
    // The count starts at 0, so an init that reports no devices leaves the loop below with nothing
    // to do, and the run is then just its "init" entry.
    int32_t ids[127] = {};
    int32_t count = 0;
    seen.push_back("init " + std::to_string(Multi_Init(ids, &count)) + " count " + std::to_string(count));
    for (int32_t k = 0; k < count; ++k) {
        char buffer[16] = {};
        const int32_t n = Multi_ReadData(ids[k], 1, buffer, sizeof buffer, 1000);
        // The bytes go in by their length, not as a C string, and a zero or negative result adds
        // none. A read of "two" ends in " 3 two", a failed one in its code and a space.
        seen.push_back("read " + std::to_string(ids[k]) + " " + std::to_string(n) + " " +
                       std::string(buffer, n > 0 ? (size_t)n : 0));
        seen.push_back("write " + std::to_string(Multi_WriteData(ids[k], 2, word.data(), (uint32_t)word.size(), 1000)));
    }
    return seen;
}

// The greeting is queued before any run, so that the run's read on pipe 1 has something to return.
void Plug(const std::string& path, const std::string& greeting) {
    qvsim::Plug(path);
    qvsim::PutPipeData(path, 1, std::vector<uint8_t>(greeting.begin(), greeting.end()));
}

// Gives each test a fresh library state, a reset simulator and a file path of its own, with
// helpers that record one application run and load the result.
class RecordModes : public ::testing::Test {
  protected:
    void SetUp() override {
        RestoreLoadState();
        qvsim::Reset();
        path_ = ::testing::TempDir() + "modes-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                ".qvrec";
        // A file left by an earlier run that was cut short would make a New start refuse and an
        // Append start add to it.
        remove(path_.c_str());
    }
    void TearDown() override {
        std::string ignored;
        // A test that fails between start and stop leaves the recorder running; it is stopped here
        // so that it neither holds the file nor records the next test's calls.
        if (qvrec::RecordingRuns()) qvrec::StopRecording(&ignored);
        remove(path_.c_str());
    }

    // Records `word`'s run in `mode`, and gives what the application saw.
    std::vector<std::string> Record(RecordMode mode, const std::string& word) {
        qvrec::RecordOptions options;
        options.mode = mode;
        std::string error;
        EXPECT_TRUE(qvrec::StartRecording(nullptr, path_, options, &error)) << error;
        std::vector<std::string> seen = ApplicationRun(word);
        EXPECT_TRUE(qvrec::StopRecording(&error)) << error;
        return seen;
    }

    // A failed load is reported but does not end the test, so callers that index the events check
    // their number first.
    qvrec::Recording Load() {
        qvrec::Recording recording;
        std::string error;
        EXPECT_TRUE(qvrec::LoadRecording(path_, &recording, &error)) << error;
        return recording;
    }

    std::string path_;
};

TEST_F(RecordModes, NewAndAppendMakeTheFileThatIsNotThereAndReplaceReplacesIt) {
    qvsim::Plug(kFirst);
    for (RecordMode mode : {RecordMode::New, RecordMode::Append, RecordMode::Replace}) {
        qvsim::PutPipeData(kFirst, 1, {'1'});
        // Each round starts without the previous mode's recording: with it there, Append would
        // extend a file rather than make one.
        remove(path_.c_str());
        // Replace gets text that is no recording, so the header check below also shows that none
        // of the old text is left at the front.
        if (mode == RecordMode::Replace) WriteFile(path_, "what was there\n");
        Record(mode, "a");
        const qvrec::Recording recording = Load();
        EXPECT_EQ(recording.devices, std::vector<std::string>{kFirst});
        EXPECT_EQ(ReadFile(path_).compare(0, kHeader.size(), kHeader), 0);
    }
}

// Each refused start: its reason, and the file as it was (or still absent).
TEST_F(RecordModes, ARefusedStartLeavesTheFileAsItWas) {
    // A complete header, so that only its arch and system can be the reason for refusing it.
    const std::string other =
        "{\"quelvix_recording\":1,\"quelvix\":\"1.0.0\",\"arch\":\"x86\",\"system\":\"windows\","
        "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}\n";
    struct Case {
        const char* what;
        RecordMode mode;
        const char* folder;  // under the temporary folder, or null for path_
        std::string before;  // the file's text; empty: no file
        StartRefusal refusal;
        std::string words;   // in the message
    };
    const Case cases[] = {
        {"new over a recording", RecordMode::New, nullptr, kHeader, StartRefusal::File,
         "the file is there, and a new recording replaces none"},
        {"new over any file", RecordMode::New, nullptr, "x", StartRefusal::File, "the file is there"},
        {"append to a file that does not load", RecordMode::Append, nullptr, kHeader + "{\"t\":0,\"event\":\"open\",\"dev\":0,\"error\":0}\n",
         StartRefusal::Recording, ":2: the event names device 0"},
        {"append to a truncated recording", RecordMode::Append, nullptr, kHeader.substr(0, 20), StartRefusal::Recording,
         ":1: the file ends inside this line"},
        {"append to another system's recording", RecordMode::Append, nullptr, other, StartRefusal::Recording,
         ":1: recorded by x86 windows, and this is x64 simulator"},
        {"append in no folder", RecordMode::Append, "no/such/folder/x.qvrec", "", StartRefusal::File,
         "cannot create "},
        {"new in no folder", RecordMode::New, "no/such/folder/x.qvrec", "", StartRefusal::File, "cannot create "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.folder != nullptr ? ::testing::TempDir() + c.folder : path_;
        remove(path.c_str());
        if (!c.before.empty()) WriteFile(path, c.before);
        qvrec::RecordOptions options;
        options.mode = c.mode;
        std::string error;
        // Starts at None, so that the expected reason can only come from StartRecording itself.
        StartRefusal refusal = StartRefusal::None;
        EXPECT_FALSE(qvrec::StartRecording(nullptr, path, options, &error, &refusal));
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        EXPECT_FALSE(qvrec::RecordingRuns());
        if (c.before.empty()) {
            EXPECT_FALSE(Exists(path));
        } else {
            EXPECT_EQ(ReadFile(path), c.before);
        }
    }
}

TEST_F(RecordModes, AnAppendedRunFollowsTheOldOneAndKeepsItsDevicesNumbers) {
    Plug(kSecond, "two");
    const std::vector<std::string> first = Record(RecordMode::New, "a");
    const qvrec::Recording before = Load();
    const std::string oldText = ReadFile(path_);
    // An event's end is its start plus its duration: one begun at 5 that took 3 ends at 8. The
    // maximum is taken over all of them, because one that began earlier may end later.
    double latest = 0;
    for (const qvrec::Event& event : before.events) latest = std::max(latest, event.t + event.ms);

    Plug(kFirst, "one");  // new to the recording
    // Other bytes than the first run's "two", so a replay that mixed up the runs would show in
    // what they read.
    qvsim::PutPipeData(kSecond, 1, {'2'});
    const std::vector<std::string> second = Record(RecordMode::Append, "b");
    const std::string text = ReadFile(path_);
    ASSERT_EQ(text.compare(0, oldText.size(), oldText), 0) << "the old run stays as it was";
    // The first header's field name starts at index 1, after the brace, so a search from 2 finds
    // only a second header.
    EXPECT_EQ(text.find("\"quelvix_recording\"", 2), std::string::npos) << "one header";
    const qvrec::Recording after = Load();
    // kSecond was listed alone in the first run and keeps number 0; kFirst, new in the second,
    // gets 1.
    EXPECT_EQ(after.devices, (std::vector<std::string>{kSecond, kFirst}));
    // An ASSERT, because the next line indexes the first added event, which would lie past the end
    // if nothing had been added.
    ASSERT_GT(after.events.size(), before.events.size());
    EXPECT_GE(after.events[before.events.size()].t, latest);
    bool wroteToTheNewDevice = false;
    for (size_t k = before.events.size(); k < after.events.size(); ++k) {
        const qvrec::Event& event = after.events[k];
        // Both devices are sent "b", so only a write under number 1 shows that the new device was
        // recorded as itself.
        if (event.kind == qvrec::Kind::Write && event.data == std::vector<uint8_t>{'b'})
            wroteToTheNewDevice |= event.device == 1;
    }
    EXPECT_TRUE(wroteToTheNewDevice);

    // Both runs, replayed strictly one after the other, as they were recorded.
    RestoreLoadState();
    // The state is restored once for both runs, as in the recording, where the second run followed
    // the first in the same library state.
    qvrec::Replay(after, qvrec::ReplayOptions());
    EXPECT_EQ(ApplicationRun("a"), first);
    EXPECT_EQ(ApplicationRun("b"), second);
    // Equal results alone would not show something left unused once both runs are over.
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
}

}  // namespace
