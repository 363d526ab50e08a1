// The recorder's wrappers, the requests it assembles from them, and the
// writer thread that puts them into the file.
//
// A request's event is reserved in order when the request is issued and
// filled in when it ends: at once, or at the GetOverlappedResult that reads
// its end (a CancelIo before it, after a wait that timed out, makes it a
// time-out). The writer writes the events in that order as far as they are
// complete. Every wrapper keeps the thread's last error as the call below
// left it.
#include "recording/recorder.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "quelvix.h"
#include "recording/format.h"
#include "sim/sim.h"

namespace qvrec {
namespace {

using Clock = std::chrono::steady_clock;

// The most bytes of vendor data read through a block's `buffer` field; the
// library's blocks name 1 to 3.
constexpr uint32_t MOST_VENDOR_BYTES = 65536;
// Events waiting that make the writer write before its next round.
constexpr size_t WAKE_WRITER_AT = 1024;
constexpr auto WRITER_ROUND = std::chrono::milliseconds(100);

struct Slot {
    Event event;
    bool ready = false;
};

struct Opened {
    int32_t device;
    int64_t pipe;
    std::string name;  // a name under the device path that is no pipe's
};

// A listing under way: its event is reserved at SetupDiGetClassDevsA, so
// that it comes before the opens that probe its paths.
struct Listing {
    uint64_t slot;
    std::vector<std::string> paths;
};

struct Pending {
    uint64_t slot;
    HANDLE handle;
    HANDLE event;
    void* output;        // where a read's bytes or a vendor answer arrive
    DWORD outputSize;
    Clock::time_point issued;
    bool timedOut = false;
    DWORD waitError = 0;  // a wait on its event that failed
};

struct State {
    std::mutex lock;
    std::atomic<bool> noting{false};
    bool runs = false;
    quelvix::Win32Table next{};
    Clock::time_point start;

    std::deque<Slot> slots;
    uint64_t firstSlot = 0;  // the number of slots.front()
    std::map<HDEVINFO, Listing> sets;
    std::vector<std::string> devices;
    std::map<HANDLE, Opened> handles;
    std::map<OVERLAPPED*, Pending> pending;

    FILE* file = nullptr;
    std::string path;
    bool headerWritten = false;
    std::string failure;
    std::thread writer;
    std::condition_variable wake;
    bool stopping = false;
};

State& state() {
    static State* instance = new State;  // never destroyed: a call may pass a wrapper at exit
    return *instance;
}

double Since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Keeps the thread's last error across the noting.
class KeptError {
  public:
    KeptError() : error_(GetLastError()) {}
    ~KeptError() { SetLastError(error_); }
    DWORD error() const { return error_; }

  private:
    DWORD error_;
};

std::string ClassText(const GUID* cls) {
    if (cls == nullptr) return "";
    char text[40];
    snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned)cls->Data1,
             (unsigned)cls->Data2, (unsigned)cls->Data3, cls->Data4[0], cls->Data4[1], cls->Data4[2], cls->Data4[3],
             cls->Data4[4], cls->Data4[5], cls->Data4[6], cls->Data4[7]);
    return text;
}

// ---- Events ----------------------------------------------------------

uint64_t Reserve(State& s, Event event) {
    event.t = Since(s.start, Clock::now());
    s.slots.push_back(Slot{std::move(event), false});
    return s.firstSlot + s.slots.size() - 1;
}

Slot& SlotAt(State& s, uint64_t number) { return s.slots[(size_t)(number - s.firstSlot)]; }

void MarkReady(State& s, uint64_t number) {
    SlotAt(s, number).ready = true;
    if (s.slots.size() >= WAKE_WRITER_AT) s.wake.notify_one();
}

void Emit(State& s, Event event) { MarkReady(s, Reserve(s, std::move(event))); }

int32_t DeviceNumber(State& s, const std::string& path) {
    for (size_t k = 0; k < s.devices.size(); ++k) {
        if (s.devices[k] == path) return (int32_t)k;
    }
    s.devices.push_back(path);
    return (int32_t)s.devices.size() - 1;
}

