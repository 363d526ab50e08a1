// Multi_ReadData and Multi_WriteData against the same Win32 sequence made
// directly: open the pipe, create the event, issue, (wait, get the result,)
// close the event, close the pipe.
#include <vector>

#include "bench/bare_sequence.h"
#include "bench/pairs.h"
#include "quelvix.h"
#include "sim/sim.h"

namespace bench {
namespace {

constexpr DWORD TIMEOUT_MS = 1000;

void QueueReads(int calls) {
    qvsim::PutPipeData(target.device, 1, std::vector<uint8_t>((size_t)calls * LENGTH, 0x5A));
}

void ScriptPendingReads(int calls) {
    for (int i = 0; i < calls; ++i) {
        qvsim::ScriptPipe(target.device, 1, qvsim::Outcome::CompletesOnWait(0, LENGTH));
    }
}

int32_t Read() { return Multi_ReadData(target.id, 1, target.buffer, LENGTH, TIMEOUT_MS); }
int32_t ReadBare() { return BareTransfer(READ, target.pipe1, target.buffer, LENGTH, TIMEOUT_MS); }
int32_t Write() { return Multi_WriteData(target.id, 2, target.buffer, LENGTH, TIMEOUT_MS); }
int32_t WriteBare() { return BareTransfer(WRITE, target.pipe2, target.buffer, LENGTH, TIMEOUT_MS); }

}  // namespace

std::vector<Pair> TransferPairs() {
    return {
        // Data waiting: ReadFile completes at once.
        {"Multi_ReadData", QueueReads, FixedBatch, (int32_t)LENGTH, Read, ReadBare},
        // The read pends and completes once the caller waits: the wait and
        // GetOverlappedResult are part of the call.
        {"Multi_ReadData_pending", ScriptPendingReads, FixedBatch, (int32_t)LENGTH, Read, ReadBare},
        {"Multi_WriteData", nullptr, FixedBatch, (int32_t)LENGTH, Write, WriteBare},
    };
}

}  // namespace bench
