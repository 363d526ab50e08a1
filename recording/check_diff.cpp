// quelvix-check-recording --diff A B: the first difference of each device
// and pipe, times aside (diff.h). Exit 0 alike, 3 they differ, 1 a file is bad.
#include <stdio.h>
#include <string.h>

#include "recording/check_commands.h"
#include "recording/diff.h"

namespace qvcheck {

int RunDiff(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: quelvix-check-recording --diff A B\n");
        return EXIT_USAGE;
    }
    if (strcmp(argv[1], "-") == 0 && strcmp(argv[2], "-") == 0) {
        fprintf(stderr, "quelvix-check-recording: --diff: standard input can be only one of A and B\n");
        return EXIT_USAGE;
    }
    qvrec::Recording a, b;
    const bool loadedA = LoadInput(argv[1], &a);
    const bool loadedB = LoadInput(argv[2], &b);
    if (!loadedA || !loadedB) return EXIT_BAD_FILE;
    const std::string nameA = InputName(argv[1]), nameB = InputName(argv[2]);
    const std::vector<qvrec::Difference> differences = qvrec::FirstDifferences(a, b);
    if (differences.empty()) {
        printf("%s and %s are alike: %zu events, times aside\n", nameA.c_str(), nameB.c_str(), a.events.size());
        return EXIT_OK;
    }
    for (const qvrec::Difference& difference : differences) {
        printf("%s\n", qvrec::FormatDifference(difference, nameA, nameB).c_str());
    }
    return EXIT_DIFFER;
}

}  // namespace qvcheck
