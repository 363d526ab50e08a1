// Turning the library's requests into events. A request's event is reserved
// in order when the request is issued and filled in when it ends: at once,
// or at the GetOverlappedResult that reads its end (a CancelIo before it,
// after a wait that timed out, makes it a time-out). Every function here
// runs with the state's lock held.
#include <stdio.h>
#include <stdlib.h>

#include "recording/recorder_state.h"

namespace qvrec {
namespace recorder {

std::string ClassText(const GUID* cls) {
    if (cls == nullptr) return "";
    char text[40];
    snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned)cls->Data1,
             (unsigned)cls->Data2, (unsigned)cls->Data3, cls->Data4[0], cls->Data4[1], cls->Data4[2], cls->Data4[3],
             cls->Data4[4], cls->Data4[5], cls->Data4[6], cls->Data4[7]);
    return text;
}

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

namespace {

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

}  // namespace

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

}  // namespace recorder
}  // namespace qvrec
