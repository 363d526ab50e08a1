// quelvix-check-recording --summary FILE...: the figures of each recording
// per device and pipe (summary.h).
#include <stdio.h>

#include "recording/check_commands.h"
#include "recording/summary.h"

namespace qvcheck {

int RunSummary(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: quelvix-check-recording --summary FILE...\n");
        return EXIT_USAGE;
    }
    int status = EXIT_OK;
    for (int k = 1; k < argc; ++k) {
        qvrec::Recording recording;
        if (!LoadInput(argv[k], &recording)) {
            status = EXIT_BAD_FILE;
            continue;
        }
        if (k > 1) printf("\n");
        fputs(qvrec::FormatSummary(recording, InputName(argv[k])).c_str(), stdout);
    }
    return status;
}

}  // namespace qvcheck
