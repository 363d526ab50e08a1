// The recorder's writer thread: it takes the complete events from the front
// of the order and writes them as lines, so that no call of the application
// waits for the file. The first write that fails stops the noting.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "quelvix.h"
#include "recording/format.h"
#include "recording/recorder.h"
#include "recording/recorder_state.h"

namespace qvrec {
namespace recorder {
namespace {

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

}  // namespace

void StopNoting(State& s) {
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
    header.arch = RecordedArch();
    header.system = RecordedSystem();
    header.cls = cls.empty() ? "{77F49320-16EF-11D2-AD51-006097B514DD}" : cls;
    s.headerWritten = WriteLine(s, FormatHeader(header));
    return s.headerWritten;
}

namespace {

void WriteEvents(State& s, const std::vector<Event>& events) {
    for (const Event& event : events) {
        if (!s.headerWritten && !WriteHeader(s, event.kind == Kind::List ? event.cls : "")) return;
        if (!WriteLine(s, FormatEvent(event))) return;
    }
    if (!events.empty() && fflush(s.file) != 0 && s.failure.empty()) {
        s.failure = std::string("writing ") + s.path + " failed: " + strerror(errno);
    }
}

}  // namespace

void RunWriter() {
    State& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        const bool last = s.stopping;
        std::vector<Event> ready = TakeReady(s);
        guard.unlock();
        WriteEvents(s, ready);
        guard.lock();
        if (!s.failure.empty()) StopNoting(s);
        if (last) return;
        s.wake.wait_for(guard, WRITER_ROUND);
    }
}

}  // namespace recorder
}  // namespace qvrec
