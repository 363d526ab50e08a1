// Wake-up latency: from the moment the driver side completes a pending read
// (a thread puts the bytes into the pipe) to the moment the export that
// waited for it has returned, against the same Win32 sequence made directly
// (its twin), and, for scale, a plain event handoff (one thread sets an
// event another waits on), which has no request and so is no twin. The
// driver thread acts a fixed 20 us after the waiter has issued its request
// (or announced its wait), so the waiter is blocked when it acts.
#include <atomic>
#include <chrono>
#include <thread>

#include "bench/bench_support.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

enum class Mode { PipeData, Event };

class DriverThread {
  public:
    DriverThread(Mode mode, HANDLE event) : mode_(mode), event_(event), thread_([this] { Loop(); }) {}
    ~DriverThread() {
        stop_ = true;
        thread_.join();
    }
    // Asks for one completion; the waiter calls this before it issues.
    void Arm() { armed_.fetch_add(1); }
    void AboutToWait() { waiting_ = true; }
    Clock::time_point CompletedAt() const { return Clock::time_point(Clock::duration(completedAt_.load())); }

  private:
    void Loop() {
        int served = 0;
        while (!stop_) {
            if (armed_.load() == served) {
                std::this_thread::yield();
                continue;
            }
            ++served;
            if (mode_ == Mode::PipeData) {
                while (qvsim::GetCounts().inFlight == 0) std::this_thread::yield();
            } else {
                while (!waiting_) std::this_thread::yield();
                waiting_ = false;
            }
            const Clock::time_point settle = Clock::now() + std::chrono::microseconds(20);
            while (Clock::now() < settle) {
            }
            completedAt_ = Clock::now().time_since_epoch().count();
            if (mode_ == Mode::PipeData) {
                qvsim::PutPipeData(DevicePath(0), 1, payload_);
            } else {
                SetEvent(event_);
            }
        }
    }

    const Mode mode_;
    HANDLE event_;
    const std::vector<uint8_t> payload_ = std::vector<uint8_t>(64, 0x42);
    std::atomic<int> armed_{0};
    std::atomic<bool> waiting_{false}, stop_{false};
    std::atomic<Clock::rep> completedAt_{0};
    std::thread thread_;
};

template <typename Call>
void Measure(benchmark::State& state, Mode mode, HANDLE event, Call call) {
    DriverThread driver(mode, event);
    int n = 0;
    for (auto _ : state) {
        driver.Arm();
        if (!call(driver)) state.SkipWithError("the waited-for request failed");
        const Clock::time_point returned = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(returned - driver.CompletedAt()).count());
        if (++n % 1024 == 0) qvsim::ClearTrace();
    }
}

void WakeUp_Multi_ReadData(benchmark::State& state) {
    PlugAndInit(1);
    uint8_t buffer[64];
    Measure(state, Mode::PipeData, nullptr,
            [&](DriverThread&) { return Multi_ReadData(0, 1, buffer, sizeof buffer, INFINITE) == 64; });
}

void WakeUp_Multi_ReadData_bare(benchmark::State& state) {
    PlugAndInit(1);
    const std::string pipe = PipePath(0, "PIPE01");
    uint8_t buffer[64];
    Measure(state, Mode::PipeData, nullptr,
            [&](DriverThread&) { return BareTransfer(READ, pipe, buffer, sizeof buffer, INFINITE) == 64; });
}

// The plain handoff on one of the platform's events: no request at all.
void WakeUp_EventHandoff(benchmark::State& state) {
    PlugAndInit(1);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // auto-reset
    Measure(state, Mode::Event, event, [&](DriverThread& driver) {
        driver.AboutToWait();
        return WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0;
    });
    CloseHandle(event);
}

}  // namespace

BENCHMARK(WakeUp_Multi_ReadData)->UseManualTime();
BENCHMARK(WakeUp_Multi_ReadData_bare)->UseManualTime();
BENCHMARK(WakeUp_EventHandoff)->UseManualTime();
