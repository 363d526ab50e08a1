// Multi_ReadData and Multi_WriteData: one timed bulk transfer each.
#include "quelvix.h"
#include "api/run_gate.h"
#include "io/timed_request.h"
#include "io/transfers.h"

// Callers can only see the public constant, so changing one of the two without the other stops the
// build.
static_assert(quelvix::CONTROL_TIMEOUT_MS == QUELVIX_CONTROL_TIMEOUT_MS, "quelvix.h names the reset's wait");
// The exports below pass timeoutMs on unconverted, so the caller's no-limit value must already
// equal the one Win32 waits understand.
static_assert(QUELVIX_INFINITE == INFINITE, "quelvix.h's time-out without limit is the system's");

extern "C" int32_t QUELVIX_CALL Multi_ReadData(int32_t id, int32_t pipe, void* buffer, uint32_t length,
                                               uint32_t timeoutMs) {
    if (quelvix::RunRefusesCalls()) return -1;
    return quelvix::ReadPipeData(id, pipe, buffer, length, timeoutMs);
}

extern "C" int32_t QUELVIX_CALL Multi_WriteData(int32_t id, int32_t pipe, const void* buffer,
                                                uint32_t length, uint32_t timeoutMs) {
    if (quelvix::RunRefusesCalls()) return -1;
    return quelvix::WritePipeData(id, pipe, buffer, length, timeoutMs);
}
