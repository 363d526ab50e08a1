#include "io/vendor_requests.h"

#include "registry/device_table.h"
#include "io/timed_request.h"
#include "io/transfers.h"

namespace quelvix {
namespace {

constexpr DWORD PAYLOAD_LENGTH = sizeof(VendorPayload);
constexpr DWORD READ_LENGTH = 1;
constexpr DWORD COUNT_LENGTH = 2;

VendorPayload MakePayload(uint32_t value8, uint32_t value16) {
    VendorPayload payload = {{0, 0, 0}, {(uint8_t)value16, (uint8_t)(value16 >> 8)}, (uint8_t)value8};
    return payload;
}

// One request on a device handle of its own. `data` is what the block's
// buffer field names: the payload for IOCTL_VENDOR_OUT, or the memory that
// receives the answer for IOCTL_VENDOR_IN, which is then also the output
// buffer. The data is published only while the request is under way; when
// the platform cannot name it, nothing is sent.
bool SendOnFreshHandle(int32_t id, DWORD code, uint32_t param, uint32_t request, void* data,
                       DWORD length) {
    HANDLE handle = OpenDevice(id);
    if (handle == INVALID_HANDLE_VALUE) return false;

    DWORD address = 0;
    bool succeeded = false;
    if (PlatformPublishData(data, length, &address)) {
        const VendorRequest block = {param, length, address, request};
        void* named = PlatformResolveAddress(address);
        const bool answered = code == IOCTL_VENDOR_IN;
        succeeded = SendVendorRequest(handle, code, &block, answered ? named : nullptr,
                                      answered ? length : 0);
        PlatformWithdrawData(address, data, length);
    }

    CloseHandle(handle);
    return succeeded;
}

}  // namespace

bool SendVendorRequest(HANDLE handle, DWORD code, const VendorRequest* block, void* output,
                       DWORD outputSize) {
    const RequestOperation control = {RequestKind::Control, code, block, sizeof *block, output,
                                      outputSize};
    return TimedRequest(handle, control, CONTROL_TIMEOUT_MS).error == 0;
}

int32_t VendorScanOrPrint(int32_t id, uint32_t value8, uint32_t value16) {
    VendorPayload payload = MakePayload(value8, value16);
    return SendOnFreshHandle(id, IOCTL_VENDOR_OUT, 0, VREQ_SCAN_OR_PRINT, &payload, PAYLOAD_LENGTH)
               ? 0
               : -1;
}

int32_t VendorE2prom(int32_t id, uint32_t value8, uint32_t param8, uint32_t value16) {
    VendorPayload payload = MakePayload(value8, value16);
    return SendOnFreshHandle(id, IOCTL_VENDOR_OUT, param8 & 0xFF, VREQ_E2PROM, &payload,
                             PAYLOAD_LENGTH)
               ? 0
               : -1;
}

int32_t VendorRead(int32_t id, uint8_t* out) {
    if (out == nullptr) return -1;
    return SendOnFreshHandle(id, IOCTL_VENDOR_IN, 0, VREQ_READ, out, READ_LENGTH) ? 0 : -1;
}

int32_t VendorFlushBuffer(int32_t id, int32_t pipe) {
    uint8_t count[COUNT_LENGTH] = {0, 0};  // a byte the answer leaves alone counts as 0
    if (!SendOnFreshHandle(id, IOCTL_VENDOR_IN, (uint32_t)pipe, VREQ_BUFFER_COUNT, count,
                           COUNT_LENGTH)) {
        return -1;
    }

    const DWORD waiting = count[0] + 256u * count[1];
    if (waiting == 0) return 0;

    void* drain = PlatformAllocate(waiting);
    if (drain == nullptr) return -1;
    const int32_t read = ReadPipeData(id, pipe, drain, waiting, CONTROL_TIMEOUT_MS);
    PlatformRelease(drain);
    return read == -1 ? -1 : 0;
}

}  // namespace quelvix
