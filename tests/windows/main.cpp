// The Windows runner's entry point: GoogleTest's flags, and
// --quelvix-dll=PATH to test a Quelvix.dll other than the one next to it.
#include <string.h>

#include <gtest/gtest.h>

#include "tests/windows/library.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char prefix[] = "--quelvix-dll=";
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], prefix, sizeof prefix - 1) == 0) wintest::SetLibraryPath(argv[i] + sizeof prefix - 1);
    }
    printf("Library under test: %s\n", wintest::LibraryPath().c_str());
    return RUN_ALL_TESTS();
}
