// On Windows a run's replay or simulation attaches the simulator to the
// loaded Quelvix.dll, every call it makes (run_join.h).
#include "testkit/quelvix_testkit.h"
#include "testkit/run_join.h"

namespace qvrun {

bool AttachSimulator(void* module, std::string* why) {
    using quelvix::testkit::Scope;
    return quelvix::testkit::Attach((HMODULE)module, Scope::Everything, why);
}

}  // namespace qvrun
