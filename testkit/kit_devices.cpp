// The kit's C interface for what a test sets up: devices, pipe data,
// scripted outcomes and faults. Each function checks its arguments and
// passes them on to the simulator's API (sim/sim.h).
#include "sim/sim.h"
#include "testkit/kit_calls.h"

namespace {

// A null class selects the simulator's default class, so a caller that does not care about the
// class can leave it out.
GUID ClassOf(const qvkit_guid* cls) {
    if (cls == nullptr) return qvsim::DefaultClass();
    GUID guid;
    static_assert(sizeof guid == sizeof *cls, "qvkit_guid is laid out as GUID");
    // Copied bytewise rather than read through a cast pointer, since the two structs are unrelated
    // types to the compiler. The assertion above keeps the copy from running past either one.
    memcpy(&guid, cls, sizeof guid);
    return guid;
}

// The C++ outcome that the flat struct describes, made by the simulator's
// own constructors: QVKIT_OK, or QVKIT_E_ARGUMENT with the message when it
// describes none.
int32_t ToOutcome(const char* function, const qvkit_outcome* in, qvsim::Outcome* out) {
    using qvsim::Outcome;
    if (in == nullptr) return kit::Fail(QVKIT_E_ARGUMENT, function, "the outcome is null");
    // A null pointer with size 0 is allowed and gives an empty vector below.
    if (in->data_size != 0 && in->data == nullptr) {
        return kit::Fail(QVKIT_E_ARGUMENT, function, "the outcome's data is null, its data_size is not 0");
    }
    // The count is signed and wider than 32 bits so that -1 can stand beside the full DWORD range.
    // -1, 0 and 4294967295 pass; -2 and 4294967296 are refused.
    if (in->count < -1 || in->count > (int64_t)UINT32_MAX) {
        return kit::Fail(QVKIT_E_ARGUMENT, function,
                         "the outcome's count " + std::to_string(in->count) + " is not -1 or 0 to 4294967295");
    }
    // Copied before the kind is looked at, so the constructors see this vector and not the
    // caller's memory. The checks above therefore hold for every kind, even those that use neither
    // data nor count, such as QVKIT_FAILS.
    std::vector<uint8_t> data(in->data, in->data + in->data_size);
    switch (in->kind) {
        case QVKIT_COMPLETES: *out = Outcome::Completes(in->count, data); break;
        case QVKIT_FAILS:
            // Error 0 is ERROR_SUCCESS, which would make a failure that reports success. The kinds
            // below that take an error let 0 through.
            if (in->error == 0) return kit::Fail(QVKIT_E_ARGUMENT, function, "QVKIT_FAILS needs an error, not 0");
            *out = Outcome::Fails(in->error);
            break;
        case QVKIT_ON_WAIT: *out = Outcome::CompletesOnWait(in->error, in->count, data); break;
        case QVKIT_AFTER: *out = Outcome::CompletesAfter(in->delay_ms, in->error, in->count, data); break;
        case QVKIT_UNTIL_CANCEL: *out = Outcome::PendsUntilCancel(); break;
        // From here on the kinds take only a delay and data; the struct's error and count are
        // ignored.
        case QVKIT_PAST_CANCEL: *out = Outcome::EndsAfterCancel(in->delay_ms, data); break;
        case QVKIT_SIGNALS_EARLY: *out = Outcome::SignalsEarly(in->delay_ms, data); break;
        case QVKIT_LOSES_EVENT: *out = Outcome::LosesEvent(in->delay_ms, data); break;
        case QVKIT_SIGNALS_AT_CANCEL: *out = Outcome::SignalsAtCancel(in->delay_ms, data); break;
        // The kind comes from C as a plain number, so values outside the list can arrive. *out is
        // left as it was.
        default:
            return kit::Fail(QVKIT_E_ARGUMENT, function,
                             "the outcome's kind " + std::to_string(in->kind) + " is none of QVKIT_COMPLETES to QVKIT_SIGNALS_AT_CANCEL");
    }
    return QVKIT_OK;
}

// A script of `outcome` for the device at `path`, queued by `queue`.
template <typename Queue>
int32_t Script(const char* function, const char* path, const qvkit_outcome* outcome, Queue queue) {
    // The path is checked before the outcome, so a call wrong in both reports the path. The queue
    // step runs last, so a refused call queues nothing. The name comes in as a parameter because
    // __func__ here would put "Script" into the message.
    return kit::Run(function, [&](const char* fn) {
        if (int32_t status = kit::CheckPath(fn, path)) return status;
        qvsim::Outcome scripted;
        if (int32_t status = ToOutcome(fn, outcome, &scripted)) return status;
        queue(scripted);
        return QVKIT_OK;
    });
}

}  // namespace

