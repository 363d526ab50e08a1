// The simulator in a child of fork(), as Python's multiprocessing makes one
// on Linux: only the forking thread goes on there, so the parent's driver
// thread and the threads that wait on the model are not in the child. The
// reads that need the driver thread (a completion due later, the late end
// of a cancelled read) and a read that times out still end there, and the
// parent goes on as before.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/host/core_fixture.h"

namespace {

const std::string kPath = "\\\\?\\usb#vid_04b4&pid_1004#fork#{77f49320}";

// Runs `body` in a child process, which exits with what it gives (0 when
// all went well) or is ended by its alarm after 30 s: a hang fails the
// test instead of hanging it. Gives what became of the child, "" for an
// exit with 0.
template <typename Body>
std::string InChild(Body body) {
    fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        alarm(30);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return "waitpid failed";
    if (WIFSIGNALED(status)) return "the child was ended by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "the child exited with " + std::to_string(WEXITSTATUS(status));
    return "";
}

class Fork : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        qvsim::Plug(kPath);
        ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    }
};

struct Read {
    qvsim::Outcome outcome;
    DWORD timeoutMs;
    int32_t result;
};
const Read kReads[] = {
    {qvsim::Outcome::PendsUntilCancel(), 20, -1},               // times out
    {qvsim::Outcome::CompletesAfter(20, 0, 3), INFINITE, 3},    // ends on the driver thread
    {qvsim::Outcome::EndsAfterCancel(20, {1, 2}), 20, -1},      // its cancel ends on the driver thread
};

// Each read in turn on pipe 1: the number that did not end as they should,
// with their result and with nothing of theirs left in flight.
int RunReads() {
    const int inFlight = qvsim::GetCounts().inFlight;
    int wrong = 0;
    for (const Read& read : kReads) {
        qvsim::ScriptPipe(kPath, 1, read.outcome);
        char buffer[8];
        if (Multi_ReadData(0, 1, buffer, sizeof buffer, read.timeoutMs) != read.result) ++wrong;
        if (qvsim::GetCounts().inFlight != inFlight) ++wrong;
    }
    return wrong;
}

TEST_F(Fork, ReadsEndInTheChildAndTheParentGoesOn) {
    // The parent's driver thread runs and waits for work, as it does once a
    // completion was due; another thread of the parent waits on an event.
    ASSERT_EQ(RunReads(), 0);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    qvsim::ClearTrace();
    DWORD waited = 0;
    std::thread waiter([&] { waited = WaitForSingleObject(event, INFINITE); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (qvsim::TraceOf("WaitForSingleObject").empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    EXPECT_EQ(qvsim::TraceOf("WaitForSingleObject").size(), 1u) << "the waiter never began to wait";

    EXPECT_EQ(InChild([event] {
                  int wrong = RunReads();
                  // The event's waiter is the parent's: the child's own wait
                  // and signal go by it.
                  if (WaitForSingleObject(event, 10) != WAIT_TIMEOUT) ++wrong;
                  SetEvent(event);
                  if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0) ++wrong;
                  return wrong;
              }),
              "");

    EXPECT_EQ(RunReads(), 0);
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    CloseHandle(event);
}

}  // namespace
