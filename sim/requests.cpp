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
// request is under way, then 0 or a failure status. The simulator carries a
// request's Win32 error in the failure status, so that no error (259 is
// ERROR_NO_MORE_ITEMS, and also STATUS_PENDING's value) can read as pending.
constexpr ULONG_PTR FAILURE_STATUS = 0xC0000000u;

ULONG_PTR StatusOf(DWORD error) { return error == 0 ? 0 : FAILURE_STATUS | error; }
DWORD ErrorOf(ULONG_PTR status) { return (DWORD)(status & ~FAILURE_STATUS); }

// The status is written last, with a release store: a caller that polls it
// without the model's lock (HasOverlappedIoCompleted) then sees the count
// and the data that the end put in place.
void FillRecord(OVERLAPPED* record, ULONG_PTR status, DWORD count) {
    record->InternalHigh = count;
    __atomic_store_n(&record->Internal, status, __ATOMIC_RELEASE);
}

// Reads the record the way the non-waiting GetOverlappedResult does.
BOOL ResultFromRecord(const OVERLAPPED* record, LPDWORD count) {
    if (record->Internal == STATUS_PENDING) return SetError(ERROR_IO_INCOMPLETE), FALSE;
    if (count != nullptr) *count = (DWORD)record->InternalHigh;
    if (record->Internal != 0) return SetError(ErrorOf(record->Internal)), FALSE;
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

bool MadeHere(HANDLE handle) { return model().files.count(AsValue(handle)) != 0; }
bool PassesOn(HANDLE handle) { return !MadeHere(handle) && model().real != nullptr; }

BOOL Issue(HANDLE handle, Request::Op op, DWORD code, const void* input, DWORD inputSize, void* output,
           DWORD outputSize, LPDWORD transferred, LPOVERLAPPED record, EntryPoint& call) {
    Model& m = model();
    call.trace().handle = AsValue(handle);
    call.trace().code = code;
    call.trace().size = op == Request::Op::Write ? inputSize : outputSize;

    auto file = m.files.find(AsValue(handle));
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
    request->file = AsValue(handle);
    request->record = record;
    request->event = AsValue(record->hEvent);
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
        if (record->Internal != 0) return SetError(ErrorOf(record->Internal)), FALSE;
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

// As on Windows, the call reads the record. The non-waiting form gives
// ERROR_IO_INCOMPLETE while it is pending, else the request's own result.
// The waiting form waits, while the record is pending, on the record's
// event (on the file handle's signal when the record has none) and then
// reads the record again; a record still pending then (the event was set by
// someone else) is reported as a success with the count it holds. Neither
// is ever failed on purpose: the system only reads the record and waits.
BOOL WINAPI GetOverlappedResult(HANDLE handle, LPOVERLAPPED record, LPDWORD transferred, BOOL wait) {
    EntryPoint call("GetOverlappedResult", false);
    Model& m = model();
    if (PassesOn(handle)) return call.PassThrough(m.real->GetOverlappedResult, handle, record, transferred, wait);
    call.trace().handle = AsValue(handle);
    call.trace().wait = wait;
    if (!MadeHere(handle) || record == nullptr) return SetError(ERROR_INVALID_HANDLE), FALSE;
    if (!wait || record->Internal != STATUS_PENDING) return ResultFromRecord(record, transferred);

    EventObject object = record->hEvent != nullptr ? FindEvent(AsValue(record->hEvent)) : m.files[AsValue(handle)].signal;
    if (object == nullptr) return SetError(ERROR_INVALID_HANDLE), FALSE;  // the event is no longer open
    auto found = m.inFlight.find(record);
    if (found != m.inFlight.end() && found->second->outcome.kind == Outcome::Kind::OnWait &&
        !found->second->cancelled) {
        FinishRequest(found->second, found->second->outcome.error);
    }
    WaitOnObject(call.guard, object, INFINITE);
    if (record->Internal == STATUS_PENDING) {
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
        if (request.file == AsValue(handle) && request.issuer == std::this_thread::get_id() && !request.cancelled) {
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
