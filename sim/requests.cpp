// Overlapped requests: issue, completion now or later, GetOverlappedResult
// and CancelIo, and the driver thread that ends requests scheduled for later.
//
// Like Windows, a request writes its status and count into the caller's
// OVERLAPPED record (Internal, InternalHigh) when it ends, copies its data
// into the caller's buffer at that moment, and signals the record's event.
#include <string.h>

#include <algorithm>

#include "sim/model.h"
#include "sim/sim_functions.h"

namespace qvsim {
namespace {

void RunDriverThread() {
    Model& m = model();
    Guard guard(m.lock);
    while (!m.stopping) {
        if (m.timers.empty()) {
            m.timersChanged.wait(guard);
            continue;
        }
        // A copy: Reset may clear the map, and the node with it, while the
        // thread waits.
        const Clock::time_point due = m.timers.begin()->first;
        if (Clock::now() < due) {
            m.timersChanged.wait_until(guard, due);
            continue;
        }
        auto first = m.timers.begin();
        std::shared_ptr<Request> request = first->second;
        m.timers.erase(first);
        if (!request->done) FinishRequest(request, request->outcome.error);
    }
}

// The record's status, as the system keeps it: STATUS_PENDING while the
// request is under way, then an NTSTATUS, which GetOverlappedResult turns
// into the Win32 error the caller reads. A request's error goes in as the
// status the system has for it (STATUS_CANCELLED for a cancel), and an
// error the table does not name as the system's own form of a Win32 error
// in a status (facility 7, NTSTATUS_FROM_WIN32), which maps back to it.
struct StatusPair {
    DWORD error;
    DWORD status;
};
// The first pair of an error gives its status; every pair maps back.
constexpr StatusPair kStatusPairs[] = {
    {1, 0xC0000010},     // ERROR_INVALID_FUNCTION: STATUS_INVALID_DEVICE_REQUEST
    {2, 0xC0000034},     // ERROR_FILE_NOT_FOUND: STATUS_OBJECT_NAME_NOT_FOUND
    {5, 0xC0000022},     // ERROR_ACCESS_DENIED
    {6, 0xC0000008},     // ERROR_INVALID_HANDLE
    {8, 0xC0000017},     // ERROR_NOT_ENOUGH_MEMORY: STATUS_NO_MEMORY
    {21, 0xC00000A3},    // ERROR_NOT_READY: STATUS_DEVICE_NOT_READY
    {23, 0xC000003F},    // ERROR_CRC: STATUS_CRC_ERROR
    {23, 0xC000003E},    // STATUS_DATA_ERROR
    {23, 0xC000009C},    // STATUS_DEVICE_DATA_ERROR
    {31, 0xC0000001},    // ERROR_GEN_FAILURE: STATUS_UNSUCCESSFUL
    {32, 0xC0000043},    // ERROR_SHARING_VIOLATION
    {50, 0xC00000BB},    // ERROR_NOT_SUPPORTED
    {55, 0xC00000C0},    // ERROR_DEV_NOT_EXIST: STATUS_DEVICE_DOES_NOT_EXIST
    {87, 0xC000000D},    // ERROR_INVALID_PARAMETER
    {109, 0xC000014B},   // ERROR_BROKEN_PIPE: STATUS_PIPE_BROKEN
    {121, 0xC00000B5},   // ERROR_SEM_TIMEOUT: STATUS_IO_TIMEOUT
    {122, 0xC0000023},   // ERROR_INSUFFICIENT_BUFFER: STATUS_BUFFER_TOO_SMALL
    {233, 0xC00000B0},   // ERROR_PIPE_NOT_CONNECTED: STATUS_PIPE_DISCONNECTED
    {234, 0x80000005},   // ERROR_MORE_DATA: STATUS_BUFFER_OVERFLOW
    {259, 0x8000001A},   // ERROR_NO_MORE_ITEMS: STATUS_NO_MORE_ENTRIES
    {433, 0xC000000E},   // ERROR_NO_SUCH_DEVICE
    {995, 0xC0000120},   // ERROR_OPERATION_ABORTED: STATUS_CANCELLED
    {998, 0xC0000005},   // ERROR_NOACCESS: STATUS_ACCESS_VIOLATION
    {1117, 0xC0000185},  // ERROR_IO_DEVICE: STATUS_IO_DEVICE_ERROR
    {1167, 0xC000009D},  // ERROR_DEVICE_NOT_CONNECTED
    {1168, 0xC0000225},  // ERROR_NOT_FOUND
    {1235, 0xC0000240},  // ERROR_REQUEST_ABORTED
    {1450, 0xC000009A},  // ERROR_NO_SYSTEM_RESOURCES: STATUS_INSUFFICIENT_RESOURCES
    {1617, 0xC00002B6},  // ERROR_DEVICE_REMOVED
    {1784, 0xC00000E8},  // ERROR_INVALID_USER_BUFFER
};
constexpr DWORD WIN32_ERROR_STATUS = 0xC0070000;  // facility 7, severity error
// ERROR_MR_MID_NOT_FOUND: what the system gives for a status it cannot map.
constexpr DWORD UNMAPPED_STATUS_ERROR = 317;

ULONG_PTR StatusOf(DWORD error) {
    if (error == 0) return 0;
    for (const StatusPair& pair : kStatusPairs) {
        if (pair.error == error) return pair.status;
    }
    return WIN32_ERROR_STATUS | (error & 0xFFFF);
}

// As the system maps a status: the table, then the forms that carry a Win32
// error in their low word; 0xD... reads as 0xC..., and a status with the
// customer bit set is its own error.
DWORD ErrorOf(ULONG_PTR recorded) {
    DWORD status = (DWORD)recorded;  // the system writes a 32-bit NTSTATUS
    if (status == 0 || (status & 0x20000000) != 0) return status;
    if ((status & 0xF0000000) == 0xD0000000) status &= ~0x10000000u;
    for (const StatusPair& pair : kStatusPairs) {
        if (pair.status == status) return pair.error;
    }
    const DWORD high = status >> 16;
    if (high == 0xC007 || high == 0xC001 || high == 0x8007) return status & 0xFFFF;
    return UNMAPPED_STATUS_ERROR;
}

// The status is written last, with a release store: a caller that polls it
// without the model's lock (HasOverlappedIoCompleted) then sees the count
// and the data that the end put in place.
void FillRecord(OVERLAPPED* record, ULONG_PTR status, DWORD count) {
    record->InternalHigh = count;
    __atomic_store_n(&record->Internal, status, __ATOMIC_RELEASE);
}

// Reads the record the way the non-waiting GetOverlappedResult does.
bool IsPending(const OVERLAPPED* record) { return (DWORD)record->Internal == STATUS_PENDING; }

BOOL ResultFromRecord(const OVERLAPPED* record, LPDWORD count) {
    if (IsPending(record)) return SetError(ERROR_IO_INCOMPLETE), FALSE;
    if (count != nullptr) *count = (DWORD)record->InternalHigh;
    if ((DWORD)record->Internal != 0) return SetError(ErrorOf(record->Internal)), FALSE;
    return TRUE;
}

// Windows never maps the first 64 KiB of a process: such an address, like
// null, is no buffer.
bool Unusable(const void* buffer, DWORD size) { return size != 0 && (uintptr_t)buffer < 0x10000; }

// The checks the system makes before a request reaches the driver: the
// handle's access and the buffers. 0 when the request may go on.
DWORD SystemChecks(const File& file, Request::Op op, const void* input, DWORD inputSize, const void* output,
                   DWORD outputSize) {
    if (op == Request::Op::Read && (file.access & GENERIC_READ) == 0) return ERROR_ACCESS_DENIED;
    if (op == Request::Op::Write && (file.access & GENERIC_WRITE) == 0) return ERROR_ACCESS_DENIED;
    if (Unusable(input, inputSize) || Unusable(output, outputSize)) return ERROR_NOACCESS;
    return 0;
}

bool MadeHere(HANDLE handle) { return model().files.count(ObjectKey(handle)) != 0; }
bool PassesOn(HANDLE handle) { return !MadeHere(handle) && model().real != nullptr; }

BOOL Issue(HANDLE handle, Request::Op op, DWORD code, const void* input, DWORD inputSize, void* output,
           DWORD outputSize, LPDWORD transferred, LPOVERLAPPED record, EntryPoint& call) {
    Model& m = model();
    call.trace().handle = AsValue(handle);
    call.trace().code = code;
    call.trace().size = op == Request::Op::Write ? inputSize : outputSize;

    // ReadFile and WriteFile set the count to 0 before anything else; a
    // request that pends leaves it so.
    if (op != Request::Op::Control && transferred != nullptr) *transferred = 0;
    auto file = m.files.find(ObjectKey(handle));
    if (file == m.files.end()) return SetError(ERROR_INVALID_HANDLE), FALSE;
    if (call.injected()) return SetError(ERROR_GEN_FAILURE), FALSE;
    if (record == nullptr || (file->second.flags & FILE_FLAG_OVERLAPPED) == 0) {
        return SetError(ERROR_INVALID_PARAMETER), FALSE;
    }
    if (m.inFlight.count(record) != 0) {
        m.violations.push_back("an OVERLAPPED record was reused while its request was in flight");
        return SetError(ERROR_INVALID_PARAMETER), FALSE;
    }
    if (DWORD refused = SystemChecks(file->second, op, input, inputSize, output, outputSize)) {
        return SetError(refused), FALSE;
    }
    if (record->Offset != 0 || record->OffsetHigh != 0) {
        m.violations.push_back(call.trace().function + " issued at a nonzero OVERLAPPED offset");
    }

    auto request = std::make_shared<Request>();
    request->serial = m.nextSerial++;
    request->file = ObjectKey(handle);
    request->record = record;
    request->event = ObjectKey(record->hEvent);
    request->issuer = std::this_thread::get_id();
    request->devicePath = file->second.devicePath;
    request->pipeName = file->second.pipeName;
    request->op = op;
    request->code = code;
    request->input = input;
    request->inputSize = inputSize;
    request->output = output;
    request->outputSize = outputSize;
    if (op == Request::Op::Control) RecordVendorBlock(*request, input, inputSize);

    if (FindDevice(request->devicePath) == nullptr) return SetError(ERROR_DEVICE_NOT_CONNECTED), FALSE;
    const RequestView view{request->devicePath, request->pipeName, op, code, input, inputSize, outputSize};
    RequestEnd end;
    Behaviour().Request(Behaviour().context, view, &end);
    request->outcome = end.outcome;
    request->scripted = end.decided;
    request->waitsForData = end.waitsForData;
    request->loopsBack = end.loopsBack;
    request->waitScale = end.waitScale;

    const Outcome& outcome = request->outcome;
    if (outcome.kind == Outcome::Kind::FailsAtOnce) return SetError(outcome.error), FALSE;

    // From here on the request belongs to the driver until it ends. As on
    // Windows, issuing clears the record's event and the handle's signal,
    // and the request keeps the objects they name until it ends.
    FillRecord(record, STATUS_PENDING, 0);
    request->eventObject = FindEvent(request->event);
    request->fileSignal = file->second.signal;
    if (request->eventObject != nullptr) request->eventObject->signaled = false;
    request->fileSignal->signaled = false;
    m.inFlight[record] = request;
    if (outcome.kind == Outcome::Kind::SignalsEarly) SignalEvent(request->eventObject);
    if (outcome.kind == Outcome::Kind::LosesEvent && request->eventObject != nullptr) {
        m.events.erase(request->event);
    }

    if (outcome.kind == Outcome::Kind::AtOnce) {
        FinishRequest(request, outcome.error);
        if ((DWORD)record->Internal != 0) return SetError(ErrorOf(record->Internal)), FALSE;
        if (transferred != nullptr) *transferred = (DWORD)record->InternalHigh;
        return TRUE;
    }
    if (outcome.kind == Outcome::Kind::After) ScheduleCompletion(request, outcome.delayMs);
    return SetError(ERROR_IO_PENDING), FALSE;
}

}  // namespace

void ScheduleCompletion(const std::shared_ptr<Request>& request, uint32_t delayMs) {
    Model& m = model();
    if (!m.driverThread.joinable()) m.driverThread = std::thread(RunDriverThread);
    m.timers.emplace(Clock::now() + std::chrono::milliseconds(delayMs), request);
    m.timersChanged.notify_all();
}

void FinishRequest(const std::shared_ptr<Request>& request, DWORD error) {
    Model& m = model();
    if (request->done) return;
    std::vector<uint8_t> data;
    DWORD count = 0;
    const bool lateEnd = request->outcome.EndsAfterItsCancel();
    if (error == 0 || lateEnd) {
        DWORD driverError = DriverPerform(*request, &data, &count);
        if (error == 0) error = driverError;
        if (request->scripted && !request->outcome.data.empty()) {
            data = request->outcome.data;
            count = (DWORD)data.size();
        }
        if (request->scripted && request->outcome.count >= 0) count = (DWORD)request->outcome.count;
    }
    if (request->output != nullptr && !data.empty() && (error == 0 || lateEnd)) {
        memcpy(request->output, data.data(), std::min<size_t>(data.size(), request->outputSize));
    }
    if (error != 0 && !lateEnd) count = 0;

    request->done = true;
    FillRecord(request->record, StatusOf(error), count);
    m.inFlight.erase(request->record);
    SignalEvent(request->eventObject);
    SignalEvent(request->fileSignal);
}

void ServeWaitingReads(const std::string& path, const std::string& pipeName) {
    Model& m = model();
    std::vector<std::shared_ptr<Request>> waiting;
    for (auto& entry : m.inFlight) {
        const Request& request = *entry.second;
        if (request.waitsForData && !request.cancelled && request.devicePath == path && request.pipeName == pipeName) {
            waiting.push_back(entry.second);
        }
    }
    std::sort(waiting.begin(), waiting.end(), [](auto& a, auto& b) { return a->serial < b->serial; });
    for (auto& request : waiting) {
        if (FindDevice(path)->pipes[pipeName].empty()) break;
        FinishRequest(request, 0);
    }
}

void EndDeviceRequests(const std::string& path, DWORD error) {
    Model& m = model();
    std::vector<std::shared_ptr<Request>> ending;
    for (auto& entry : m.inFlight) {
        if (entry.second->devicePath == path) ending.push_back(entry.second);
    }
    std::sort(ending.begin(), ending.end(), [](auto& a, auto& b) { return a->serial < b->serial; });
    for (auto& request : ending) {
        request->outcome = Outcome::Fails(error);  // a plain end: no late data, no count
        FinishRequest(request, error);
    }
}

void CancelAllInFlight() {
    Model& m = model();
    m.timers.clear();
    std::vector<std::shared_ptr<Request>> all;
    for (auto& entry : m.inFlight) all.push_back(entry.second);
    for (auto& request : all) {
        request->cancelled = true;
        request->outcome = Outcome::PendsUntilCancel();  // a plain cancel: no late data
        FinishRequest(request, ERROR_OPERATION_ABORTED);
    }
}

namespace win32 {

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD transferred, LPOVERLAPPED record) {
    EntryPoint call("ReadFile", true);
    if (PassesOn(handle)) return call.PassThrough(model().real->ReadFile, handle, buffer, length, transferred, record);
    return Issue(handle, Request::Op::Read, 0, nullptr, 0, buffer, length, transferred, record, call);
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD length, LPDWORD transferred, LPOVERLAPPED record) {
    EntryPoint call("WriteFile", true);
    if (PassesOn(handle)) return call.PassThrough(model().real->WriteFile, handle, buffer, length, transferred, record);
    return Issue(handle, Request::Op::Write, 0, buffer, length, nullptr, 0, transferred, record, call);
}

BOOL WINAPI DeviceIoControl(HANDLE handle, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                            DWORD outputSize, LPDWORD transferred, LPOVERLAPPED record) {
    EntryPoint call("DeviceIoControl", true);
    if (PassesOn(handle)) {
        return call.PassThrough(model().real->DeviceIoControl, handle, code, input, inputSize, output, outputSize,
                                transferred, record);
    }
    return Issue(handle, Request::Op::Control, code, input, inputSize, output, outputSize, transferred, record, call);
}

// As on Windows, the call reads the record, whichever handle it is given.
// The non-waiting form gives ERROR_IO_INCOMPLETE while it is pending, else
// the request's own result. The waiting form waits, while the record is
// pending, on the record's event (on the file handle's signal when the
// record has none) and then reads the record again; a record still pending
// then (the event was set by someone else) is reported as a success with
// the count it holds. Neither is ever failed on purpose: the system only
// reads the record and waits.
BOOL WINAPI GetOverlappedResult(HANDLE handle, LPOVERLAPPED record, LPDWORD transferred, BOOL wait) {
    EntryPoint call("GetOverlappedResult", false);
    Model& m = model();
    if (PassesOn(handle)) return call.PassThrough(m.real->GetOverlappedResult, handle, record, transferred, wait);
    call.trace().handle = AsValue(handle);
    call.trace().wait = wait;
    if (record == nullptr) return SetError(ERROR_INVALID_HANDLE), FALSE;
    if (!wait || !IsPending(record)) return ResultFromRecord(record, transferred);

    // What the wait is on: none when the record's event is no longer open,
    // or when it has none and the handle is not one the simulator made.
    EventObject object = record->hEvent != nullptr ? FindEvent(ObjectKey(record->hEvent))
                         : MadeHere(handle)        ? m.files[ObjectKey(handle)].signal
                                                   : nullptr;
    if (object == nullptr) return SetError(ERROR_INVALID_HANDLE), FALSE;
    auto found = m.inFlight.find(record);
    if (found != m.inFlight.end() && found->second->outcome.kind == Outcome::Kind::OnWait &&
        !found->second->cancelled) {
        FinishRequest(found->second, found->second->outcome.error);
    }
    WaitOnObject(call.guard, object, INFINITE);
    if (IsPending(record)) {
        if (transferred != nullptr) *transferred = (DWORD)record->InternalHigh;
        return TRUE;
    }
    return ResultFromRecord(record, transferred);
}

BOOL WINAPI CancelIo(HANDLE handle) {
    EntryPoint call("CancelIo", false);
    Model& m = model();
    if (PassesOn(handle)) return call.PassThrough(m.real->CancelIo, handle);
    call.trace().handle = AsValue(handle);
    if (!MadeHere(handle)) return SetError(ERROR_INVALID_HANDLE), FALSE;

    std::vector<std::shared_ptr<Request>> mine;
    for (auto& flight : m.inFlight) {
        Request& request = *flight.second;
        if (request.file == ObjectKey(handle) && request.issuer == std::this_thread::get_id() && !request.cancelled) {
            mine.push_back(flight.second);
        }
    }
    for (auto& request : mine) {
        request->cancelled = true;
        if (request->outcome.kind == Outcome::Kind::SignalsAtCancel) SignalEvent(request->eventObject);
        if (request->outcome.EndsAfterItsCancel()) {
            ScheduleCompletion(request, request->outcome.delayMs);
        } else {
            FinishRequest(request, ERROR_OPERATION_ABORTED);
        }
    }
    return TRUE;
}

}  // namespace win32
}  // namespace qvsim
