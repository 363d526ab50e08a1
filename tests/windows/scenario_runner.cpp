// The Windows runner of the scenario suite: every scenario gets a freshly
// loaded Quelvix.dll (so its static state is the load state) with the
// simulator attached through the test kit, and unloads it afterwards.
#include <stdlib.h>

#include "tests/windows/library.h"
#include "testkit/quelvix_testkit.h"

namespace scenario {
namespace {
HMODULE library = nullptr;
Exports exports = {};
}  // namespace

const Exports& StartLibrary() {
    library = wintest::LoadLibraryUnderTest();
    if (library == nullptr || !quelvix::testkit::Attach(library)) {
        fprintf(stderr, "cannot load and attach %s\n", wintest::LibraryPath().c_str());
        abort();  // no scenario can run against a library that is not there
    }
    exports = wintest::ExportsOf(library);
    return exports;
}

void StopLibrary() {
    quelvix::testkit::Detach();
    if (library != nullptr) FreeLibrary(library);
    library = nullptr;
    exports = {};
}

}  // namespace scenario
