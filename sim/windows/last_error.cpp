// On Windows the simulator reports errors through the thread's real
// last-error value, which the library reads with the real GetLastError.
#include "sim/model.h"

void qvsim::SetError(DWORD error) { ::SetLastError(error); }
