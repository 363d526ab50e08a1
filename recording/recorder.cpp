// Starting and stopping a recording (recording/recorder.h). The parts it
// starts are the wrappers (recorder_wrappers.cpp), the requests they note
// (recorder_requests.cpp) and the writer thread (recorder_writer.cpp).
#include "recording/recorder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "recording/format.h"
#include "recording/recorder_state.h"

// Only Windows tells a binary file from a text one when it opens it.
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace qvrec {
namespace recorder {

State& state() {
    static State* instance = new State;  // never destroyed: a call may pass a wrapper at exit
    return *instance;
}

double Since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace recorder

using recorder::State;
using recorder::state;
using recorder::Clock;

namespace {

bool Refuse(StartRefusal kind, const std::string& why, StartRefusal* refusal, std::string* error) {
    *refusal = kind;
    *error = why;
    return false;
}

// The run an Append goes on from: the recording in the file, when there
// is one.
struct RunBefore {
    bool found = false;
    std::vector<std::string> devices;
    double latest = 0;  // the issue or end of its last request, ms
};

bool ReadRunBefore(const std::string& path, RunBefore* before, StartRefusal* refusal, std::string* error) {
    FILE* probe = fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        if (errno == ENOENT) return true;
        return Refuse(StartRefusal::File, "cannot read " + path + ": " + strerror(errno), refusal, error);
    }
    fclose(probe);
    Recording recording;
    std::string why;
    if (!LoadRecording(path, &recording, &why)) {
        const bool unreadable = why.compare(0, path.size() + 2, path + ": ") == 0;
        return Refuse(unreadable ? StartRefusal::File : StartRefusal::Recording, why, refusal, error);
    }
    const Header& header = recording.header;
    if (header.arch != RecordedArch() || header.system != RecordedSystem()) {
        return Refuse(StartRefusal::Recording,
                      path + ":1: recorded by " + header.arch + " " + header.system + ", and this is " +
                          RecordedArch() + " " + RecordedSystem() + ": a run is added only to a recording of its kind",
                      refusal, error);
    }
    before->found = true;
    before->devices = recording.devices;
    for (const Event& event : recording.events) before->latest = std::max(before->latest, event.t + event.ms);
    return true;
}

// The file the events go to, opened without changing it when it is there
// (Append), or made anew: replacing one (Replace), never over one (New, and
// Append without a file).
FILE* OpenFile(const std::string& path, RecordMode mode, bool found, std::string* error) {
    if (mode == RecordMode::Replace) {
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr) *error = "cannot create " + path + ": " + strerror(errno);
        return file;
    }
    const int flags = found ? O_WRONLY | O_APPEND : O_WRONLY | O_CREAT | O_EXCL;
    const int fd = open(path.c_str(), flags | O_BINARY, 0666);
    if (fd < 0 && errno == EEXIST) {
        *error = "cannot create " + path + ": the file is there, and a new recording replaces none";
        return nullptr;
    }
    if (fd < 0) {
        *error = (found ? "cannot open " + path + " to add to it: " : "cannot create " + path + ": ") + strerror(errno);
        return nullptr;
    }
    FILE* file = fdopen(fd, found ? "ab" : "wb");
    if (file == nullptr) {
        *error = "cannot open " + path + ": " + strerror(errno);
        close(fd);
    }
    return file;
}

void Forget(State& s) {
    s.ended.clear();
    s.endedBytes = 0;
    s.held.clear();
    s.heldBytes = 0;
    s.listings.clear();
    s.devices.clear();
    s.deviceNumbers.clear();
    s.handles.clear();
    s.pending.clear();
    s.failure.clear();
    s.writeFailure.clear();
}

// The redactor of this run, or none. Its placeholders are given first to
// the paths the file holds already (written redacted, or as they are), so
// that a new device's never repeats one of theirs.
void UseRedaction(State& s, const RedactionRules* rules, const std::vector<std::string>& kept) {
    s.redactor.reset(rules != nullptr ? new Redactor(*rules) : nullptr);
    s.keptPaths = std::set<std::string>(kept.begin(), kept.end());
    if (!s.redactor) return;
    for (const std::string& path : kept) s.redactor->RedactPath(path);
}

}  // namespace

const char* RecordedArch() { return sizeof(void*) == 8 ? "x64" : "x86"; }

// Checks first and creates the file last, so that a start that fails
// changes nothing: no file is created, emptied or written, no slot
// rewritten.
bool StartRecording(void* module, const std::string& path, const RecordOptions& options, std::string* error,
                    StartRefusal* refusal) {
    StartRefusal ignored = StartRefusal::None;
    if (refusal == nullptr) refusal = &ignored;
    *refusal = StartRefusal::None;
    State& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.runs) {
        return Refuse(StartRefusal::Runs, "a recording into " + s.path + " runs already: stop it first", refusal, error);
    }
    RedactionRules rules;
    std::string why;
    if (!options.redaction.empty() && !ParseRedactionRules(options.redaction, &rules, &why)) {
        return Refuse(StartRefusal::Rules, "the redaction rules: " + why, refusal, error);
    }
    RunBefore before;
    if (options.mode == RecordMode::Append && !ReadRunBefore(path, &before, refusal, error)) return false;
    if (!CanInstallWrappers(module, error)) {
        *refusal = StartRefusal::Module;
        return false;
    }
    FILE* file = OpenFile(path, options.mode, before.found, error);
    if (file == nullptr) {
        *refusal = StartRefusal::File;
        return false;
    }
    Forget(s);
    s.file = file;
    s.path = path;
    s.devices = before.devices;
    for (size_t k = 0; k < s.devices.size(); ++k) s.deviceNumbers[s.devices[k]] = (int32_t)k;
    s.headerWritten = before.found;
    UseRedaction(s, options.redaction.empty() ? nullptr : &rules, before.devices);
    s.stopping = false;
    s.synchronous = options.synchronous;
    if (s.synchronous) setvbuf(file, nullptr, _IONBF, 0);
    s.mostWaitingBytes = recorder::MOST_WAITING_BYTES;
    s.start = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double, std::milli>(before.latest));
    InstallWrappers(recorder::Wrappers(), &s.next);
    s.runs = true;
    s.noting = true;
    if (!s.synchronous) s.writer = std::thread(recorder::RunWriter);
    return true;
}

bool StartRecording(void* module, const std::string& path, std::string* error) {
    return StartRecording(module, path, RecordOptions(), error);
}

// The first stop claims the recording; one that comes while it is under way
// finds none, as one after it does.
bool StopRecording(std::string* reason, bool* noneRuns) {
    State& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    if (noneRuns != nullptr) *noneRuns = !s.runs || s.stopClaimed;
    if (!s.runs || s.stopClaimed) {
        *reason = "no recording runs";
        return false;
    }
    s.stopClaimed = true;
    RemoveWrappers();
    s.noting = false;
    recorder::FinishUnderWay(s);
    if (!s.synchronous) {
        s.stopping = true;
        s.wake.notify_one();
        guard.unlock();
        s.writer.join();
        guard.lock();
    }
    if (!s.headerWritten && s.writeFailure.empty()) recorder::WriteHeader(s, "");
    if (fclose(s.file) != 0 && s.writeFailure.empty()) {
        s.writeFailure = "closing " + s.path + " failed: " + strerror(errno);
    }
    s.file = nullptr;
    *reason = !s.failure.empty() ? s.failure : s.writeFailure;
    Forget(s);
    s.runs = false;
    s.stopClaimed = false;
    return reason->empty();
}

bool RecordingRuns() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().runs;
}

}  // namespace qvrec
