// Multi_OpenDev and Multi_CloseDev, one of each per call, against the open
// of "<path>\0" and its close made directly.
#include "bench/bare_sequence.h"
#include "bench/pairs.h"
#include "quelvix.h"

namespace bench {
namespace {

int32_t OpenClose() { return Multi_OpenDev(target.id) == 0 ? Multi_CloseDev(target.id) : -1; }

int32_t OpenCloseBare() {
    HANDLE handle = OpenOverlapped(target.held);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    CloseHandle(handle);
    return 0;
}

}  // namespace

std::vector<Pair> HandlePairs() { return {{"Multi_OpenDev_CloseDev", nullptr, FixedBatch, 0, OpenClose, OpenCloseBare}}; }

}  // namespace bench
