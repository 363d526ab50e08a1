// Manual- and auto-reset events with real waits and time-outs, and Sleep.
//
// A wait ends as on Windows: when the object is signalled, or when the
// time-out has passed. Closing the handle during a wait does not end it (the
// wait holds the object); a handle that is no longer open when the wait
// begins fails it at once.
#include "sim/model.h"
#include "sim/sim_functions.h"

namespace qvsim {

void SignalEvent(const EventObject& event) {
    if (event == nullptr) return;
    event->signaled = true;
    event->changed.notify_all();
}

EventObject FindEvent(uintptr_t value) {
    auto found = model().events.find(value);
    return found == model().events.end() ? nullptr : found->second;
}

bool WaitOnObject(Guard& guard, const EventObject& object, DWORD timeoutMs) {
    auto signaled = [&] { return object->signaled; };
    if (timeoutMs == INFINITE) {
        object->changed.wait(guard, signaled);
    } else if (!object->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), signaled)) {
        return false;
    }
    if (!object->manualReset) object->signaled = false;
    return true;
}

namespace win32 {
namespace {

// A wait's time-out, as the requests waiting on the event have it: a
// request that ends sooner than the system's would (a replay at a time
// factor) scales the waits on it.
DWORD WaitTimeFor(uintptr_t event, DWORD timeoutMs) {
    if (timeoutMs == INFINITE) return timeoutMs;
    for (auto& entry : model().inFlight) {
        const Request& request = *entry.second;
        if (request.event == event && request.waitScale != 1) return (DWORD)(timeoutMs * request.waitScale);
    }
    return timeoutMs;
}

// Requests of this thread waiting on `event` that are scripted to end as
// soon as their issuer waits.
void CompleteOnWait(uintptr_t event) {
    std::vector<std::shared_ptr<Request>> due;
    for (auto& entry : model().inFlight) {
        const Request& request = *entry.second;
        if (request.event == event && request.issuer == std::this_thread::get_id() &&
            request.outcome.kind == Outcome::Kind::OnWait && !request.cancelled) {
            due.push_back(entry.second);
        }
    }
    for (auto& request : due) {
        FinishRequest(request, request->outcome.error);
    }
}

}  // namespace

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    EntryPoint call("CreateEventA", true);
    Model& m = model();
    if (call.injected() || name != nullptr) {
        SetError(name != nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const uintptr_t value = NewHandle();
    EventObject event = std::make_shared<Event>();
    event->manualReset = manualReset != FALSE;
    event->signaled = initialState != FALSE;
    m.events[value] = event;
    call.trace().handle = value;
    return AsHandle(value);
}

BOOL WINAPI SetEvent(HANDLE handle) {
    Model& m = model();
    Guard guard(m.lock);
    EventObject event = FindEvent(ObjectKey(handle));
    if (event == nullptr) return SetError(ERROR_INVALID_HANDLE), FALSE;
    SignalEvent(event);
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
    EntryPoint call("WaitForSingleObject", true);
    Model& m = model();
    call.trace().handle = AsValue(handle);
    call.trace().size = timeoutMs;

    const uintptr_t value = ObjectKey(handle);
    EventObject object = FindEvent(value);
    if (object == nullptr) {
        auto file = m.files.find(value);
        if (file != m.files.end()) object = file->second.signal;
    }
    if (object == nullptr) {
        if (m.real != nullptr) return call.PassThrough(m.real->WaitForSingleObject, handle, timeoutMs);
        SetError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (call.injected()) {
        SetError(ERROR_GEN_FAILURE);
        return WAIT_FAILED;
    }

    CompleteOnWait(value);
    return WaitOnObject(call.guard, object, WaitTimeFor(value, timeoutMs)) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void WINAPI Sleep(DWORD milliseconds) {
    EntryPoint call("Sleep", false);  // a sleep cannot fail
    call.trace().size = milliseconds;
    call.guard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace win32
}  // namespace qvsim
