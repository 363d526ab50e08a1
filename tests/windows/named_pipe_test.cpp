// Real Win32 I/O under the shipped DLL: only the Setup API is simulated, and
// it lists one interface whose path names a named pipe that this test
// serves. The DLL's own, unredirected CreateFileA, ReadFile, WriteFile,
// CancelIo and events then work on real overlapped handles: the device's
// pipes "<path>\PIPE01" and so on are instances of further named pipes.
//
// Each call of the library opens a fresh client handle, so each one meets
// its own server instance, made listening before the call.
#include <string.h>

#include <string>
#include <thread>

#include "tests/windows/library.h"
#include "tests/windows/server_end.h"
#include "testkit/quelvix_testkit.h"

namespace wintest {
namespace {

const char kDevice[] = "\\\\.\\pipe\\quelvix-test-0";
std::string Under(const char* name) { return std::string(kDevice) + "\\" + name; }

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

class RealPipes : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = LoadLibraryUnderTest();
        ASSERT_NE(library_, nullptr);
        ASSERT_TRUE(quelvix::testkit::Attach(library_, quelvix::testkit::Scope::SetupApiOnly));
        lib_ = ExportsOf(library_);
        qvsim::Reset();
        qvsim::Plug(kDevice);
        {
            // Multi_Init opens the interface path itself to probe it.
            ServerEnd probe(kDevice);
            int32_t ids[127];
            int32_t count = -1;
            ASSERT_EQ(lib_.Init(ids, &count), 0);
            ASSERT_EQ(count, 1);
            ASSERT_EQ(ids[0], 0);
            EXPECT_TRUE(probe.WaitForClient());
        }
    }
    void TearDown() override {
        quelvix::testkit::Detach();
        if (library_ != nullptr) FreeLibrary(library_);
        qvsim::Reset();
    }

    HMODULE library_ = nullptr;
    scenario::Exports lib_ = {};
};

TEST_F(RealPipes, AWriteArrivesAtTheServer) {
    ServerEnd end(Under("PIPE01"));
    std::string received;
    std::thread server([&] {
        if (end.WaitForClient()) received = end.Read(64);
    });
    EXPECT_EQ(lib_.WriteData(0, 1, "hello", 5, 5000), 5);
    server.join();
    EXPECT_EQ(received, "hello");
}

TEST_F(RealPipes, AReadReturnsWhatTheServerSent) {
    ServerEnd end(Under("PIPE02"));
    bool sent = false;
    std::thread server([&] { sent = end.WaitForClient() && end.Write("world!"); });
    char buffer[64] = {};
    EXPECT_EQ(lib_.ReadData(0, 2, buffer, sizeof buffer, 5000), 6);
    server.join();
    EXPECT_TRUE(sent);
    EXPECT_STREQ(buffer, "world!");
}

// The read finds no data: it times out, is cancelled with the real CancelIo
// and its handle closed. Bytes the server sends only after the export has
// returned cannot reach that read; the next read gets them.
TEST_F(RealPipes, ATimedOutReadIsCancelledAndTheLateBytesGoToTheNextRead) {
    ServerEnd one(Under("PIPE03")), two(Under("PIPE03"));
    HANDLE exportReturned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool timedOutReadStillOpen = true, lateBytesSent = false;
    std::thread server([&] {
        const HANDLE connected[2] = {one.ConnectedEvent(), two.ConnectedEvent()};
        const DWORD which = WaitForMultipleObjects(2, connected, FALSE, kServerPatienceMs);
        if (which > WAIT_OBJECT_0 + 1) return;
        ServerEnd& used = which == WAIT_OBJECT_0 ? one : two;
        ServerEnd& next = which == WAIT_OBJECT_0 ? two : one;
        if (WaitForSingleObject(exportReturned, kServerPatienceMs) != WAIT_OBJECT_0) return;
        timedOutReadStillOpen = used.Write("late");
        lateBytesSent = next.WaitForClient() && next.Write("late");
    });

    char buffer[16];
    memset(buffer, 0xCC, sizeof buffer);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    EXPECT_EQ(lib_.ReadData(0, 3, buffer, sizeof buffer, 300), -1);
    QueryPerformanceCounter(&end);
    SetEvent(exportReturned);
    const double waited = Milliseconds(start, end);
    EXPECT_GE(waited, 280.0);   // it waited for its time-out (timer granularity aside)
    EXPECT_LT(waited, 5000.0);  // and not for anything else

    char next[16] = {};
    EXPECT_EQ(lib_.ReadData(0, 3, next, sizeof next, 5000), 4);
    server.join();
    CloseHandle(exportReturned);
    EXPECT_STREQ(next, "late");
    EXPECT_FALSE(timedOutReadStillOpen) << "the timed-out read's handle was still open after the export returned";
    EXPECT_TRUE(lateBytesSent);
    for (char c : buffer) EXPECT_EQ((unsigned char)c, 0xCC) << "the timed-out read wrote into the caller's buffer";
}

// Multi_OpenDev keeps a real handle on "<path>\0" open across calls, and
// Multi_CloseDev closes exactly that handle.
TEST_F(RealPipes, OpenDevHoldsARealHandleUntilCloseDev) {
    ServerEnd end(Under("0"));
    EXPECT_EQ(lib_.OpenDev(0), 0);
    ASSERT_TRUE(end.WaitForClient());
    EXPECT_TRUE(end.Write("x"));  // the client end is still open
    EXPECT_EQ(lib_.CloseDev(0), 0);
    EXPECT_FALSE(end.Write("y"));
    EXPECT_EQ(lib_.CloseDev(0), 0);  // a second close touches nothing
}

// A handle the library opened on the system before the simulator took over
// its file calls is still the system's: closing it passes through.
TEST_F(RealPipes, AHandleOpenedForRealIsClosedForRealOnceEverythingIsSimulated) {
    ServerEnd end(Under("0"));
    EXPECT_EQ(lib_.OpenDev(0), 0);
    ASSERT_TRUE(end.WaitForClient());
    quelvix::testkit::Detach();
    ASSERT_TRUE(quelvix::testkit::Attach(library_, quelvix::testkit::Scope::Everything));
    EXPECT_TRUE(end.Write("x"));
    EXPECT_EQ(lib_.CloseDev(0), 0);
    EXPECT_FALSE(end.Write("y")) << "the real handle was not closed";
    EXPECT_EQ(qvsim::TraceLines().back().compare(0, 11, "CloseHandle"), 0);
}

}  // namespace
}  // namespace wintest
