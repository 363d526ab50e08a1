// Each export called once, timed, and shown with --verbose as
//   quelvix: Multi_ReadData(id=1, pipe=1, length=64, timeoutMs=1000) = 30 (0.052 ms)
// with the outputs that the result makes valid after the result.
#include "cli/library_calls.h"

#include <stdarg.h>

#include <chrono>
#include <string>

#include "cli/output.h"

namespace qvcli {

namespace {

using Clock = std::chrono::steady_clock;

std::string Text(const char* format, ...) QVCLI_PRINTF(1, 2);
std::string Text(const char* format, ...) {
    // Longer text is cut to 159 characters rather than overrunning the array, which is why
    // CallInit appends its ids piece by piece instead of formatting them in one go.
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Returns a string by value; the callers' c_str() stays valid because the temporary lives until
// the whole Text call has ended.
std::string Timeout(uint32_t timeoutMs) {
    return timeoutMs == 0xFFFFFFFFu ? std::string("INFINITE") : std::to_string(timeoutMs);
}

// Makes the call; `describe(result)` gives the call's text and its outputs.
template <typename Call, typename Describe>
int32_t Timed(const CallLog& log, Call call, Describe describe) {
    // A steady clock, so that setting the system's time during a call cannot distort the figure.
    const Clock::time_point start = Clock::now();
    const int32_t result = call();
    if (log.verbose) {
        // The time is taken before `describe` runs, so formatting is not counted. `describe` comes
        // after the call because it reads the outputs that the call has filled in.
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        fprintf(log.err, "quelvix: %s (%.3f ms)\n", describe(result).c_str(), ms);
    }
    // The result is passed on unchanged, with or without --verbose, so callers judge failure
    // themselves.
    return result;
}

}  // namespace

int32_t CallSetGuid(const CallLog& log, const GuidWords& g) {
    // The lambdas may capture by reference here and in the wrappers below, since Timed runs both
    // before it returns.
    return Timed(log, [&] { return log.library.SetGuid(g.w0, g.w1, g.w2, g.w3); }, [&](int32_t result) {
        return Text("Multi_SetGuid(w0=0x%08X, w1=0x%08X, w2=0x%08X, w3=0x%08X) = %d", g.w0, g.w1, g.w2, g.w3,
                    result);
    });
}

int32_t CallInit(const CallLog& log, int32_t* ids, int32_t* count) {
    return Timed(log, [&] { return log.library.Init(ids, count); }, [&](int32_t result) {
        std::string text = Text("Multi_Init() = %d", result);
        // After a failure `count` and `ids` may hold nothing meaningful, so they are read only
        // when the result is 0.
        if (result != 0) return text;
        text += Text(", count=%d, ids=", *count);
        // The second bound keeps the log from reading past MOST_DEVICES entries whatever the count
        // says. Three devices show as "count=3, ids=0 1 2".
        for (int32_t k = 0; k < *count && k < MOST_DEVICES; ++k) text += Text(k ? " %d" : "%d", ids[k]);
        return text;
    });
}

int32_t CallReadData(const CallLog& log, int32_t id, int32_t pipe, void* buffer, uint32_t length,
                     uint32_t timeoutMs) {
    return Timed(log, [&] { return log.library.ReadData(id, pipe, buffer, length, timeoutMs); }, [&](int32_t result) {
        // `length` is what was asked for and the result is what the library returned, so a short
        // read shows as a difference between the two. The data itself is not logged.
        return Text("Multi_ReadData(id=%d, pipe=%d, length=%u, timeoutMs=%s) = %d", id, pipe, length,
                    Timeout(timeoutMs).c_str(), result);
    });
}

int32_t CallWriteData(const CallLog& log, int32_t id, int32_t pipe, const void* buffer, uint32_t length,
                      uint32_t timeoutMs) {
    return Timed(log, [&] { return log.library.WriteData(id, pipe, buffer, length, timeoutMs); }, [&](int32_t result) {
        // As for reads, the bytes stay out of the log; a timeout of 0xFFFFFFFF is shown as
        // INFINITE.
        return Text("Multi_WriteData(id=%d, pipe=%d, length=%u, timeoutMs=%s) = %d", id, pipe, length,
                    Timeout(timeoutMs).c_str(), result);
    });
}

int32_t CallScanOrPrint(const CallLog& log, int32_t id, uint32_t value8, uint32_t value16) {
    return Timed(log, [&] { return log.library.ScanOrPrint(id, value8, value16); }, [&](int32_t result) {
        // The widths are minimums: the values are passed on and shown unmasked, so a value8 of
        // 0x123 appears in full, not as 0x23.
        return Text("Multi_Vender_ScanOrPrint(id=%d, value8=0x%02X, value16=0x%04X) = %d", id, value8, value16,
                    result);
    });
}

int32_t CallE2prom(const CallLog& log, int32_t id, uint32_t value8, uint32_t param8, uint32_t value16) {
    return Timed(log, [&] { return log.library.E2prom(id, value8, param8, value16); }, [&](int32_t result) {
        return Text("Multi_Vender_E2prom(id=%d, value8=0x%02X, param8=0x%02X, value16=0x%04X) = %d", id, value8,
                    param8, value16, result);
    });
}

int32_t CallVendorRead(const CallLog& log, int32_t id, uint8_t* answer) {
    return Timed(log, [&] { return log.library.VendorRead(id, answer); }, [&](int32_t result) {
        // The answer byte is read only on success; a failed call need not have written it.
        return result == 0 ? Text("Multi_Vender_Read(id=%d) = 0, out=0x%02X", id, *answer)
                           : Text("Multi_Vender_Read(id=%d) = %d", id, result);
    });
}

int32_t CallFlushBuffer(const CallLog& log, int32_t id, int32_t pipe) {
    return Timed(log, [&] { return log.library.FlushBuffer(id, pipe); }, [&](int32_t result) {
        return Text("Multi_Vender_FlushBuffer(id=%d, pipe=%d) = %d", id, pipe, result);
    });
}

}  // namespace qvcli
