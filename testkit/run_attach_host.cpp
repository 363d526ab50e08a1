// On the Linux build the simulator is the library's platform: a run's
// replay or simulation needs no attach (run_join.h).
#include "testkit/run_join.h"

namespace qvrun {

bool AttachSimulator(void*, std::string*) { return true; }

}  // namespace qvrun