// The pipe a name under a device path stands for: "PIPE0" and the number
// below 10, "PIPE" and the number from 10 on, as the library forms it.
bool PipeOf(const std::string& suffix, int64_t* pipe) {
    if (suffix.compare(0, 4, "PIPE") != 0) return false;
    std::string digits = suffix.substr(4);
    if (digits.size() > 1 && digits[0] == '0') digits = digits.substr(1);
    if (digits.empty() || digits.size() > 11) return false;
    char* end = nullptr;
    const long long number = strtoll(digits.c_str(), &end, 10);
    if (*end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
    char again[24];
    snprintf(again, sizeof again, number < 10 ? "PIPE0%lld" : "PIPE%lld", number);
    if (suffix != again) return false;
    *pipe = number;
    return true;
}

// The device (and pipe) a name opened stands for: the longest listed path
// that is the name, or that the name continues after a backslash.
bool DeviceOfName(State& s, const char* name, Opened* opened) {
    if (name == nullptr) return false;
    const std::string text = name;
    size_t best = 0;
    bool found = false;
    for (size_t k = 0; k < s.devices.size(); ++k) {
        const std::string& path = s.devices[k];
        const bool whole = text == path;
        const bool under = text.size() > path.size() + 1 && text.compare(0, path.size(), path) == 0 &&
                           text[path.size()] == '\\';
        if (!(whole || under) || (found && path.size() <= best)) continue;
        int64_t pipe = NO_PIPE;
        std::string name;
        if (under && !PipeOf(text.substr(path.size() + 1), &pipe)) name = text.substr(path.size() + 1);
        *opened = Opened{(int32_t)k, pipe, name};
        best = path.size();
        found = true;
    }
    return found;
}

std::vector<uint8_t> Bytes(const void* at, size_t size) {
    if (at == nullptr || size == 0) return {};
    const uint8_t* bytes = (const uint8_t*)at;
    return std::vector<uint8_t>(bytes, bytes + size);
}

struct VendorBlockFields {
    uint32_t param, length, buffer, request;
};

// A request issued on a handle the recording knows: its event at once, or
// its slot until it ends.
void NoteIssue(State& s, Event event, BOOL ok, DWORD error, DWORD count, HANDLE handle, OVERLAPPED* record,
               void* output, DWORD outputSize) {
    if (ok) {
        event.count = count;
        if (event.kind == Kind::Read || (event.kind == Kind::Vendor && event.vendorIn)) {
            event.data = Bytes(output, count < outputSize ? count : outputSize);
        }
        Emit(s, std::move(event));
        return;
    }
    if (error != ERROR_IO_PENDING || record == nullptr) {
        event.end = End::Failed;
        event.error = error != 0 ? error : ERROR_GEN_FAILURE;
        Emit(s, std::move(event));
        return;
    }
    event.pending = true;
    const uint64_t slot = Reserve(s, std::move(event));
    s.pending[record] = Pending{slot, handle, record->hEvent, output, outputSize, Clock::now()};
}

// The end of a pending request, as the call that read it gave it.
void NoteEnd(State& s, std::map<OVERLAPPED*, Pending>::iterator found, BOOL ok, DWORD error, DWORD count) {
    const Pending& p = found->second;
    Event& event = SlotAt(s, p.slot).event;
    event.ms = Since(p.issued, Clock::now());
    event.count = count;
    const bool arrived = ok || p.timedOut;
    if (arrived && (event.kind == Kind::Read || (event.kind == Kind::Vendor && event.vendorIn))) {
        event.data = Bytes(p.output, ok ? (count < p.outputSize ? count : p.outputSize) : 0);
    }
    if (p.timedOut) {
        event.end = End::TimedOut;
        event.error = ok ? ERROR_TIMEOUT : error;
        if (!ok) event.count = 0;
    } else if (p.waitError != 0) {
        event.end = End::Failed;
        event.error = p.waitError;
        event.count = 0;
        event.data.clear();
    } else if (!ok) {
        event.end = End::Failed;
        event.error = error != 0 ? error : ERROR_GEN_FAILURE;
        event.count = 0;
    }
    if (event.kind == Kind::Write || event.kind == Kind::Reset || (event.kind == Kind::Vendor && !event.vendorIn)) {
        if (event.end != End::Completed) event.count = 0;
    }
    if (event.kind == Kind::Read && event.end != End::Completed && event.data.size() != event.count) {
        event.count = (uint32_t)event.data.size();
    }
    MarkReady(s, p.slot);
    s.pending.erase(found);
}

// A record whose event is being closed has ended (the library closes it
// only then); a request the GetOverlappedResult calls left unread ends here,
// from the record: its status 0 is a success with the record's count.
void EndFromRecord(State& s, HANDLE event) {
    for (auto it = s.pending.begin(); it != s.pending.end(); ++it) {
        if (it->second.event != event) continue;
        OVERLAPPED* record = it->first;
        const bool ok = record->Internal == 0;
        NoteEnd(s, it, ok, ok ? 0 : ERROR_GEN_FAILURE, (DWORD)record->InternalHigh);
        return;
    }
}

// ---- The wrappers ----------------------------------------------------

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
        Emit(s, std::move(event));
    } else {
        Event event;
        event.kind = Kind::List;
        event.cls = ClassText(cls);
        s.sets[set] = Listing{Reserve(s, std::move(event)), {}};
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
    auto listing = s.sets.find(set);
    const size_t fixed = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (listing == s.sets.end() || size <= fixed || listing->second.paths.size() >= MAX_PATHS) return ok;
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
        auto listing = s.sets.find(set);
        if (s.noting && listing != s.sets.end()) {
            SlotAt(s, listing->second.slot).event.paths = std::move(listing->second.paths);
            MarkReady(s, listing->second.slot);
        }
        if (listing != s.sets.end()) s.sets.erase(listing);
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
    Emit(s, std::move(event));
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
        if (entry.second.event != handle) continue;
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
    if (found == s.pending.end() || (!ok && kept.error() == ERROR_IO_INCOMPLETE)) return ok;
    // Only the record proves the end: a stray signal lets the waiting call
    // return while the request is still under way.
    if (record->Internal == STATUS_PENDING) return ok;
    const DWORD count = transferred != nullptr ? *transferred : (DWORD)record->InternalHigh;
    NoteEnd(s, found, ok, ok ? 0 : kept.error(), ok ? count : (DWORD)record->InternalHigh);
    return ok;
}

