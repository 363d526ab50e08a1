// Turning the library's requests into events. An event takes its time when
// its request is issued and goes to the writer when the request ends: at
// once, or at the GetOverlappedResult that reads its end (a CancelIo before
// it, after a wait that timed out, makes it a time-out). So `t` need not
// rise from line to line. The one thing held back: what ends while a
// listing is under way follows that listing's line, which comes at its end,
// so that a listing always comes before the lines that name its devices.
// Every function here runs with the state's lock held.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "io/wire_facts.h"
#include "recording/recorder_state.h"

namespace qvrec {
namespace recorder {
namespace {

std::string SizeText(size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

void Queue(State& s, Event event) {
    s.endedBytes += BytesOf(event);
    s.ended.push_back(std::move(event));
    if (s.synchronous) return WriteEndedNow(s);
    if (s.ended.size() >= WAKE_WRITER_AT || s.endedBytes >= WAKE_WRITER_AT_BYTES) s.wake.notify_one();
}

// A disk slower than the station for long, or a listing that never ends,
// would otherwise hold ever more in memory.
void KeepWithinBound(State& s) {
    if (s.endedBytes + s.heldBytes <= s.mostWaitingBytes) return;
    StopNoting(s, "the recording into " + s.path + " stopped: more than " + SizeText(s.mostWaitingBytes) +
                      " of requests waited for the file");
}

bool Answers(const Event& event) { return event.kind == Kind::Read || (event.kind == Kind::Vendor && event.vendorIn); }

// The count the application got (the library never gives more than the
// length asked), with the driver's own beside it when it said more.
void SetCount(Event& event, DWORD count) {
    const bool clamped = event.kind != Kind::Reset && count > event.length;
    event.count = clamped ? event.length : count;
    event.driverCount = clamped ? count : 0;
}

void ClearCount(Event& event) {
    event.count = 0;
    event.driverCount = 0;
}

}  // namespace

size_t BytesOf(const Event& event) {
    size_t bytes = sizeof event + event.data.size() + event.cls.size() + event.name.size();
    for (const std::string& path : event.paths) bytes += sizeof path + path.size();
    return bytes;
}

std::string ClassText(const GUID* cls) { return cls == nullptr ? "" : quelvix::FormatGuidText(*cls).text; }

Event Issued(State& s, Event event) {
    event.t = Since(s.start, Clock::now());
    return event;
}

void Ended(State& s, Event event) {
    if (s.listings.empty()) {
        Queue(s, std::move(event));
    } else {
        s.heldBytes += BytesOf(event);
        s.held.push_back(std::move(event));
    }
    KeepWithinBound(s);
}

void ListingEnded(State& s, std::map<HDEVINFO, Event>::iterator listing) {
    Queue(s, std::move(listing->second));
    s.listings.erase(listing);
    if (!s.listings.empty()) return;
    for (Event& event : s.held) Queue(s, std::move(event));
    s.held.clear();
    s.heldBytes = 0;
    KeepWithinBound(s);
}

int32_t DeviceNumber(State& s, const std::string& path) {
    auto known = s.deviceNumbers.find(path);
    if (known != s.deviceNumbers.end()) return known->second;
    const int32_t number = (int32_t)s.devices.size();
    s.devices.push_back(path);
    s.deviceNumbers.emplace(path, number);
    return number;
}

// The device (and pipe) a name opened stands for: the longest listed path
// that is the name, or that the name continues after a backslash (paths
// hold backslashes of their own, so each one from the right is tried).
bool DeviceOfName(State& s, const char* name, Opened* opened) {
    if (name == nullptr) return false;
    const std::string text = name;
    auto whole = s.deviceNumbers.find(text);
    if (whole != s.deviceNumbers.end()) {
        *opened = Opened{whole->second, NO_PIPE, ""};
        return true;
    }
    for (size_t cut = text.rfind('\\'); cut != std::string::npos && cut > 0; cut = text.rfind('\\', cut - 1)) {
        if (cut + 1 == text.size()) continue;
        auto under = s.deviceNumbers.find(text.substr(0, cut));
        if (under == s.deviceNumbers.end()) continue;
        const std::string suffix = text.substr(cut + 1);
        int32_t pipe = 0;
        *opened = Opened{under->second, NO_PIPE, ""};
        if (quelvix::ParsePipeName(suffix.data(), suffix.size(), &pipe)) {
            opened->pipe = pipe;
        } else {
            opened->name = suffix;
        }
        return true;
    }
    return false;
}

std::vector<uint8_t> Bytes(const void* at, size_t size) {
    if (at == nullptr || size == 0) return {};
    const uint8_t* bytes = (const uint8_t*)at;
    return std::vector<uint8_t>(bytes, bytes + size);
}

void NoteIssue(State& s, Event event, BOOL ok, DWORD error, DWORD count, HANDLE handle, OVERLAPPED* record,
               void* output, DWORD outputSize) {
    event = Issued(s, std::move(event));
    if (ok) {
        SetCount(event, count);
        if (Answers(event)) event.data = Bytes(output, std::min<DWORD>(event.count, outputSize));
        Ended(s, std::move(event));
        return;
    }
    if (error != ERROR_IO_PENDING || record == nullptr) {
        event.end = End::Failed;
        event.error = error != 0 ? error : ERROR_GEN_FAILURE;
        Ended(s, std::move(event));
        return;
    }
    event.pending = true;
    Pending pending;
    pending.event = std::move(event);
    pending.handle = handle;
    pending.signal = record->hEvent;
    pending.output = output;
    pending.outputSize = outputSize;
    pending.issued = Clock::now();
    s.pending[record] = std::move(pending);
}

void NoteEnd(State& s, std::map<OVERLAPPED*, Pending>::iterator found, BOOL ok, DWORD error, DWORD count) {
    Pending& p = found->second;
    Event event = std::move(p.event);
    event.ms = Since(p.issued, Clock::now());
    SetCount(event, count);
    const bool arrived = ok || p.timedOut;
    if (arrived && Answers(event)) event.data = Bytes(p.output, ok ? std::min<DWORD>(event.count, p.outputSize) : 0);
    // The application saw the end the library took: a time-out, the failed
    // wait, the early signal, or the request's own end.
    const DWORD seen = p.waitError != 0 ? p.waitError : p.strayError;
    if (p.timedOut) {
        event.end = End::TimedOut;
        event.error = ok ? ERROR_TIMEOUT : error;
        if (!ok) ClearCount(event);
    } else if (seen != 0) {
        event.end = End::Failed;
        event.error = seen;
        ClearCount(event);
        if (Answers(event)) event.data.clear();
    } else if (!ok) {
        event.end = End::Failed;
        event.error = error != 0 ? error : ERROR_GEN_FAILURE;
        ClearCount(event);
    }
    if (!Answers(event) && event.end != End::Completed) ClearCount(event);
    if (event.kind == Kind::Read && event.end != End::Completed && event.data.size() != event.count) {
        event.count = (uint32_t)event.data.size();
    }
    s.pending.erase(found);
    Ended(s, std::move(event));
}

// A record whose event is being closed has ended (the library closes it
// only then); a request the GetOverlappedResult calls left unread ends here,
// from the record: its status 0 is a success with the record's count.
void EndFromRecord(State& s, HANDLE event) {
    for (auto it = s.pending.begin(); it != s.pending.end(); ++it) {
        if (it->second.signal != event) continue;
        OVERLAPPED* record = it->first;
        const bool ok = record->Internal == 0;
        NoteEnd(s, it, ok, ok ? 0 : ERROR_GEN_FAILURE, (DWORD)record->InternalHigh);
        return;
    }
}

void FinishUnderWay(State& s) {
    for (auto& listing : s.listings) Queue(s, std::move(listing.second));
    s.listings.clear();
    for (Event& event : s.held) Queue(s, std::move(event));
    s.held.clear();
    s.heldBytes = 0;
    std::vector<Event> unfinished;
    for (auto& entry : s.pending) {
        Event event = std::move(entry.second.event);
        event.end = End::Unfinished;
        event.pending = false;  // it has no end to time
        ClearCount(event);
        event.data.clear();
        event.error = 0;
        unfinished.push_back(std::move(event));
    }
    s.pending.clear();
    std::stable_sort(unfinished.begin(), unfinished.end(),
                     [](const Event& a, const Event& b) { return a.t < b.t; });
    for (Event& event : unfinished) Queue(s, std::move(event));
}

void StopNoting(State& s, const std::string& reason) {
    s.noting = false;
    if (s.failure.empty()) s.failure = reason;
    s.held.clear();
    s.heldBytes = 0;
    s.listings.clear();
    s.pending.clear();
    s.handles.clear();
}

}  // namespace recorder
}  // namespace qvrec
