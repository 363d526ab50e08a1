// The recorder's wrappers: one for each function of platform/win32_calls.h,
// with the system's exact prototype. Each passes the call on unchanged to
// the table below it and, while a recording notes, hands what the call
// asked and got to the requests (recorder_requests.cpp). Every wrapper keeps
// the thread's last error as the call below left it.
#include <stddef.h>
#include <string.h>

#include "recording/format.h"
#include "recording/recorder_state.h"
#include "sim/sim.h"

namespace qvrec {
namespace recorder {
namespace {

struct VendorBlockFields {
    uint32_t param, length, buffer, request;
};

HDEVINFO WINAPI RecordSetupDiGetClassDevsA(const GUID* cls, PCSTR enumerator, HWND parent, DWORD flags) {
    State& s = state();
    HDEVINFO set = s.next.SetupDiGetClassDevsA(cls, enumerator, parent, flags);
    if (!s.noting.load(std::memory_order_relaxed)) return set;
    KeptError kept;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.noting) return set;
    if (set == INVALID_HANDLE_VALUE) {
        Event event;
        event.kind = Kind::List;
        event.cls = ClassText(cls);
        event.error = kept.error() != 0 ? kept.error() : ERROR_GEN_FAILURE;
        Ended(s, Issued(s, std::move(event)));
    } else {
        Event event;
        event.kind = Kind::List;
        event.cls = ClassText(cls);
        s.listings[set] = Issued(s, std::move(event));
    }
    return set;
}

BOOL WINAPI RecordSetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* cls, DWORD index,
                                              PSP_DEVICE_INTERFACE_DATA data) {
    return state().next.SetupDiEnumDeviceInterfaces(set, info, cls, index, data);
}

BOOL WINAPI RecordSetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                                   PDWORD required, PSP_DEVINFO_DATA info) {
    State& s = state();
    const BOOL ok = s.next.SetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, info);
    if (!ok || detail == nullptr || !s.noting.load(std::memory_order_relaxed)) return ok;
    KeptError kept;
    std::lock_guard<std::mutex> guard(s.lock);
    auto listing = s.listings.find(set);
    const size_t fixed = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (listing == s.listings.end() || size <= fixed || listing->second.paths.size() >= MAX_PATHS) return ok;
    const size_t length = strnlen(detail->DevicePath, size - fixed);
    if (length == 0 || length == size - fixed || length > MAX_PATH_BYTES) return ok;
    listing->second.paths.emplace_back(detail->DevicePath, length);
    DeviceNumber(s, listing->second.paths.back());
    return ok;
}

BOOL WINAPI RecordSetupDiDestroyDeviceInfoList(HDEVINFO set) {
    State& s = state();
    if (s.noting.load(std::memory_order_relaxed)) {
        KeptError kept;
        std::lock_guard<std::mutex> guard(s.lock);
        auto listing = s.listings.find(set);
        if (s.noting && listing != s.listings.end()) ListingEnded(s, listing);
    }
    return s.next.SetupDiDestroyDeviceInfoList(set);
}

HANDLE WINAPI RecordCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile) {
    State& s = state();
    HANDLE handle = s.next.CreateFileA(name, access, share, security, disposition, flags, templateFile);
    if (!s.noting.load(std::memory_order_relaxed)) return handle;
    KeptError kept;
    std::lock_guard<std::mutex> guard(s.lock);
    Opened opened{};
    if (!s.noting || !DeviceOfName(s, name, &opened)) return handle;
    Event event;
    event.kind = Kind::Open;
    event.device = opened.device;
    event.pipe = opened.pipe;
    event.name = opened.name;
    event.error = handle == INVALID_HANDLE_VALUE ? (kept.error() != 0 ? kept.error() : ERROR_GEN_FAILURE) : 0;
    Ended(s, Issued(s, std::move(event)));
    if (handle != INVALID_HANDLE_VALUE) s.handles[handle] = opened;
    return handle;
}

BOOL WINAPI RecordCloseHandle(HANDLE handle) {
    State& s = state();
    if (s.noting.load(std::memory_order_relaxed)) {
        KeptError kept;
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.handles.erase(handle) == 0 && s.noting) EndFromRecord(s, handle);
    }
    return s.next.CloseHandle(handle);
}

