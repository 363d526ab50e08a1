// A system whose rename refuses every name, as across two file systems:
// linked into a build of the tool in place of the C library's rename, so
// that read -o FILE meets a rename that fails after a read that succeeded.
#include <errno.h>
#include <stdio.h>

extern "C" int rename(const char*, const char*) noexcept {
    errno = EXDEV;
    return -1;
}
