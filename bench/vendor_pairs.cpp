// The four vendor requests against the same Win32 sequence made directly:
// open the device, create the event, DeviceIoControl with the 16-byte block,
// close the event, close the device (and for a flush with bytes waiting, the
// drain buffer and the read). On the host the block's buffer field is a
// token of the platform's address book; the bare sequence publishes and
// withdraws it too, as it is what taking an address costs there.
#include <vector>

#include "bench/bare_sequence.h"
#include "io/driver_interface.h"
#include "bench/pairs.h"
#include "quelvix.h"
#include "sim/sim.h"

namespace bench {
namespace {

using quelvix::VendorPayload;

constexpr uint8_t WAITING = 64;

VendorPayload Payload(uint32_t value8, uint32_t value16) {
    return VendorPayload{{0, 0, 0}, {(uint8_t)value16, (uint8_t)(value16 >> 8)}, (uint8_t)value8};
}

int32_t ScanOrPrint() { return Multi_Vender_ScanOrPrint(target.id, 0x1FF, 0x12345); }
int32_t ScanOrPrintBare() {
    VendorPayload payload = Payload(0x1FF, 0x12345);
    return BareVendor(target.device, quelvix::IOCTL_VENDOR_OUT, 0, quelvix::VREQ_SCAN_OR_PRINT, &payload,
                      sizeof payload);
}

int32_t E2prom() { return Multi_Vender_E2prom(target.id, 0x5A, 0x1A0, 0xBEEF); }
int32_t E2promBare() {
    VendorPayload payload = Payload(0x5A, 0xBEEF);
    return BareVendor(target.device, quelvix::IOCTL_VENDOR_OUT, 0xA0, quelvix::VREQ_E2PROM, &payload, sizeof payload);
}

int32_t Read() { return Multi_Vender_Read(target.id, target.buffer); }
int32_t ReadBare() { return BareVendor(target.device, quelvix::IOCTL_VENDOR_IN, 0, quelvix::VREQ_READ, target.buffer, 1); }

int32_t Flush() { return Multi_Vender_FlushBuffer(target.id, 2); }
int32_t FlushBare() { return BareFlush(target.device, target.pipe2, 2); }

// Each flush finds WAITING bytes: the count request answers so, and they
// wait in the pipe.
void QueueFlushes(int calls) {
    for (int i = 0; i < calls; ++i) {
        qvsim::ScriptControl(target.device, quelvix::IOCTL_VENDOR_IN, qvsim::Outcome::Completes(-1, {WAITING, 0}));
    }
    qvsim::PutPipeData(target.device, 2, std::vector<uint8_t>((size_t)calls * WAITING, 0x11));
}

}  // namespace

std::vector<Pair> VendorPairs() {
    return {
        {"Multi_Vender_ScanOrPrint", nullptr, FixedBatch, 0, ScanOrPrint, ScanOrPrintBare},
        {"Multi_Vender_E2prom", nullptr, FixedBatch, 0, E2prom, E2promBare},
        {"Multi_Vender_Read", nullptr, FixedBatch, 0, Read, ReadBare},
        // Nothing waiting: the count request alone.
        {"Multi_Vender_FlushBuffer_empty", nullptr, FixedBatch, 0, Flush, FlushBare},
        // 64 bytes waiting: the count request, the drain buffer and one read.
        {"Multi_Vender_FlushBuffer_drain", QueueFlushes, FixedBatch, 0, Flush, FlushBare},
    };
}

}  // namespace bench
