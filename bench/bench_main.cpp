// The benchmark runner and the helpers the benchmarks share.
#include <stdio.h>
#include <string.h>

#include "bench_support.h"

namespace bench {

std::string DevicePath(int i) {
    char path[96];
    snprintf(path, sizeof path, "\\\\?\\usb#vid_1234&pid_5678#bench%04d#{77f49320-16ef-11d2-ad51-006097b514dd}", i);
    return path;
}

std::string PipePath(int i, const char* pipe) { return DevicePath(i) + "\\" + pipe; }

void PlugAndInit(int n) {
    qvsim::Reset();
    for (int i = 0; i < n; ++i) qvsim::Plug(DevicePath(i));
    int32_t ids[127];
    int32_t count = 0;
    if (Multi_Init(ids, &count) != 0 || count != n) {
        fprintf(stderr, "bench: Multi_Init did not list %d devices\n", n);
        abort();
    }
    // Later Multi_Init calls must not start from an empty table.
    qvsim::ClearTrace();
}

Batches::Batches(benchmark::State& state, int devices, int batch, void (*refill)(int, int))
    : state_(state), devices_(devices), batch_(batch), refill_(refill) {
    if (refill_ != nullptr) refill_(devices_, batch_);
    qvsim::ClearTrace();
    allocations_ -= qvsim::GetCounts().allocations;
}

void Batches::Renew() {
    state_.PauseTiming();
    allocations_ += qvsim::GetCounts().allocations;
    qvsim::Reset();
    for (int i = 0; i < devices_; ++i) qvsim::Plug(DevicePath(i));
    if (refill_ != nullptr) refill_(devices_, batch_);
    allocations_ -= qvsim::GetCounts().allocations;
    done_ = 0;
    state_.ResumeTiming();
}

void Batches::Finish(double callsPerIteration) {
    allocations_ += qvsim::GetCounts().allocations;
    const double calls = (double)state_.iterations() * callsPerIteration;
    state_.counters["allocs_per_call"] = calls > 0 ? (double)allocations_ / calls : 0;
}

HANDLE OpenOverlapped(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

HANDLE NewEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

DWORD BareRequest(HANDLE handle, int kind, DWORD code, const void* input, DWORD inputSize, void* output,
                  DWORD outputSize, DWORD timeoutMs, DWORD* transferred) {
    OVERLAPPED record;
    memset(&record, 0, sizeof record);
    record.hEvent = NewEvent();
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

int32_t BareTransfer(int kind, const std::string& pipePath, void* buffer, DWORD length, DWORD timeoutMs) {
    HANDLE pipe = OpenOverlapped(pipePath);
    if (pipe == INVALID_HANDLE_VALUE) return -1;
    DWORD transferred = 0;
    const DWORD error = BareRequest(pipe, kind, 0, buffer, length, buffer, length, timeoutMs, &transferred);
    int32_t result = (int32_t)transferred;
    if (error != 0) {
        DWORD ignored;
        BareRequest(pipe, CONTROL, quelvix::IOCTL_PIPE_RESET, nullptr, 0, nullptr, 0, 1000, &ignored);
        result = -1;
    }
    CloseHandle(pipe);
    return result;
}

}  // namespace bench

BENCHMARK_MAIN();
