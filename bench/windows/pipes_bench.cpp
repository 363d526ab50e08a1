// Multi_WriteData and Multi_ReadData of the shipped Quelvix.dll on real named
// pipes, each beside the same Win32 sequence made directly (the bare twin of
// bench/bare_sequence.cpp, built for Windows), the two alternating call by
// call. The test kit simulates the Setup API alone (Scope::SetupApiOnly, as
// tests/windows/named_pipe_test.cpp does): it lists one interface whose path
// names a named pipe this program serves, and the DLL's CreateFileA,
// WriteFile, ReadFile, events, waits and closes are the system's.
//
// Each call opens its own client handle, so each meets a server instance of
// its own, made before the call and closed after it, outside the timing:
//   - a write finds an instance that nobody reads; its 64 bytes go into the
//     pipe's buffer and the write completes at once;
//   - a read finds an instance whose server thread writes 64 bytes as soon
//     as the client has connected; the read may pend until they are there,
//     so its time includes that thread's wake-up, for both sides alike.
//
// Then the same again with a recording running (recording/recorder.h: its
// wrappers in the DLL's import table in front of the system's functions;
// the bare sequence calls the system directly and is not recorded), and
// what recording adds to a call on real I/O: the library/bare ratio with
// the recording running over the one without. Each ratio compares calls
// made alternately, so the machine's pace, which moves between the two
// phases, is the same on both of its sides.
//
// Run by tools/bench.sh --wine; options --rounds=N (default 10) and
// --calls=N (calls per side and round, default 200). Prints per export the
// median time per call of the library and of the bare sequence, their ratio,
// and the lowest and highest ratio of the rounds' total times.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "bench/bare_sequence.h"
#include "quelvix.h"
#include "recording/recorder.h"
#include "testkit/quelvix_testkit.h"
#include "sim/sim.h"

namespace {

constexpr DWORD LENGTH = 64;
constexpr DWORD TIMEOUT_MS = 5000;  // only a broken call waits this long
constexpr DWORD SERVER_PATIENCE_MS = 10000;

std::string device;  // "\\.\pipe\quelvix-bench-<process id>"

HANDLE NewInstance(const std::string& name) {
    return CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
}

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return (double)counter.QuadPart / (double)frequency.QuadPart;
}

// The server of the read pipe: for each call, makes an instance, tells the
// caller it is there, sends LENGTH bytes once a client has connected, and
// closes the instance once the client has closed its end.
class ReadServer {
  public:
    explicit ReadServer(const std::string& name) : name_(name) {
        prepare_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        done_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Loop, this, 0, nullptr);
    }
    ~ReadServer() {
        stop_ = true;
        SetEvent(prepare_);
        WaitForSingleObject(thread_, SERVER_PATIENCE_MS);
        for (HANDLE h : {thread_, prepare_, ready_, done_}) CloseHandle(h);
    }
    // Before a read: an instance is listening when this returns.
    bool Prepare() {
        SetEvent(prepare_);
        return WaitForSingleObject(ready_, SERVER_PATIENCE_MS) == WAIT_OBJECT_0 && ok_;
    }
    // After the read: the instance is gone when this returns.
    bool Finish() { return WaitForSingleObject(done_, SERVER_PATIENCE_MS) == WAIT_OBJECT_0 && ok_; }

  private:
    static DWORD WINAPI Loop(void* self) {
        static_cast<ReadServer*>(self)->Serve();
        return 0;
    }
    void Serve() {
        char bytes[LENGTH];
        memset(bytes, 0x42, sizeof bytes);
        while (WaitForSingleObject(prepare_, INFINITE) == WAIT_OBJECT_0 && !stop_) {
            HANDLE pipe = NewInstance(name_);
            ok_ = pipe != INVALID_HANDLE_VALUE;
            SetEvent(ready_);
            if (!ok_) continue;
            DWORD count = 0;
            if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) ok_ = false;
            if (ok_ && (!WriteFile(pipe, bytes, LENGTH, &count, nullptr) || count != LENGTH)) ok_ = false;
            char rest;
            while (ok_ && ReadFile(pipe, &rest, 1, &count, nullptr)) {
            }  // until the client has closed its end
            CloseHandle(pipe);
            SetEvent(done_);
        }
    }

    const std::string name_;
    HANDLE prepare_, ready_, done_, thread_;
    std::atomic<bool> stop_{false}, ok_{true};
};