// A transfer or control request on a handle the recording knows.
BOOL Request(Kind kind, HANDLE handle, DWORD code, const void* input, DWORD inputSize, void* output,
             DWORD outputSize, LPDWORD transferred, LPOVERLAPPED record, BOOL ok) {
    State& s = state();
    KeptError kept;
    std::lock_guard<std::mutex> guard(s.lock);
    auto opened = s.handles.find(handle);
    if (!s.noting || opened == s.handles.end()) return ok;
    Event event;
    event.kind = kind;
    event.device = opened->second.device;
    event.pipe = opened->second.pipe;
    void* answer = output;
    DWORD answerSize = outputSize;
    if (kind == Kind::Read || kind == Kind::Write) {
        event.length = kind == Kind::Read ? outputSize : inputSize;
        if (kind == Kind::Write) event.data = Bytes(input, inputSize);
    } else if (code == qvsim::IOCTL_PIPE_RESET) {
        event.kind = Kind::Reset;
    } else if (code == qvsim::IOCTL_VENDOR_IN || code == qvsim::IOCTL_VENDOR_OUT) {
        VendorBlockFields block{};
        if (input == nullptr || inputSize != sizeof block) return ok;
        memcpy(&block, input, sizeof block);
        event.kind = Kind::Vendor;
        event.pipe = NO_PIPE;
        event.vendorIn = code == qvsim::IOCTL_VENDOR_IN;
        event.request = block.request;
        event.param = block.param;
        event.length = block.length;
        // The data is where the block's buffer field names it, as the driver finds it.
        void* data = block.buffer != 0 ? PlatformResolveAddress(block.buffer) : nullptr;
        const DWORD readable = block.length < MOST_VENDOR_BYTES ? block.length : MOST_VENDOR_BYTES;
        if (!event.vendorIn) event.data = Bytes(data, readable);
        answer = data;
        answerSize = readable;
    } else {
        return ok;
    }
    DWORD count = 0;
    if (ok) count = transferred != nullptr ? *transferred : record != nullptr ? (DWORD)record->InternalHigh : 0;
    NoteIssue(s, std::move(event), ok, kept.error(), count, handle, record, answer, answerSize);
    return ok;
}

BOOL WINAPI RecordReadFile(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD transferred, LPOVERLAPPED record) {
    State& s = state();
    const BOOL ok = s.next.ReadFile(handle, buffer, length, transferred, record);
    if (!s.noting.load(std::memory_order_relaxed)) return ok;
    return Request(Kind::Read, handle, 0, nullptr, 0, buffer, length, transferred, record, ok);
}

BOOL WINAPI RecordWriteFile(HANDLE handle, LPCVOID buffer, DWORD length, LPDWORD transferred, LPOVERLAPPED record) {
    State& s = state();
    const BOOL ok = s.next.WriteFile(handle, buffer, length, transferred, record);
    if (!s.noting.load(std::memory_order_relaxed)) return ok;
    return Request(Kind::Write, handle, 0, buffer, length, nullptr, 0, transferred, record, ok);
}

BOOL WINAPI RecordDeviceIoControl(HANDLE handle, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                                  DWORD outputSize, LPDWORD transferred, LPOVERLAPPED record) {
    State& s = state();
    const BOOL ok = s.next.DeviceIoControl(handle, code, input, inputSize, output, outputSize, transferred, record);
    if (!s.noting.load(std::memory_order_relaxed)) return ok;
    return Request(Kind::Vendor, handle, code, input, inputSize, output, outputSize, transferred, record, ok);
}

HANDLE WINAPI RecordCreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL initial, LPCSTR name) {
    return state().next.CreateEventA(security, manual, initial, name);
}

DWORD WINAPI RecordWaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
    State& s = state();
    const DWORD result = s.next.WaitForSingleObject(handle, timeoutMs);
    if (result == WAIT_OBJECT_0 || !s.noting.load(std::memory_order_relaxed)) return result;
    KeptError kept;
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto& entry : s.pending) {
        if (entry.second.signal != handle) continue;
        if (result == WAIT_TIMEOUT) {
            entry.second.timedOut = true;
        } else {
            entry.second.waitError = kept.error() != 0 ? kept.error() : ERROR_GEN_FAILURE;
        }
    }
    return result;
}

BOOL WINAPI RecordGetOverlappedResult(HANDLE handle, LPOVERLAPPED record, LPDWORD transferred, BOOL wait) {
    State& s = state();
    const BOOL ok = s.next.GetOverlappedResult(handle, record, transferred, wait);
    if (!s.noting.load(std::memory_order_relaxed)) return ok;
    KeptError kept;
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.pending.find(record);
    if (found == s.pending.end()) return ok;
    // Only the record proves the end: a stray signal lets the waiting call
    // return while the request is still under way, and the library then
    // fails the call, whatever the request does after.
    const bool underWay = record->Internal == STATUS_PENDING;
    if (underWay || (!ok && kept.error() == ERROR_IO_INCOMPLETE)) {
        Pending& p = found->second;
        if (!p.timedOut && p.waitError == 0 && p.strayError == 0) {
            p.strayError = ok ? ERROR_IO_INCOMPLETE : (kept.error() != 0 ? kept.error() : ERROR_GEN_FAILURE);
        }
        if (underWay) return ok;
    }
    const DWORD count = transferred != nullptr ? *transferred : (DWORD)record->InternalHigh;
    NoteEnd(s, found, ok, ok ? 0 : kept.error(), ok ? count : (DWORD)record->InternalHigh);
    return ok;
}

BOOL WINAPI RecordCancelIo(HANDLE handle) { return state().next.CancelIo(handle); }

void WINAPI RecordSleep(DWORD milliseconds) { state().next.Sleep(milliseconds); }

}  // namespace

const quelvix::Win32Table& Wrappers() {
    static const quelvix::Win32Table table = [] {
        quelvix::Win32Table t{};
#define QV_WRAPPER(module, result, name, parameters, arguments) t.name = &Record##name;
        QUELVIX_WIN32_CALLS(QV_WRAPPER)
#undef QV_WRAPPER
        return t;
    }();
    return table;
}

}  // namespace recorder
}  // namespace qvrec
