// The recorder's writer thread: it takes the events that ended and writes
// them as lines, so that no call of the application waits for the file.
// The first write that fails stops the noting.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "quelvix.h"
#include "io/wire_facts.h"
#include "recording/format.h"
#include "recording/recorder.h"
#include "recording/recorder_state.h"

namespace qvrec {
namespace recorder {
namespace {

// Writes `text` and a newline; the first failure is kept, and nothing is
// written after it. A synchronous recording's file is unbuffered: its line
// goes in one piece, one write of the whole line.
bool Written(State& s, const std::string& text) {
    if (!s.synchronous) return fwrite(text.data(), 1, text.size(), s.file) == text.size() && fputc('\n', s.file) != EOF;
    const std::string line = text + "\n";
    return fwrite(line.data(), 1, line.size(), s.file) == line.size();
}

bool WriteLine(State& s, const std::string& text) {
    if (!s.writeFailure.empty()) return false;
    errno = 0;
    if (Written(s, text)) return true;
    s.writeFailure = std::string("writing ") + s.path + " failed: " + (errno != 0 ? strerror(errno) : "a write error");
    return false;
}

}  // namespace

// The header names the class of the first listing, which comes first: an
// open or a request names a device that a listing gave. A recording
// without any listing names the library's default class.
bool WriteHeader(State& s, const std::string& cls) {
    Header header;
    header.quelvix = std::to_string(QUELVIX_VERSION_MAJOR) + "." + std::to_string(QUELVIX_VERSION_MINOR) + "." +
                     std::to_string(QUELVIX_VERSION_PATCH);
    header.arch = RecordedArch();
    header.system = RecordedSystem();
    header.cls = cls.empty() ? quelvix::DEFAULT_CLASS_TEXT : cls;
    s.headerWritten = WriteLine(s, FormatHeader(header));
    return s.headerWritten;
}

namespace {

// The one hook of redaction: each event is redacted before it is
// formatted, so that nothing the rules take reaches the file.
void Redact(State& s, Event* event) {
    if (!s.redactor) return;
    if (event->kind != Kind::List) return s.redactor->Redact(event);
    for (std::string& path : event->paths) {
        if (s.keptPaths.count(path) == 0) path = s.redactor->RedactPath(path);
    }
}

void WriteEvents(State& s, std::deque<Event>& events) {
    for (Event& event : events) {
        Redact(s, &event);
        if (!s.headerWritten && !WriteHeader(s, event.kind == Kind::List ? event.cls : "")) return;
        if (!WriteLine(s, FormatEvent(event))) return;
    }
    if (!events.empty() && fflush(s.file) != 0 && s.writeFailure.empty()) {
        s.writeFailure = std::string("writing ") + s.path + " failed: " + strerror(errno);
    }
}

}  // namespace

void WriteEndedNow(State& s) {
    std::deque<Event> ended;
    ended.swap(s.ended);
    s.endedBytes = 0;
    WriteEvents(s, ended);
    // A caller may be walking what is under way: the noting ends, and what
    // it holds is cleared at the stop.
    if (!s.writeFailure.empty()) s.noting = false;
}

// Each round takes all that ended and writes it without the lock, so the
// noting goes on meanwhile; the stop's round is the last.
void RunWriter() {
    State& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        const bool last = s.stopping;
        std::deque<Event> ended;
        ended.swap(s.ended);
        s.endedBytes = 0;
        guard.unlock();
        WriteEvents(s, ended);
        ended.clear();
        guard.lock();
        if (!s.writeFailure.empty() && s.noting) StopNoting(s, s.writeFailure);
        if (last) return;
        // A wake that came while this round wrote shows as something waiting, or the stop.
        if (s.ended.empty() && !s.stopping) s.wake.wait_for(guard, WRITER_ROUND);
    }
}

}  // namespace recorder
}  // namespace qvrec
