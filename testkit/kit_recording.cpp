// The kit's C interface for recordings: the recorder's start and stop, the
// replay and what it found, and the check of a file. Each function checks
// its arguments and calls recording/: the recorder, the loader or the replay.
#include <math.h>

#include "recording/format.h"
#include "recording/recorder.h"
#include "recording/replay.h"
#include "testkit/kit_calls.h"

namespace {

// The recording at `path`, read whole and checked; the failure names the
// file and, for a malformed one, the line.
int32_t Load(const char* function, const char* path, qvrec::Recording* recording) {
    if (path == nullptr) return kit::Fail(QVKIT_E_ARGUMENT, function, "the path is null");
    std::string error;
    if (!qvrec::LoadRecording(path, recording, &error)) {
        const bool unreadable = error.compare(0, strlen(path) + 2, std::string(path) + ": ") == 0;
        return kit::Fail(unreadable ? QVKIT_E_FILE : QVKIT_E_RECORDING, function, error);
    }
    return QVKIT_OK;
}

constexpr int32_t MATCH_BITS =
    QVKIT_MATCH_WRITE_BYTES | QVKIT_MATCH_WRITE_LENGTH | QVKIT_MATCH_VENDOR_FIELDS | QVKIT_MATCH_READ_LENGTH;
static_assert(MATCH_BITS == (int32_t)qvrec::COMPARE_ALL, "the kit's bits are the replay's comparisons");

// The comparisons a mode names: strict all, loose none, or the nonzero set
// of QVKIT_MATCH_* bits it is; false for any other mode.
bool Comparisons(int32_t mode, uint32_t* compare) {
    if (mode == QVKIT_REPLAY_STRICT) return *compare = qvrec::COMPARE_ALL, true;
    if (mode == QVKIT_REPLAY_LOOSE) return *compare = qvrec::COMPARE_NONE, true;
    if ((mode & ~MATCH_BITS) != 0) return false;
    *compare = (uint32_t)mode;
    return true;
}

qvrec::RecordMode RecordModeOf(int32_t mode) {
    if (mode == QVKIT_RECORD_NEW) return qvrec::RecordMode::New;
    if (mode == QVKIT_RECORD_APPEND) return qvrec::RecordMode::Append;
    return qvrec::RecordMode::Replace;
}

// The status of a refused start.
int32_t StatusOf(qvrec::StartRefusal refusal) {
    switch (refusal) {
    case qvrec::StartRefusal::File: return QVKIT_E_FILE;
    case qvrec::StartRefusal::Recording: return QVKIT_E_RECORDING;
    case qvrec::StartRefusal::Rules: return QVKIT_E_ARGUMENT;
    default: return QVKIT_E_STATE;
    }
}

}  // namespace

extern "C" {

QVKIT_API int32_t QVKIT_CALL qvkit_record_start_with(void* module, const char* path, int32_t mode,
                                                     const char* redaction) {
    return kit::Run(__func__, [&](const char* fn) {
        if (path == nullptr) return kit::Fail(QVKIT_E_ARGUMENT, fn, "the path is null");
        if (mode != QVKIT_RECORD_REPLACE && mode != QVKIT_RECORD_NEW && mode != QVKIT_RECORD_APPEND) {
            return kit::Fail(QVKIT_E_ARGUMENT, fn,
                             "the mode " + std::to_string(mode) +
                                 " is none of QVKIT_RECORD_REPLACE, QVKIT_RECORD_NEW and QVKIT_RECORD_APPEND");
        }
        if (qvrec::RecordingRuns()) return kit::Fail(QVKIT_E_STATE, fn, "a recording runs already: stop it first");
        qvrec::RecordOptions options;
        options.mode = RecordModeOf(mode);
        if (redaction != nullptr) options.redaction = redaction;
        std::string error;
        qvrec::StartRefusal refusal = qvrec::StartRefusal::None;
        if (!qvrec::StartRecording(module, path, options, &error, &refusal)) {
            return kit::Fail(StatusOf(refusal), fn, error);
        }
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_record_start(void* module, const char* path) {
    return kit::Run(__func__, [&](const char* fn) {
        if (path == nullptr) return kit::Fail(QVKIT_E_ARGUMENT, fn, "the path is null");
        if (qvrec::RecordingRuns()) return kit::Fail(QVKIT_E_STATE, fn, "a recording runs already: stop it first");
        std::string error;
        qvrec::StartRefusal refusal = qvrec::StartRefusal::None;
        if (!qvrec::StartRecording(module, path, qvrec::RecordOptions(), &error, &refusal)) {
            return kit::Fail(StatusOf(refusal), fn, error);
        }
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_record_stop(void) {
    return kit::Run(__func__, [](const char* fn) {
        std::string reason;
        bool noneRuns = false;
        if (qvrec::StopRecording(&reason, &noneRuns)) return QVKIT_OK;
        return kit::Fail(noneRuns ? QVKIT_E_STATE : QVKIT_E_FILE, fn, reason);
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_replay(const char* path, int32_t mode, double time_factor) {
    return kit::Run(__func__, [&](const char* fn) {
        uint32_t compare = 0;
        if (!Comparisons(mode, &compare)) {
            return kit::Fail(QVKIT_E_ARGUMENT, fn,
                             "the mode " + std::to_string(mode) +
                                 " is neither QVKIT_REPLAY_STRICT, QVKIT_REPLAY_LOOSE nor a set of QVKIT_MATCH_* bits");
        }
        if (!(time_factor >= 0) || isinf(time_factor)) {
            return kit::Fail(QVKIT_E_ARGUMENT, fn, "the time factor must be a number from 0 up");
        }
        qvrec::Recording recording;
        if (int32_t status = Load(fn, path, &recording)) return status;
        qvrec::ReplayOptions options;
        options.compare = compare;
        options.timeFactor = time_factor;
        qvrec::Replay(recording, options);
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_check_recording(const char* path) {
    return kit::Run(__func__, [&](const char* fn) {
        qvrec::Recording recording;
        return Load(fn, path, &recording);
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_replay_differences(char* text, uint32_t capacity, uint32_t* count) {
    return kit::Run(__func__, [&](const char* fn) {
        return kit::CopyList(fn, kit::Text(qvrec::ReplayDifferences()), text, capacity, count);
    });
}

}  // extern "C"