BOOL WINAPI RecordCancelIo(HANDLE handle) { return state().next.CancelIo(handle); }

void WINAPI RecordSleep(DWORD milliseconds) { state().next.Sleep(milliseconds); }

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

// ---- The writer ------------------------------------------------------

// Writes `text` and a newline; on the first failure keeps its reason and
// stops the noting.
bool WriteLine(State& s, const std::string& text) {
    if (!s.failure.empty()) return false;
    errno = 0;
    if (fwrite(text.data(), 1, text.size(), s.file) == text.size() && fputc('\n', s.file) != EOF) return true;
    s.failure = std::string("writing ") + s.path + " failed: " + (errno != 0 ? strerror(errno) : "a write error");
    return false;
}

// Takes the complete events from the front, in order, with the lock held.
std::vector<Event> TakeReady(State& s) {
    std::vector<Event> ready;
    while (!s.slots.empty() && s.slots.front().ready) {
        ready.push_back(std::move(s.slots.front().event));
        s.slots.pop_front();
        ++s.firstSlot;
    }
    return ready;
}

void Stop(State& s) {
    s.noting = false;
    s.slots.clear();
    s.pending.clear();
}

// The header names the class of the first listing, which comes first: an
// open or a request names a device that a listing gave. A recording
// without any listing names the library's default class.
bool WriteHeader(State& s, const std::string& cls) {
    Header header;
    header.quelvix = std::to_string(QUELVIX_VERSION_MAJOR) + "." + std::to_string(QUELVIX_VERSION_MINOR) + "." +
                     std::to_string(QUELVIX_VERSION_PATCH);
    header.arch = sizeof(void*) == 8 ? "x64" : "x86";
    header.system = RecordedSystem();
    header.cls = cls.empty() ? "{77F49320-16EF-11D2-AD51-006097B514DD}" : cls;
    s.headerWritten = WriteLine(s, FormatHeader(header));
    return s.headerWritten;
}

void WriteEvents(State& s, const std::vector<Event>& events) {
    for (const Event& event : events) {
        if (!s.headerWritten && !WriteHeader(s, event.kind == Kind::List ? event.cls : "")) return;
        if (!WriteLine(s, FormatEvent(event))) return;
    }
    if (!events.empty() && fflush(s.file) != 0 && s.failure.empty()) {
        s.failure = std::string("writing ") + s.path + " failed: " + strerror(errno);
    }
}

void RunWriter() {
    State& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        const bool last = s.stopping;
        std::vector<Event> ready = TakeReady(s);
        guard.unlock();
        WriteEvents(s, ready);
        guard.lock();
        if (!s.failure.empty()) Stop(s);
        if (last) return;
        s.wake.wait_for(guard, WRITER_ROUND);
    }
}

}  // namespace

bool StartRecording(void* module, const std::string& path, std::string* error) {
    State& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.runs) {
        *error = "a recording into " + s.path + " runs already: stop it first";
        return false;
    }
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = "cannot create " + path + ": " + strerror(errno);
        return false;
    }
    s.file = file;
    s.path = path;
    s.slots.clear();
    s.firstSlot = 0;
    s.sets.clear();
    s.devices.clear();
    s.handles.clear();
    s.pending.clear();
    s.headerWritten = false;
    s.failure.clear();
    s.stopping = false;
    s.start = Clock::now();
    if (!InstallWrappers(module, Wrappers(), &s.next, error)) {
        fclose(file);
        remove(path.c_str());
        return false;
    }
    s.runs = true;
    s.noting = true;
    s.writer = std::thread(RunWriter);
    return true;
}

bool StopRecording(std::string* reason) {
    State& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    if (!s.runs) {
        *reason = "no recording runs";
        return false;
    }
    RemoveWrappers();
    s.noting = false;
    s.stopping = true;
    s.wake.notify_one();
    guard.unlock();
    s.writer.join();
    guard.lock();
    if (!s.headerWritten && s.failure.empty()) WriteHeader(s, "");
    if (fclose(s.file) != 0 && s.failure.empty()) s.failure = "closing " + s.path + " failed: " + strerror(errno);
    s.file = nullptr;
    s.runs = false;
    Stop(s);
    *reason = s.failure;
    return s.failure.empty();
}

bool RecordingRuns() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().runs;
}

}  // namespace qvrec
