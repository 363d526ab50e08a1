/*
 * Makes the platform calls behind the library's exports directly, as a baseline to measure them
 * against. Transfers, vendor requests and the pipe reset go through BareRequest, which gives each
 * one its own event and record and returns only when the request has ended or was never issued.
 * BareTransfer and BareVendor open a fresh overlapped handle around it, and BareFlush chains the
 * two: a vendor request for the count, then a read of that size. BareRefresh stands apart, with
 * plain opens and closes around a device enumeration. No state is kept between calls.
 */
#include "bench/bare_sequence.h"

#include <stddef.h>
#include <string.h>

#include "io/driver_interface.h"
#include "io/timed_request.h"
#include "registry/device_table.h"
#include "registry/discovery.h"

namespace bench {
namespace {

// READ uses only the output side and WRITE only the input side, so a caller may pass one buffer as
// both. The control code matters only for the remaining kind.
BOOL Issue(HANDLE handle, int kind, DWORD code, const void* input, DWORD inputSize, void* output,
           DWORD outputSize, DWORD* transferred, OVERLAPPED* record) {
    if (kind == READ) return ReadFile(handle, output, outputSize, transferred, record);
    if (kind == WRITE) return WriteFile(handle, input, inputSize, transferred, record);
    return DeviceIoControl(handle, code, const_cast<void*>(input), inputSize, output, outputSize, transferred,
                           record);
}

// Cancels the request and waits for its end, which only the record's
// status proves: after the waiting GetOverlappedResult, polled while pending.
void CancelAndAwaitEnd(HANDLE handle, OVERLAPPED* record) {
    // CancelIo reaches only requests issued by the calling thread, so this has to run on the
    // thread that called Issue.
    CancelIo(handle);
    DWORD ignored = 0;
    // The record lives on BareRequest's stack and the data belongs to its caller; returning while
    // the request is under way would let it write into memory already reused.
    GetOverlappedResult(handle, record, &ignored, TRUE);
    while (!HasOverlappedIoCompleted(record)) Sleep(1);
}

}  // namespace

HANDLE OpenOverlapped(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

BareOutcome BareRequest(HANDLE handle, int kind, DWORD code, const void* input, DWORD inputSize, void* output,
                        DWORD outputSize, DWORD timeoutMs) {
    BareOutcome outcome = {false, 0, 0, false};
    OVERLAPPED record;
    memset(&record, 0, sizeof record);
    // Manual reset, so the event stays signalled after the wait below has seen it. An auto-reset
    // event would be consumed there, and a later waiting GetOverlappedResult could block.
    record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (record.hEvent == nullptr) {
        outcome.error = GetLastError();
        return outcome;
    }
    outcome.issued = true;

    // A request that finishes at once has already filled in transferred and needs no wait.
    if (Issue(handle, kind, code, input, inputSize, output, outputSize, &outcome.transferred, &record)) {
        outcome.succeeded = true;
    } else {
        outcome.error = GetLastError();
        // Any other error means that the request failed outright: nothing is pending, and the code
        // just read stands as the outcome.
        if (outcome.error == ERROR_IO_PENDING) {
            const DWORD wait = WaitForSingleObject(record.hEvent, timeoutMs);
            if (wait == WAIT_OBJECT_0) {
                outcome.succeeded = GetOverlappedResult(handle, &record, &outcome.transferred, FALSE);
                outcome.error = outcome.succeeded ? 0 : GetLastError();
                if (!HasOverlappedIoCompleted(&record)) {
                    // Signalled, yet still under way: not the request's end.
                    CancelAndAwaitEnd(handle, &record);
                    outcome.succeeded = false;
                }
            } else if (wait == WAIT_TIMEOUT) {
                CancelAndAwaitEnd(handle, &record);
                // Replaces ERROR_IO_PENDING. A request that manages to finish while being
                // cancelled still counts as timed out, because succeeded stays false.
                outcome.error = ERROR_TIMEOUT;
            } else {
                // Read before the cancel, whose own calls may overwrite the thread's last error.
                outcome.error = GetLastError();
                CancelAndAwaitEnd(handle, &record);
            }
        }
    }

    CloseHandle(record.hEvent);
    return outcome;
}

int32_t BareTransfer(int kind, const std::string& pipePath, void* buffer, DWORD length, DWORD timeoutMs) {
    HANDLE pipe = OpenOverlapped(pipePath);
    if (pipe == INVALID_HANDLE_VALUE) return -1;
    const BareOutcome outcome = BareRequest(pipe, kind, 0, buffer, length, buffer, length, timeoutMs);
    // Without an event nothing reached the pipe, so there is nothing to reset. The reset's own
    // outcome is ignored: the transfer gives -1 either way.
    if (!outcome.succeeded && outcome.issued) {
        BareRequest(pipe, CONTROL, quelvix::IOCTL_PIPE_RESET, nullptr, 0, nullptr, 0, quelvix::CONTROL_TIMEOUT_MS);
    }
    CloseHandle(pipe);
    return outcome.succeeded ? (int32_t)outcome.transferred : -1;
}

int32_t BareVendor(const std::string& devicePath, DWORD code, uint32_t param, uint32_t request, void* data,
                   DWORD length) {
    HANDLE device = OpenOverlapped(devicePath);
    if (device == INVALID_HANDLE_VALUE) return -1;
    DWORD address = 0;
    BareOutcome outcome = {false, ERROR_NOT_ENOUGH_MEMORY, 0, false};  // as when the data cannot be named
    if (PlatformPublishData(data, length, &address)) {
        // The block has room for a 32-bit address only, hence the published DWORD in place of the
        // pointer; it is resolved back to a pointer for the output buffer.
        const quelvix::VendorRequest block = {param, length, address, request};
        const bool answered = code == quelvix::IOCTL_VENDOR_IN;
        outcome = BareRequest(device, CONTROL, code, &block, sizeof block,
                              answered ? PlatformResolveAddress(address) : nullptr, answered ? length : 0,
                              quelvix::CONTROL_TIMEOUT_MS);
        // BareRequest has seen the request end by now, even after a time-out, so the driver no
        // longer needs the address.
        PlatformWithdrawData(address, data, length);
    }
    CloseHandle(device);
    return outcome.succeeded ? 0 : -1;
}

int32_t BareFlush(const std::string& devicePath, const std::string& pipePath, int32_t pipe) {
    uint8_t count[2] = {0, 0};
    if (BareVendor(devicePath, quelvix::IOCTL_VENDOR_IN, (uint32_t)pipe, quelvix::VREQ_BUFFER_COUNT, count, 2) != 0) {
        return -1;
    }
    // The count arrives low byte first: bytes 0x34, 0x12 give 52 + 256 * 18 = 4660.
    const DWORD waiting = count[0] + 256u * count[1];
    if (waiting == 0) return 0;
    void* drain = PlatformAllocate(waiting);
    if (drain == nullptr) return -1;
    const int32_t read = BareTransfer(READ, pipePath, drain, waiting, quelvix::CONTROL_TIMEOUT_MS);
    PlatformRelease(drain);
    // A read shorter than the count still succeeds; only a failed transfer gives -1.
    return read == -1 ? -1 : 0;
}

void BareRefresh(const GUID& guid, const std::vector<std::string>& listed) {
    for (const std::string& path : listed) {
        HANDLE handle = OpenOverlapped(path);
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }

    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVICE_INTERFACE_DATA data;
    memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    const DWORD fixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    int failureRun = 0;
    for (DWORD index = 0;; ++index) {
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
            // Only consecutive failures count, since a success sets the run back to 0. Were the
            // limit 3, failures at indexes 4, 5 and 6 would end the loop, but 4, 5 and 7 with a
            // success at 6 would not. The index advances after a failure too, so one bad entry is
            // passed over.
            if (++failureRun >= quelvix::ENUM_FAILURE_RUN_LIMIT) break;
            continue;
        }
        failureRun = 0;

        // The one check the twin keeps: cbSize is written into the buffer,
        // which a size query that failed leaves without room for it.
        DWORD required = 0;
        // This call is expected to fail for want of a buffer; what counts is the size left in
        // required, so its result is not looked at.
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        if (required < fixedPart) continue;
        auto* detail = (PSP_DEVICE_INTERFACE_DETAIL_DATA_A)PlatformAllocate(required);
        if (detail == nullptr) continue;
        // SetupAPI expects the size of the fixed structure here, not the size of the allocation.
        detail->cbSize = fixedPart;
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, &required, nullptr)) {
            handle = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        }
        // DevicePath lies inside this buffer, so it can go only after the open.
        PlatformRelease(detail);
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    SetupDiDestroyDeviceInfoList(set);
}

}  // namespace bench
