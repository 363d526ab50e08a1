// Thread throughput on a platform that scales: the same core as the library,
// linked against the stub platform (stub_platform.cpp), whose calls complete
// at once without locks. 1, 2, 4 and 8 threads, each on a device of its own.
// items_per_second counts export calls over all threads; the scaling is
// items_per_second against the 1-thread run. Each benchmark has a bare twin
// (name ending in _bare) that makes the same platform call sequence directly.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "io/driver_interface.h"
#include "io/timed_request.h"
#include "quelvix.h"
#include "stub_platform.h"

namespace {

constexpr int DEVICES = 8;
constexpr DWORD LENGTH = 64;
constexpr DWORD TIMEOUT_MS = 1000;

// The paths the bare twins open, prepared once outside the timed loops.
std::vector<std::string> devicePaths;
std::vector<std::string> pipePaths;  // "<device>\PIPE01"

// --- the bare call sequences, as the library makes them ---------------------

enum { READ = 0, WRITE = 1, CONTROL = 2 };

HANDLE OpenOverlapped(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// One request as TimedRequest issues and waits for it; gives the error value.
DWORD BareRequest(HANDLE handle, int kind, DWORD code, const void* input, DWORD inputSize, void* output,
                  DWORD outputSize, DWORD timeoutMs, DWORD* transferred) {
    OVERLAPPED record;
    memset(&record, 0, sizeof record);
    record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (record.hEvent == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    *transferred = 0;
    BOOL issued;
    if (kind == READ) {
        issued = ReadFile(handle, output, outputSize, transferred, &record);
    } else if (kind == WRITE) {
        issued = WriteFile(handle, input, inputSize, transferred, &record);
    } else {
        issued = DeviceIoControl(handle, code, const_cast<void*>(input), inputSize, output, outputSize, transferred,
                                 &record);
    }
    DWORD error = 0;
    if (!issued) {
        error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            const DWORD wait = WaitForSingleObject(record.hEvent, timeoutMs);
            if (wait == WAIT_OBJECT_0) {
                error = GetOverlappedResult(handle, &record, transferred, FALSE) ? 0 : GetLastError();
            } else {
                CancelIo(handle);
                DWORD ignored;
                GetOverlappedResult(handle, &record, &ignored, TRUE);
                error = ERROR_TIMEOUT;
            }
        }
    }
    CloseHandle(record.hEvent);
    return error;
}

// Multi_ReadData / Multi_WriteData.
int32_t BareTransfer(int kind, const std::string& pipePath, void* buffer, DWORD length) {
    HANDLE pipe = OpenOverlapped(pipePath.c_str());
    if (pipe == INVALID_HANDLE_VALUE) return -1;
    DWORD transferred = 0;
    const DWORD error = BareRequest(pipe, kind, 0, buffer, length, buffer, length, TIMEOUT_MS, &transferred);
    int32_t result = (int32_t)transferred;
    if (error != 0) {
        DWORD ignored;
        BareRequest(pipe, CONTROL, quelvix::IOCTL_PIPE_RESET, nullptr, 0, nullptr, 0, quelvix::CONTROL_TIMEOUT_MS,
                    &ignored);
        result = -1;
    }
    CloseHandle(pipe);
    return result;
}

// Multi_Vender_Read.
int32_t BareVendorRead(const std::string& devicePath, uint8_t* out) {
    HANDLE device = OpenOverlapped(devicePath.c_str());
    if (device == INVALID_HANDLE_VALUE) return -1;
    const DWORD address = PlatformPublishAddress(out);
    const quelvix::VendorRequest block = {0, 1, address, quelvix::VREQ_READ};
    DWORD transferred = 0;
    const DWORD error = BareRequest(device, CONTROL, quelvix::IOCTL_VENDOR_IN, &block, sizeof block, out, 1,
                                    quelvix::CONTROL_TIMEOUT_MS, &transferred);
    PlatformWithdrawAddress(address);
    CloseHandle(device);
    return error == 0 ? 0 : -1;
}

// --- the benchmarks ---------------------------------------------------------

// Runs `calls` (which makes `callsPerIteration` export calls on the thread's
// own device) in every thread; reports calls and the thread's allocations.
template <typename Calls>
void Throughput(benchmark::State& state, int callsPerIteration, Calls calls) {
    const int id = state.thread_index();
    uint8_t buffer[LENGTH] = {7};
    const long allocationsBefore = stub::ThreadAllocations();
    for (auto _ : state) {
        if (!calls(id, buffer)) {
            state.SkipWithError("a call failed");
            break;
        }
    }
    const double made = (double)state.iterations() * callsPerIteration;
    state.SetItemsProcessed((int64_t)made);
    state.counters["allocs_per_call"] = benchmark::Counter(
        made > 0 ? (double)(stub::ThreadAllocations() - allocationsBefore) / made : 0,
        benchmark::Counter::kAvgThreads);
}

void Scaling_WriteRead(benchmark::State& state) {
    Throughput(state, 2, [](int id, uint8_t* buffer) {
        return Multi_WriteData(id, 1, buffer, LENGTH, TIMEOUT_MS) == (int32_t)LENGTH &&
               Multi_ReadData(id, 1, buffer, LENGTH, TIMEOUT_MS) == (int32_t)LENGTH;
    });
}

void Scaling_WriteRead_bare(benchmark::State& state) {
    Throughput(state, 2, [](int id, uint8_t* buffer) {
        return BareTransfer(WRITE, pipePaths[id], buffer, LENGTH) == (int32_t)LENGTH &&
               BareTransfer(READ, pipePaths[id], buffer, LENGTH) == (int32_t)LENGTH;
    });
}

void Scaling_Vender_Read(benchmark::State& state) {
    Throughput(state, 1, [](int id, uint8_t* buffer) { return Multi_Vender_Read(id, buffer) == 0; });
}

void Scaling_Vender_Read_bare(benchmark::State& state) {
    Throughput(state, 1, [](int id, uint8_t* buffer) { return BareVendorRead(devicePaths[id], buffer) == 0; });
}

}  // namespace

BENCHMARK(Scaling_WriteRead)->ThreadRange(1, DEVICES)->UseRealTime();
BENCHMARK(Scaling_WriteRead_bare)->ThreadRange(1, DEVICES)->UseRealTime();
BENCHMARK(Scaling_Vender_Read)->ThreadRange(1, DEVICES)->UseRealTime();
BENCHMARK(Scaling_Vender_Read_bare)->ThreadRange(1, DEVICES)->UseRealTime();

// The devices are listed once, before any benchmark thread starts: every
// thread then only reads the device table, as the library's rules allow.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    stub::SetDevices(DEVICES);
    int32_t ids[127];
    int32_t count = 0;
    if (Multi_Init(ids, &count) != 0 || count != DEVICES) {
        fprintf(stderr, "scaling bench: Multi_Init did not list %d devices\n", DEVICES);
        return 1;
    }
    for (int i = 0; i < DEVICES; ++i) {
        if (ids[i] != i) {
            fprintf(stderr, "scaling bench: device %d got id %d\n", i, ids[i]);
            return 1;
        }
        devicePaths.push_back(stub::DevicePath(i));
        pipePaths.push_back(devicePaths.back() + "\\PIPE01");
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
