// Multi_Init with 1, 16 and 127 devices, all listed and all present (the
// steady refresh), against the same Win32 sequence made directly: the prune
// pass's open and close per listed device, then the enumeration with its two
// detail calls, detail buffer, probe open and close per interface.
#include <string.h>

#include <vector>

#include "bench_support.h"

namespace {

using namespace bench;

// Keeps the device visits per batch roughly level: 1 device gives 4097 iterations, 16 give 257 and
// 127 give 33. The added 1 keeps the batch above zero, a value that the counter in Step would
// never meet.
int BatchFor(int devices) { return 4096 / devices + 1; }

void Multi_Init_(benchmark::State& state) {
    const int devices = (int)state.range(0);
    // Lists the devices before timing starts, so that each timed call refreshes a full table
    // instead of filling an empty one.
    PlugAndInit(devices);
    int32_t ids[127];
    int32_t count = 0;
    Batches batches(state, devices, BatchFor(devices));
    for (auto _ : state) {
        // Checked on every iteration, because a refresh that dropped devices would do less work
        // and look faster than it is.
        if (Multi_Init(ids, &count) != 0 || count != devices) state.SkipWithError("Multi_Init lost devices");
        batches.Step();
    }
    batches.Finish();
}

void BareRefresh(const std::vector<std::string>& listed, benchmark::State& state) {
    for (const std::string& path : listed) {
        HANDLE handle = OpenOverlapped(path);
        if (handle == INVALID_HANDLE_VALUE) state.SkipWithError("device gone");
        CloseHandle(handle);
    }
    const GUID guid = qvsim::DefaultClass();
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data;
    memset(&data, 0, sizeof data);
    // SetupAPI refuses the structure unless cbSize holds its size before the first enumeration
    // call.
    data.cbSize = sizeof data;
    for (DWORD index = 0;; ++index) {
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
            continue;
        }
        DWORD required = 0;
        // Asks for the size only: with no buffer the call fails but leaves the needed byte count
        // in required.
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        auto* detail = (PSP_DEVICE_INTERFACE_DETAIL_DATA_A)PlatformAllocate(required);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, &required, nullptr)) {
            handle = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        }
        // The probe open reads its path from this buffer, so the release has to follow it.
        PlatformRelease(detail);
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    SetupDiDestroyDeviceInfoList(set);
}

void Multi_Init_bare(benchmark::State& state) {
    const int devices = (int)state.range(0);
    PlugAndInit(devices);
    std::vector<std::string> listed;
    // Built ahead of the loop, so that formatting the paths is not timed as part of the sequence.
    for (int i = 0; i < devices; ++i) listed.push_back(DevicePath(i));
    Batches batches(state, devices, BatchFor(devices));
    for (auto _ : state) {
        BareRefresh(listed, state);
        batches.Step();
    }
    batches.Finish();
}

}  // namespace

// The function's trailing underscore keeps it apart from the export it calls; Name restores the
// plain name in the report.
BENCHMARK(Multi_Init_)->Name("Multi_Init")->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_Init_bare)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