extern "C" {

// Afterwards the paths plugged earlier count as unknown, and the functions that check their path
// refuse them until they are plugged again.
QVKIT_API int32_t QVKIT_CALL qvkit_reset(void) {
    return kit::Run(__func__, [](const char*) {
        qvsim::Reset();
        return QVKIT_OK;
    });
}

// The one function here that takes a path without CheckPath: the device need not be known yet, so
// only null is refused.
QVKIT_API int32_t QVKIT_CALL qvkit_plug(const char* path, const qvkit_guid* cls) {
    return kit::Run(__func__, [&](const char* fn) {
        if (path == nullptr) return kit::Fail(QVKIT_E_ARGUMENT, fn, "the path is null");
        qvsim::Plug(path, ClassOf(cls));
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_unplug(const char* path) {
    return kit::Run(__func__, [&](const char* fn) {
        // Asks whether the path was plugged since the last reset, not whether the device is
        // present now.
        if (int32_t status = kit::CheckPath(fn, path)) return status;
        qvsim::Unplug(path);
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_unplug_with_error(const char* path, uint32_t error) {
    return kit::Run(__func__, [&](const char* fn) {
        if (int32_t status = kit::CheckPath(fn, path)) return status;
        // Requests ended by the removal need a real error; with 0 they would look successful.
        if (error == 0) return kit::Fail(QVKIT_E_ARGUMENT, fn, "the error is 0: a removal ends requests with an error");
        qvsim::Unplug(path, error);
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_refuse_opens(const char* path, uint32_t error, int32_t times) {
    return kit::Run(__func__, [&](const char* fn) {
        if (int32_t status = kit::CheckPath(fn, path)) return status;
        // -1 and 0 are both passed on, -2 and below are refused. The error is not checked.
        if (times < -1) {
            return kit::Fail(QVKIT_E_ARGUMENT, fn, "times is " + std::to_string(times) + ", not -1 or more");
        }
        qvsim::RefuseOpens(path, error, times);
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_set_read_answer(const char* path, uint32_t value) {
    return kit::Run(__func__, [&](const char* fn) {
        if (int32_t status = kit::CheckPath(fn, path)) return status;
        // The parameter is wider than the answer so that a wrong value is reported instead of cut:
        // the cast below would turn 256 into 0.
        if (value > 0xFF) {
            return kit::Fail(QVKIT_E_ARGUMENT, fn, "the answer " + std::to_string(value) + " is not a byte (0 to 255)");
        }
        qvsim::SetReadAnswer(path, (uint8_t)value);
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_put_pipe_data(const char* path, int32_t pipe, const void* data, uint32_t size) {
    return kit::Run(__func__, [&](const char* fn) {
        if (int32_t status = kit::CheckPath(fn, path)) return status;
        // Null with size 0 is accepted and passes on an empty vector; otherwise the bytes are
        // copied, so the caller may reuse its buffer after the call.
        if (size != 0 && data == nullptr) return kit::Fail(QVKIT_E_ARGUMENT, fn, "the data is null, its size is not 0");
        const uint8_t* bytes = (const uint8_t*)data;
        qvsim::PutPipeData(path, pipe, std::vector<uint8_t>(bytes, bytes + size));
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_pipe_data(const char* path, int32_t pipe, void* buffer, uint32_t capacity,
                                             uint32_t* count) {
    return kit::Run(__func__, [&](const char* fn) {
        if (int32_t status = kit::CheckPath(fn, path)) return status;
        // Capacity and count are in bytes. With 5 bytes held, capacity 0 gives count 5 and
        // QVKIT_OK, while capacity 3 gives count 5, writes no data and fails with
        // QVKIT_E_TOO_SMALL. The list is fetched anew on each call, so its size can change between
        // asking and copying.
        return kit::CopyList(fn, qvsim::PipeData(path, pipe), (uint8_t*)buffer, capacity, count);
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_script_pipe(const char* path, int32_t pipe, const qvkit_outcome* outcome) {
    // The lambda may capture by reference because Script calls it before returning.
    return Script(__func__, path, outcome,
                  [&](const qvsim::Outcome& scripted) { qvsim::ScriptPipe(path, pipe, scripted); });
}

// The control code is passed on unchecked; only the path and the outcome can be refused here.
QVKIT_API int32_t QVKIT_CALL qvkit_script_control(const char* path, uint32_t code, const qvkit_outcome* outcome) {
    return Script(__func__, path, outcome,
                  [&](const qvsim::Outcome& scripted) { qvsim::ScriptControl(path, code, scripted); });
}

QVKIT_API int32_t QVKIT_CALL qvkit_fail_nth_call(int32_t nth) {
    return kit::Run(__func__, [&](const char* fn) {
        // 0 is let through to the simulator; only negative numbers are refused.
        if (nth < 0) return kit::Fail(QVKIT_E_ARGUMENT, fn, "nth is " + std::to_string(nth) + ", not 0 or more");
        qvsim::FailNthCall(nth);
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_call_count(uint32_t* count) {
    return kit::Run(__func__, [&](const char* fn) {
        if (int32_t status = kit::CheckOut(fn, count, "count")) return status;
        *count = (uint32_t)qvsim::CallCount();
        return QVKIT_OK;
    });
}

// The answer goes through the pointer as exactly 1 or 0; the return value only tells whether the
// question could be asked.
QVKIT_API int32_t QVKIT_CALL qvkit_injected_failure_happened(int32_t* happened) {
    return kit::Run(__func__, [&](const char* fn) {
        if (int32_t status = kit::CheckOut(fn, happened, "happened")) return status;
        *happened = qvsim::InjectedFailureHappened() ? 1 : 0;
        return QVKIT_OK;
    });
}

// This function and the three after it have no argument to refuse: index and error go on as given,
// 0 included. Run is still needed, to clear the old message and to stop exceptions at the C
// boundary.
QVKIT_API int32_t QVKIT_CALL qvkit_fail_class_devs(uint32_t error) {
    return kit::Run(__func__, [&](const char*) {
        qvsim::FailClassDevs(error);
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_fail_enum_at(uint32_t index, uint32_t error) {
    return kit::Run(__func__, [&](const char*) {
        qvsim::FailEnumAt(index, error);
        return QVKIT_OK;
    });
}

// Differs from qvkit_fail_enum_at only in the simulator call, and takes the same pair of index and
// error.
QVKIT_API int32_t QVKIT_CALL qvkit_fail_enum_from(uint32_t index, uint32_t error) {
    return kit::Run(__func__, [&](const char*) {
        qvsim::FailEnumFrom(index, error);
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_fail_detail_at(uint32_t index, uint32_t error) {
    return kit::Run(__func__, [&](const char*) {
        qvsim::FailDetailAt(index, error);
        return QVKIT_OK;
    });
}

}  // extern "C"
