// Starting and stopping a recording (recording/recorder.h). The parts it
// starts are the wrappers (recorder_wrappers.cpp), the requests they note
// (recorder_requests.cpp) and the writer thread (recorder_writer.cpp).
#include "recording/recorder.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "recording/recorder_state.h"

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
    if (!InstallWrappers(module, recorder::Wrappers(), &s.next, error)) {
        fclose(file);
        remove(path.c_str());
        return false;
    }
    s.runs = true;
    s.noting = true;
    s.writer = std::thread(recorder::RunWriter);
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
    if (!s.headerWritten && s.failure.empty()) recorder::WriteHeader(s, "");
    if (fclose(s.file) != 0 && s.failure.empty()) s.failure = "closing " + s.path + " failed: " + strerror(errno);
    s.file = nullptr;
    s.runs = false;
    recorder::StopNoting(s);
    *reason = s.failure;
    return s.failure.empty();
}

bool RecordingRuns() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().runs;
}

}  // namespace qvrec
