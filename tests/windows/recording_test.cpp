// The shipped DLL recorded on real overlapped I/O, then replayed on the
// simulator: the recorder goes into Quelvix.dll's import table over the
// system's file functions (the kit lists one interface, a named pipe this
// test serves, as the real-pipe tests do), and the replay gives a freshly
// loaded DLL the same results for the same calls.
#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "recording/format.h"
#include "recording/recorder.h"
#include "recording/replay.h"
#include "tests/windows/library.h"
#include "tests/windows/server_end.h"
#include "testkit/import_table.h"
#include "testkit/quelvix_testkit.h"

namespace wintest {
namespace {

const char kDevice[] = "\\\\.\\pipe\\quelvix-recording-0";

std::string Under(const char* name) { return std::string(kDevice) + "\\" + name; }

std::string Shown(const char* what, int32_t result, const char* bytes = nullptr) {
    std::string text = std::string(what) + " " + std::to_string(result);
    if (bytes != nullptr && result > 0) text += " " + std::string(bytes, (size_t)result);
    return text;
}

// What the application sees of a short run on the device.
std::vector<std::string> StationRun(const scenario::Exports& lib, const char* sent = "hello") {
    std::vector<std::string> seen;
    int32_t ids[127];
    int32_t count = 0;
    const int32_t init = lib.Init(ids, &count);
    seen.push_back(Shown("init", init) + " count " + std::to_string(count));
    seen.push_back(Shown("write", lib.WriteData(0, 1, sent, 5, 5000)));
    char buffer[64] = {};
    seen.push_back(Shown("read", lib.ReadData(0, 2, buffer, sizeof buffer, 5000), buffer));
    seen.push_back(Shown("read that times out", lib.ReadData(0, 3, buffer, sizeof buffer, 200)));
    uint8_t answer = 0;
    const int32_t vendor = lib.VendorRead(0, &answer);  // a named pipe knows no vendor request
    seen.push_back(Shown("vendor read", vendor) + " " + std::to_string(answer));
    seen.push_back(Shown("open", lib.OpenDev(0)));
    seen.push_back(Shown("close", lib.CloseDev(0)));
    return seen;
}

std::string TempFile(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + name;
}

TEST(RecordingOnRealPipes, TheReplayGivesTheApplicationWhatTheRealPipesGaveIt) {
    const std::string file = TempFile("quelvix-real-pipes.qvrec");
    std::vector<std::string> recorded;
    {
        HMODULE library = LoadLibraryUnderTest();
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(quelvix::testkit::Attach(library, quelvix::testkit::Scope::SetupApiOnly));
        qvsim::Reset();
        qvsim::Plug(kDevice);
        std::string error;
        ASSERT_TRUE(qvrec::StartRecording(library, file, &error)) << error;

        // A server instance for every open of the run, listening before it.
        ServerEnd probe(kDevice), one(Under("PIPE01")), two(Under("PIPE02")), three(Under("PIPE03")),
            vendor(kDevice), held(Under("0"));
        std::string received;
        bool sent = false;
        std::thread server([&] {
            if (one.WaitForClient()) received = one.Read(64);
            sent = two.WaitForClient() && two.Write("world!");
        });
        recorded = StationRun(ExportsOf(library));
        server.join();
        EXPECT_EQ(received, "hello");
        EXPECT_TRUE(sent);

        std::string reason;
        EXPECT_TRUE(qvrec::StopRecording(&reason)) << reason;
        quelvix::testkit::Detach();
        FreeLibrary(library);
    }
    EXPECT_EQ(recorded[0], "init 0 count 1");
    EXPECT_EQ(recorded[1], "write 5");
    EXPECT_EQ(recorded[2], "read 6 world!");
    EXPECT_EQ(recorded[3], "read that times out -1");

    qvrec::Recording recording;
    std::string error;
    ASSERT_TRUE(qvrec::LoadRecording(file, &recording, &error)) << error;
    EXPECT_EQ(recording.header.system, "windows");
    EXPECT_EQ(recording.header.arch, sizeof(void*) == 8 ? "x64" : "x86");
    EXPECT_EQ(recording.devices, std::vector<std::string>{kDevice});

    // A new process of the application: a fresh DLL, on the replayed devices.
    HMODULE library = LoadLibraryUnderTest();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(quelvix::testkit::Attach(library));
    qvrec::Replay(recording);
    EXPECT_EQ(StationRun(ExportsOf(library)), recorded);
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
    quelvix::testkit::Detach();
    FreeLibrary(library);

    // One byte sent differently: the strict replay names the recorded line.
    int line = 0;
    for (const qvrec::Event& event : recording.events) {
        if (event.kind == qvrec::Kind::Write) line = event.line;
    }
    library = LoadLibraryUnderTest();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(quelvix::testkit::Attach(library));
    qvrec::Replay(recording);
    StationRun(ExportsOf(library), "jello");
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{file + ":" + std::to_string(line) +
                                                           ": recorded a write of 5 bytes 68656c6c6f on device 0 "
                                                           "pipe 1, came a write of 5 bytes 6a656c6c6f"});
    quelvix::testkit::Detach();
    FreeLibrary(library);
    qvsim::Reset();
    remove(file.c_str());
}

// The recorder stacks on the kit attached before it, and restores exactly
// what it found: the kit's entries, which the kit's detach then restores.
TEST(RecordingOnRealPipes, TheRecorderPutsBackWhatItFoundInTheImportTable) {
    HMODULE library = LoadLibraryUnderTest();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(quelvix::testkit::Attach(library));
    qvsim::Reset();
    qvsim::Plug(kDevice);
    const std::string file = TempFile("quelvix-stacked.qvrec");
    std::string error;
    ASSERT_TRUE(qvrec::StartRecording(library, file, &error)) << error;
    scenario::Exports lib = ExportsOf(library);
    int32_t ids[127];
    int32_t count = 0;
    EXPECT_EQ(lib.Init(ids, &count), 0);
    ASSERT_TRUE(qvrec::StopRecording(&error)) << error;
    qvsim::ClearTrace();
    EXPECT_EQ(lib.Init(ids, &count), 0);
    EXPECT_FALSE(qvsim::Trace().empty()) << "the kit's functions are no longer in the import table";
    qvrec::Recording recording;
    ASSERT_TRUE(qvrec::LoadRecording(file, &recording, &error)) << error;
    EXPECT_FALSE(recording.events.empty());
    EXPECT_FALSE(qvrec::StartRecording(GetModuleHandleA(nullptr), file, &error));
    EXPECT_NE(error.find("no Quelvix.dll"), std::string::npos) << error;
    quelvix::testkit::Detach();
    FreeLibrary(library);
    qvsim::Reset();
    remove(file.c_str());
}

// The kit and the recorder in the other order: the kit is not attached over
// a running recording, and a kit detached while the recording runs leaves
// the system's functions, which the recorder's stop then leaves in place.
TEST(RecordingOnRealPipes, TheKitAndTheRecorderInTheOtherOrderLeaveTheSystemsFunctions) {
    HMODULE library = LoadLibraryUnderTest();
    ASSERT_NE(library, nullptr);
    void** slot = quelvix::testkit::FindImportSlot(library, "KERNEL32.dll", "CreateFileA");
    ASSERT_NE(slot, nullptr);
    void* system = *slot;
    const std::string file = TempFile("quelvix-order.qvrec");
    std::string error;

    ASSERT_TRUE(qvrec::StartRecording(library, file, &error)) << error;
    EXPECT_FALSE(quelvix::testkit::Attach(library));
    ASSERT_TRUE(qvrec::StopRecording(&error)) << error;
    EXPECT_EQ(*slot, system);

    ASSERT_TRUE(quelvix::testkit::Attach(library));
    ASSERT_TRUE(qvrec::StartRecording(library, file, &error)) << error;
    quelvix::testkit::Detach();
    EXPECT_EQ(*slot, system);
    ASSERT_TRUE(qvrec::StopRecording(&error)) << error;
    EXPECT_EQ(*slot, system) << "the recorder put the kit's function back after the kit's detach";
    FreeLibrary(library);
    qvsim::Reset();
    remove(file.c_str());
}

}  // namespace
}  // namespace wintest
