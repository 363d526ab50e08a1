// Manual- and auto-reset events with real waits and time-outs, and Sleep.
#include "sim/model.h"
#include "sim/sim_functions.h"

namespace qvsim {

void SignalEvent(uintptr_t value) {
    auto found = model().events.find(value);
    if (found == model().events.end()) return;
    found->second.signaled = true;
    found->second.changed->notify_all();
}

namespace win32 {
namespace {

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
    Event& event = m.events[value];
    event.manualReset = manualReset != FALSE;
    event.signaled = initialState != FALSE;
    call.trace().handle = value;
    return AsHandle(value);
}

BOOL WINAPI SetEvent(HANDLE handle) {
    Model& m = model();
    Guard guard(m.lock);
    if (m.events.count(AsValue(handle)) == 0) return SetError(ERROR_INVALID_HANDLE), FALSE;
    SignalEvent(AsValue(handle));
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
    EntryPoint call("WaitForSingleObject", true);
    Model& m = model();
    call.trace().handle = AsValue(handle);
    call.trace().size = timeoutMs;

    const uintptr_t value = AsValue(handle);
    auto found = m.events.find(value);
    if (found == m.events.end()) {
        if (m.real != nullptr) return call.PassThrough(m.real->WaitForSingleObject, handle, timeoutMs);
        SetError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (call.injected()) {
        SetError(ERROR_GEN_FAILURE);
        return WAIT_FAILED;
    }

    CompleteOnWait(value);
    std::shared_ptr<std::condition_variable> changed = found->second.changed;
    auto signaled = [&] {
        auto event = m.events.find(value);
        return event == m.events.end() || event->second.signaled;
    };
    if (timeoutMs == INFINITE) {
        changed->wait(call.guard, signaled);
    } else if (!changed->wait_for(call.guard, std::chrono::milliseconds(timeoutMs), signaled)) {
        return WAIT_TIMEOUT;
    }

    auto event = m.events.find(value);
    if (event == m.events.end()) {
        SetError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (!event->second.manualReset) event->second.signaled = false;
    return WAIT_OBJECT_0;
}

void WINAPI Sleep(DWORD milliseconds) {
    EntryPoint call("Sleep", false);  // a sleep cannot fail
    call.trace().size = milliseconds;
    call.guard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace win32
}  // namespace qvsim