struct Side {
    std::vector<double> calls;   // seconds per call
    std::vector<double> rounds;  // seconds per round
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One timed call: `before` makes its server instance, `after` waits for
// that instance to be gone, both outside the timing.
template <typename Call, typename Before, typename After>
bool Time(Side* side, double* roundTotal, Call call, Before before, After after) {
    if (!before()) return false;
    const double start = Now();
    const bool ok = call() == (int32_t)LENGTH;
    const double took = Now() - start;
    if (!after()) return false;
    side->calls.push_back(took);
    *roundTotal += took;
    return ok;
}

// Gives the median ratio library/bare in `ratio`.
template <typename Library, typename Bare, typename Before, typename After>
bool Compare(const char* name, int rounds, int calls, Library library, Bare bare, Before before, After after,
             double* ratio) {
    Side lib, twin;
    for (int round = 0; round < rounds; ++round) {
        double libTotal = 0, twinTotal = 0;
        for (int i = 0; i < calls; ++i) {
            if (!Time(&lib, &libTotal, library, before, after) || !Time(&twin, &twinTotal, bare, before, after)) {
                fprintf(stderr, "pipes bench: a call of %s failed (round %d, call %d)\n", name, round, i);
                return false;
            }
        }
        lib.rounds.push_back(libTotal);
        twin.rounds.push_back(twinTotal);
    }
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) ratios.push_back(lib.rounds[round] / twin.rounds[round]);
    const double libMedian = Median(lib.calls), twinMedian = Median(twin.calls);
    *ratio = libMedian / twinMedian;
    printf("%s: library/bare = %.2f (library %.1f us, bare %.1f us per call, medians of %d calls each); "
           "rounds of %d calls: %.2f-%.2f\n",
           name, libMedian / twinMedian, libMedian * 1e6, twinMedian * 1e6, rounds * calls, calls,
           *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return true;
}

int Option(int argc, char** argv, const char* prefix, int fallback) {
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], prefix, strlen(prefix)) == 0) return atoi(argv[i] + strlen(prefix));
    }
    return fallback;
}

// Lists the one interface: Multi_Init opens its path itself to probe it.
bool ListTheDevice() {
    qvsim::Reset();
    qvsim::Plug(device);
    HANDLE probe = NewInstance(device);
    int32_t ids[127];
    int32_t count = 0;
    const bool listed = probe != INVALID_HANDLE_VALUE && Multi_Init(ids, &count) == 0 && count == 1 && ids[0] == 0;
    CloseHandle(probe);
    return listed;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = Option(argc, argv, "--rounds=", 10);
    const int calls = Option(argc, argv, "--calls=", 200);
    if (rounds < 1 || calls < 1) {
        fprintf(stderr, "usage: quelvix_bench_pipes [--rounds=N] [--calls=N]\n");
        return 2;
    }
    device = "\\\\.\\pipe\\quelvix-bench-" + std::to_string(GetCurrentProcessId());
    HMODULE library = GetModuleHandleA("Quelvix.dll");
    if (library == nullptr || !quelvix::testkit::Attach(library, quelvix::testkit::Scope::SetupApiOnly)) {
        fprintf(stderr, "pipes bench: the test kit could not attach to Quelvix.dll\n");
        return 1;
    }
    if (!ListTheDevice()) {
        fprintf(stderr, "pipes bench: Multi_Init did not list the named pipe %s\n", device.c_str());
        return 1;
    }

    const std::string writePipe = device + "\\PIPE01", readPipe = device + "\\PIPE02";
    uint8_t buffer[LENGTH];
    memset(buffer, 0x5A, sizeof buffer);
    bool ok = true;

    HANDLE instance = INVALID_HANDLE_VALUE;
    auto openInstance = [&] { return (instance = NewInstance(writePipe)) != INVALID_HANDLE_VALUE; };
    auto closeInstance = [&] { return CloseHandle(instance) != FALSE; };
    auto write = [&] { return Multi_WriteData(0, 1, buffer, LENGTH, TIMEOUT_MS); };
    auto bareWrite = [&] { return bench::BareTransfer(bench::WRITE, writePipe, buffer, LENGTH, TIMEOUT_MS); };
    auto read = [&] { return Multi_ReadData(0, 2, buffer, LENGTH, TIMEOUT_MS); };
    auto bareRead = [&] { return bench::BareTransfer(bench::READ, readPipe, buffer, LENGTH, TIMEOUT_MS); };
    double plain[2] = {0, 0}, recorded[2] = {0, 0};
    ok &= Compare("Multi_WriteData", rounds, calls, write, bareWrite, openInstance, closeInstance, &plain[0]);
    {
        ReadServer server(readPipe);
        ok &= Compare(
            "Multi_ReadData", rounds, calls, read, bareRead, [&] { return server.Prepare(); },
            [&] { return server.Finish(); }, &plain[1]);
    }

    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    const std::string file = std::string(folder) + "quelvix-bench-" + std::to_string(GetCurrentProcessId()) + ".qvrec";
    std::string error;
    if (!qvrec::StartRecording(library, file, &error)) {
        fprintf(stderr, "pipes bench: %s\n", error.c_str());
        return 1;
    }
    ok &= Compare("Multi_WriteData, recorded", rounds, calls, write, bareWrite, openInstance, closeInstance,
                  &recorded[0]);
    {
        ReadServer server(readPipe);
        ok &= Compare(
            "Multi_ReadData, recorded", rounds, calls, read, bareRead, [&] { return server.Prepare(); },
            [&] { return server.Finish(); }, &recorded[1]);
    }
    if (!qvrec::StopRecording(&error)) {
        fprintf(stderr, "pipes bench: %s\n", error.c_str());
        ok = false;
    }
    remove(file.c_str());
    printf("recording: Multi_WriteData %.3f, Multi_ReadData %.3f (library/bare recorded, over library/bare not)\n",
           recorded[0] / plain[0], recorded[1] / plain[1]);

    quelvix::testkit::Detach();
    qvsim::Reset();
    return ok ? 0 : 1;
}
