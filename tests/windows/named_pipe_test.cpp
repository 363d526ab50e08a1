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

// What a read pending on the client end of a real named pipe gets when the
// server lets go of the other end: it ends at once, failing with the pipe's
// own error, and so does every later read on that handle. A device's driver
// ends its requests at a surprise removal with ERROR_DEVICE_NOT_CONNECTED
// (1167) instead, which is what qvsim::Unplug gives unless a test names
// another (sim/sim.h).
TEST(RealPipeEnds, AReadPendingOnTheClientEndsWhenTheServerLetsGo) {
    struct Case {
        const char* what;
        bool disconnect;  // DisconnectNamedPipe; else CloseHandle of the server's end
        DWORD pending;    // the error of the read under way
        DWORD later;      // the error of a read issued afterwards
    };
    const Case cases[] = {
        {"DisconnectNamedPipe", true, ERROR_PIPE_NOT_CONNECTED, ERROR_PIPE_NOT_CONNECTED},  // 233
        {"CloseHandle", false, ERROR_BROKEN_PIPE, ERROR_BROKEN_PIPE},                     // 109
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = Under("ends");
        ServerEnd server(name);
        HANDLE client = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_TRUE(server.WaitForClient());
        OVERLAPPED record = {};
        record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        char buffer[16];
        EXPECT_FALSE(ReadFile(client, buffer, sizeof buffer, nullptr, &record));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_IO_PENDING);
        EXPECT_EQ(WaitForSingleObject(record.hEvent, 50), (DWORD)WAIT_TIMEOUT) << "the read did not wait for data";

        if (c.disconnect) {
            server.Disconnect();
        } else {
            server.Close();
        }
        EXPECT_EQ(WaitForSingleObject(record.hEvent, kServerPatienceMs), (DWORD)WAIT_OBJECT_0);
        DWORD count = 77;
        const BOOL ended = GetOverlappedResult(client, &record, &count, TRUE);
        const DWORD pending = GetLastError();
        EXPECT_FALSE(ended);
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(count, 0u);

        ResetEvent(record.hEvent);
        const BOOL issued = ReadFile(client, buffer, sizeof buffer, nullptr, &record);
        const DWORD later = GetLastError();
        EXPECT_FALSE(issued);
        EXPECT_EQ(later, c.later);
        if (!issued && later == ERROR_IO_PENDING) {
            CancelIo(client);
            GetOverlappedResult(client, &record, &count, TRUE);
        }
        CloseHandle(record.hEvent);
        CloseHandle(client);
    }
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

// The library's read on a real pipe whose server lets go while it waits:
// it fails at once rather than at its long time-out, as a read of a device
// pulled out does (qvkit_unplug_with_error(path, 233) simulates this one).
TEST_F(RealPipes, AReadEndsAtOnceWhenTheServerLetsGo) {
    ServerEnd end(Under("PIPE04"));
    std::thread server([&] {
        if (!end.WaitForClient()) return;
        Sleep(50);  // the read is under way by then, or fails at once all the same
        end.Disconnect();
    });
    char buffer[16];
    LARGE_INTEGER start, stop;
    QueryPerformanceCounter(&start);
    EXPECT_EQ(lib_.ReadData(0, 4, buffer, sizeof buffer, 30000), -1);
    QueryPerformanceCounter(&stop);
    server.join();
    EXPECT_LT(Milliseconds(start, stop), 10000.0) << "the read waited for its time-out";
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
