// The four vendor requests against the same Win32 sequence made directly:
// open the device, create the event, DeviceIoControl with the 16-byte block,
// close the event, close the device (and for a flush with bytes waiting, the
// drain buffer and the read). On the host the block's buffer field is a
// token of the platform's address book; the bare sequence publishes and
// withdraws it too, as it is what taking an address costs there.
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace bench;
using quelvix::VendorPayload;
using quelvix::VendorRequest;

constexpr int BATCH = 4096;
constexpr uint8_t WAITING = 64;

// The argument is the number of devices in the table; the requests go to the
// last of them, the longest lookup.
int targetId = 0;
std::string targetPath, targetPipe;

void Check(benchmark::State& state, int32_t result) {
    if (result != 0) state.SkipWithError("vendor request failed");
}

bool BareVendor(DWORD code, uint32_t param, uint32_t request, void* data, DWORD length) {
    HANDLE device = OpenOverlapped(targetPath);
    if (device == INVALID_HANDLE_VALUE) return false;
    const DWORD token = PlatformPublishAddress(data);
    const VendorRequest block = {param, length, token, request};
    const bool answered = code == quelvix::IOCTL_VENDOR_IN;
    DWORD transferred;
    const DWORD error = BareRequest(device, CONTROL, code, &block, sizeof block, answered ? data : nullptr,
                                    answered ? length : 0, 1000, &transferred);
    PlatformWithdrawAddress(token);
    CloseHandle(device);
    return error == 0;
}

int32_t BareFlush(int32_t pipe) {
    uint8_t count[2] = {0, 0};
    if (!BareVendor(quelvix::IOCTL_VENDOR_IN, (uint32_t)pipe, quelvix::VREQ_BUFFER_COUNT, count, 2)) return -1;
    const DWORD waiting = count[0] + 256u * count[1];
    if (waiting == 0) return 0;
    void* drain = PlatformAllocate(waiting);
    if (drain == nullptr) return -1;
    const int32_t read = BareTransfer(READ, targetPipe, drain, waiting, 1000);
    PlatformRelease(drain);
    return read == -1 ? -1 : 0;
}

void QueueFlushes(int devices, int batch) {
    for (int i = 0; i < batch; ++i) {
        qvsim::ScriptControl(DevicePath(devices - 1), quelvix::IOCTL_VENDOR_IN,
                             qvsim::Outcome::Completes(-1, {WAITING, 0}));
    }
    qvsim::PutPipeData(DevicePath(devices - 1), "PIPE02", std::vector<uint8_t>((size_t)batch * WAITING, 0x11));
}

template <typename Call>
void Run(benchmark::State& state, Call call, void (*refill)(int, int) = nullptr) {
    const int devices = (int)state.range(0);
    targetId = devices - 1;
    targetPath = DevicePath(targetId);
    targetPipe = PipePath(targetId, "PIPE02");
    PlugAndInit(devices);
    Batches batches(state, devices, BATCH, refill);
    for (auto _ : state) {
        Check(state, call());
        batches.Step();
    }
    batches.Finish();
}

VendorPayload Payload(uint32_t value8, uint32_t value16) {
    return VendorPayload{{0, 0, 0}, {(uint8_t)value16, (uint8_t)(value16 >> 8)}, (uint8_t)value8};
}

void Multi_Vender_ScanOrPrint_(benchmark::State& state) {
    Run(state, [] { return Multi_Vender_ScanOrPrint(targetId, 0x1FF, 0x12345); });
}
void Multi_Vender_ScanOrPrint_bare(benchmark::State& state) {
    Run(state, [] {
        VendorPayload payload = Payload(0x1FF, 0x12345);
        return BareVendor(quelvix::IOCTL_VENDOR_OUT, 0, quelvix::VREQ_SCAN_OR_PRINT, &payload, 6) ? 0 : -1;
    });
}
void Multi_Vender_E2prom_(benchmark::State& state) {
    Run(state, [] { return Multi_Vender_E2prom(targetId, 0x5A, 0x1A0, 0xBEEF); });
}
void Multi_Vender_E2prom_bare(benchmark::State& state) {
    Run(state, [] {
        VendorPayload payload = Payload(0x5A, 0xBEEF);
        return BareVendor(quelvix::IOCTL_VENDOR_OUT, 0xA0, quelvix::VREQ_E2PROM, &payload, 6) ? 0 : -1;
    });
}
void Multi_Vender_Read_(benchmark::State& state) {
    Run(state, [] {
        uint8_t out = 0;
        return Multi_Vender_Read(targetId, &out);
    });
}
void Multi_Vender_Read_bare(benchmark::State& state) {
    Run(state, [] {
        uint8_t out = 0;
        return BareVendor(quelvix::IOCTL_VENDOR_IN, 0, quelvix::VREQ_READ, &out, 1) ? 0 : -1;
    });
}
// Nothing waiting: the count request alone.
void Multi_Vender_FlushBuffer_empty(benchmark::State& state) {
    Run(state, [] { return Multi_Vender_FlushBuffer(targetId, 2); });
}
void Multi_Vender_FlushBuffer_empty_bare(benchmark::State& state) {
    Run(state, [] { return BareFlush(2); });
}
// 64 bytes waiting: the count request, the drain buffer and one read.
void Multi_Vender_FlushBuffer_drain(benchmark::State& state) {
    Run(state, [] { return Multi_Vender_FlushBuffer(targetId, 2); }, QueueFlushes);
}
void Multi_Vender_FlushBuffer_drain_bare(benchmark::State& state) {
    Run(state, [] { return BareFlush(2); }, QueueFlushes);
}

}  // namespace

BENCHMARK(Multi_Vender_ScanOrPrint_)->Name("Multi_Vender_ScanOrPrint")->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_Vender_ScanOrPrint_bare)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_Vender_E2prom_)->Name("Multi_Vender_E2prom")->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_Vender_E2prom_bare)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_Vender_Read_)->Name("Multi_Vender_Read")->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_Vender_Read_bare)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_Vender_FlushBuffer_empty)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_Vender_FlushBuffer_empty_bare)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_Vender_FlushBuffer_drain)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
BENCHMARK(Multi_Vender_FlushBuffer_drain_bare)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
