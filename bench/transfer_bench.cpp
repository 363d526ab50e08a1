// Multi_ReadData and Multi_WriteData against the same Win32 sequence made
// directly: open the pipe, create the event, issue, (wait, get the result,)
// close the event, close the pipe. The argument is the number of devices in
// the table; the call goes to the last of them, the longest lookup.
#include <vector>

#include "bench_support.h"

namespace {

using namespace bench;

constexpr DWORD LENGTH = 64;
constexpr int BATCH = 4096;

void QueueReads(int devices, int batch) {
    qvsim::PutPipeData(DevicePath(devices - 1), "PIPE01", std::vector<uint8_t>((size_t)batch * LENGTH, 0x5A));
}

void ScriptPendingReads(int devices, int batch) {
    for (int i = 0; i < batch; ++i) {
        qvsim::ScriptPipe(DevicePath(devices - 1), "PIPE01", qvsim::Outcome::CompletesOnWait(0, LENGTH));
    }
}

void Check(benchmark::State& state, int32_t result) {
    if (result != (int32_t)LENGTH) state.SkipWithError("transfer failed");
}

// Data waiting: ReadFile completes at once.
void Multi_ReadData_(benchmark::State& state) {
    const int devices = (int)state.range(0);
    PlugAndInit(devices);
    uint8_t buffer[LENGTH];
    Batches batches(state, devices, BATCH, QueueReads);
    for (auto _ : state) {
        Check(state, Multi_ReadData(devices - 1, 1, buffer, LENGTH, 1000));
        batches.Step();
    }
    batches.Finish();
}

void Multi_ReadData_bare(benchmark::State& state) {
    const int devices = (int)state.range(0);
    PlugAndInit(devices);
    const std::string pipe = PipePath(devices - 1, "PIPE01");
    uint8_t buffer[LENGTH];
    Batches batches(state, devices, BATCH, QueueReads);
    for (auto _ : state) {
        Check(state, BareTransfer(READ, pipe, buffer, LENGTH, 1000));
        batches.Step();
    }
    batches.Finish();
}

// The read pends and completes once the caller waits: the wait and
// GetOverlappedResult are part of the call.
void Multi_ReadData_pending(benchmark::State& state) {
    const int devices = (int)state.range(0);
    PlugAndInit(devices);
    uint8_t buffer[LENGTH];
    Batches batches(state, devices, BATCH, ScriptPendingReads);
    for (auto _ : state) {
        Check(state, Multi_ReadData(devices - 1, 1, buffer, LENGTH, 1000));
        batches.Step();
    }
    batches.Finish();
}

void Multi_ReadData_pending_bare(benchmark::State& state) {
    const int devices = (int)state.range(0);
    PlugAndInit(devices);
    const std::string pipe = PipePath(devices - 1, "PIPE01");
    uint8_t buffer[LENGTH];
    Batches batches(state, devices, BATCH, ScriptPendingReads);
    for (auto _ : state) {
        Check(state, BareTransfer(READ, pipe, buffer, LENGTH, 1000));
        batches.Step();
    }
    batches.Finish();
}

void Multi_WriteData_(benchmark::State& state) {
    const int devices = (int)state.range(0);
    PlugAndInit(devices);
    uint8_t buffer[LENGTH] = {1, 2, 3};
    Batches batches(state, devices, BATCH);
    for (auto _ : state) {
        Check(state, Multi_WriteData(devices - 1, 2, buffer, LENGTH, 1000));
        batches.Step();
    }
    batches.Finish();
}

void Multi_WriteData_bare(benchmark::State& state) {
    const int devices = (int)state.range(0);
    PlugAndInit(devices);
    const std::string pipe = PipePath(devices - 1, "PIPE02");
    uint8_t buffer[LENGTH] = {1, 2, 3};
    Batches batches(state, devices, BATCH);
    for (auto _ : state) {
        Check(state, BareTransfer(WRITE, pipe, buffer, LENGTH, 1000));
        batches.Step();
    }
    batches.Finish();
}

}  // namespace

BENCHMARK(Multi_ReadData_)->Name("Multi_ReadData")->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_ReadData_bare)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_ReadData_pending)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_ReadData_pending_bare)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_WriteData_)->Name("Multi_WriteData")->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_WriteData_bare)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
