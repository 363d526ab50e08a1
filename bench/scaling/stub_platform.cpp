// The stub platform: the Win32 subset of platform/host/win32.h, the
// allocation pair and the address book of platform/host/platform.h, with
// nothing shared between threads but the device list that the benchmark
// writes before its threads start.
//
// Every request completes at once, the way a driver answers a request it
// can serve straight away: ReadFile and WriteFile move the whole length,
// IOCTL_VENDOR_IN answers up to 2 bytes 0, 0 into the output buffer, every
// other control code succeeds with no output. Any name opens. Handles are
// distinct non-null values made from a per-thread counter; events are
// always signalled. The last error and the address book are per thread: the
// stub driver answers in the calling thread, so a buffer is always published
// and resolved by the same thread.
#include "bench/scaling/stub_platform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "io/driver_interface.h"

namespace {

// --- the device list (written before the threads start) ---------------------

constexpr int PATH_LEN = 32;
int deviceCount;
char devicePaths[stub::MAX_DEVICES][PATH_LEN];

// The one set SetupDiGetClassDevsA hands out; it lists the devices in order.
int deviceSet;

// --- per-thread state --------------------------------------------------------

thread_local DWORD lastError;
thread_local long allocations;

// Handles: the thread's number in the high half, a running count in the low
// half, so no two threads ever make the same value. The shared counter is
// touched once per thread, at its first handle.
std::atomic<uintptr_t> threadsSeen{0};
thread_local uintptr_t handleBase;
thread_local uintptr_t handleCount;

HANDLE NewHandle() {
    if (handleBase == 0) handleBase = (threadsSeen.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
    return (HANDLE)(handleBase | (++handleCount << 3));
}

constexpr DWORD BOOK_SLOTS = 16;
thread_local void* book[BOOK_SLOTS];

BOOL Complete(DWORD count, LPDWORD countOut, LPOVERLAPPED record) {
    if (countOut != nullptr) *countOut = count;
    if (record != nullptr) {
        record->Internal = 0;
        record->InternalHigh = count;
    }
    return TRUE;
}

BOOL Fail(DWORD error) {
    lastError = error;
    return FALSE;
}

bool IsListed(HDEVINFO set) { return set == &deviceSet; }

}  // namespace

namespace stub {

void SetDevices(int n) {
    if (n < 0 || n > MAX_DEVICES) abort();
    deviceCount = n;
    for (int i = 0; i < n; ++i) snprintf(devicePaths[i], PATH_LEN, "\\\\?\\usb#stub#%04d", i);
}

const char* DevicePath(int i) { return devicePaths[i]; }

long ThreadAllocations() { return allocations; }

}  // namespace stub

// --- the allocation pair and the address book --------------------------------

// A benchmark names no `quelvix run`: the exports' one flag test stays false.
const bool platformRunJoins = false;
bool PlatformJoinRun() { return true; }

void* PlatformAllocate(size_t size) {
    ++allocations;
    return malloc(size);
}

void PlatformRelease(void* block) { free(block); }

bool PlatformPublishData(void* data, DWORD, DWORD* token) {
    *token = 0;
    if (data == nullptr) return true;
    for (DWORD slot = 0; slot < BOOK_SLOTS; ++slot) {
        if (book[slot] == nullptr) {
            book[slot] = data;
            *token = slot + 1;
            return true;
        }
    }
    return false;
}

void PlatformWithdrawData(DWORD token, void*, DWORD) {
    if (token != 0 && token <= BOOK_SLOTS) book[token - 1] = nullptr;
}

void* PlatformResolveAddress(DWORD token) {
    return token != 0 && token <= BOOK_SLOTS ? book[token - 1] : nullptr;
}

// The functions of platform/win32_calls.h, each completing at once; the
// forwarders at the end give them their Win32 names.
namespace stub_win32 {

// --- the Setup API ------------------------------------------------------------

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID*, PCSTR, HWND, DWORD) { return &deviceSet; }

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID* guid, DWORD index,
                                        PSP_DEVICE_INTERFACE_DATA data) {
    if (!IsListed(set) || data == nullptr || data->cbSize != sizeof *data) return Fail(ERROR_INVALID_PARAMETER);
    if (index >= (DWORD)deviceCount) return Fail(ERROR_NO_MORE_ITEMS);
    data->InterfaceClassGuid = *guid;
    data->Flags = 1;  // SPINT_ACTIVE
    data->Reserved = index;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                             PDWORD required, PSP_DEVINFO_DATA) {
    if (!IsListed(set) || data == nullptr || data->Reserved >= (DWORD)deviceCount) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const char* path = devicePaths[data->Reserved];
    const DWORD needed = (DWORD)(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + strlen(path) + 1);
    if (required != nullptr) *required = needed;
    if (detail == nullptr || size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (detail->cbSize != sizeof *detail) return Fail(ERROR_INVALID_USER_BUFFER);
    memcpy(detail->DevicePath, path, strlen(path) + 1);
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    return IsListed(set) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

// --- files, requests, events --------------------------------------------------

HANDLE WINAPI CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    return NewHandle();
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL WINAPI ReadFile(HANDLE, LPVOID, DWORD length, LPDWORD read, LPOVERLAPPED record) {
    return Complete(length, read, record);
}

BOOL WINAPI WriteFile(HANDLE, LPCVOID, DWORD length, LPDWORD written, LPOVERLAPPED record) {
    return Complete(length, written, record);
}

BOOL WINAPI DeviceIoControl(HANDLE, DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                            LPDWORD returned, LPOVERLAPPED record) {
    if (code != quelvix::IOCTL_VENDOR_IN && code != quelvix::IOCTL_VENDOR_OUT) return Complete(0, returned, record);

    // Both vendor codes read the 16-byte block and reach the data through
    // its buffer field, as the driver does.
    quelvix::VendorRequest block;
    if (input == nullptr || inputSize < sizeof block) return Fail(ERROR_INVALID_PARAMETER);
    memcpy(&block, input, sizeof block);
    if (PlatformResolveAddress(block.buffer) == nullptr) return Fail(ERROR_INVALID_USER_BUFFER);
    if (code == quelvix::IOCTL_VENDOR_OUT) return Complete(0, returned, record);

    DWORD answer = block.length < 2 ? block.length : 2;
    if (answer > outputSize) answer = outputSize;
    if (answer != 0) {
        if (output == nullptr) return Fail(ERROR_INVALID_USER_BUFFER);
        memset(output, 0, answer);
    }
    return Complete(answer, returned, record);
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR) { return NewHandle(); }

DWORD WINAPI WaitForSingleObject(HANDLE, DWORD) { return WAIT_OBJECT_0; }

BOOL WINAPI GetOverlappedResult(HANDLE, LPOVERLAPPED record, LPDWORD transferred, BOOL) {
    if (transferred != nullptr) *transferred = (DWORD)record->InternalHigh;
    return TRUE;
}

BOOL WINAPI CancelIo(HANDLE) { return TRUE; }
void WINAPI Sleep(DWORD) {}

}  // namespace stub_win32

extern "C" {
#define QUELVIX_WIN32_IMPLEMENTATION stub_win32
QUELVIX_WIN32_CALLS(QUELVIX_WIN32_FORWARDER)
BOOL WINAPI SetEvent(HANDLE) { return TRUE; }
DWORD WINAPI GetLastError(void) { return lastError; }

void WINAPI SetLastError(DWORD error) { lastError = error; }
}  // extern "C"
