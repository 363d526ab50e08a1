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

namespace {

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

}  // namespace

// Checks first and creates the file last, so that a start that fails
// changes nothing: no file is created or emptied, no slot rewritten.
bool StartRecording(void* module, const std::string& path, std::string* error) {
    State& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.runs) {
        *error = "a recording into " + s.path + " runs already: stop it first";
        return false;
    }
    if (!CanInstallWrappers(module, error)) return false;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = "cannot create " + path + ": " + strerror(errno);
        return false;
    }
    Forget(s);
    s.file = file;
    s.path = path;
    s.headerWritten = false;
    s.stopping = false;
    s.mostWaitingBytes = recorder::MOST_WAITING_BYTES;
    s.start = Clock::now();
    InstallWrappers(recorder::Wrappers(), &s.next);
    s.runs = true;
    s.noting = true;
    s.writer = std::thread(recorder::RunWriter);
    return true;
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
    s.stopping = true;
    s.wake.notify_one();
    guard.unlock();
    s.writer.join();
    guard.lock();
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
