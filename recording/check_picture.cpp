// quelvix-check-recording --picture FILE -o PAGE [--mark LINE]: the
// recording drawn as one HTML page (picture.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "recording/check_commands.h"
#include "recording/picture.h"

namespace qvcheck {

namespace {

// Turns the command line into an input, an output and drawing options, then loads, draws and
// writes. Each step runs only if the one before it succeeded, and the first that fails decides the
// exit code. The output is not touched until the whole page exists in memory.
int Usage() {
    fprintf(stderr, "usage: quelvix-check-recording --picture FILE -o PAGE.html [--mark LINE]\n");
    return EXIT_USAGE;
}

// A line number as a replay's message gives it, "FILE:LINE" or "LINE".
bool ParseLine(const char* text, int* line) {
    // The last colon counts, so a path with colons of its own still works: "C:\a.qvrec:12" gives
    // 12.
    const char* colon = strrchr(text, ':');
    const char* digits = colon != nullptr ? colon + 1 : text;
    char* end = nullptr;
    const long value = strtol(digits, &end, 10);
    if (end == digits || *end != '\0' || value < 1 || value > 0x7FFFFFFF) return false;
    *line = (int)value;
    return true;
}

}  // namespace

int RunPicture(int argc, char** argv) {
    std::string input, output;
    qvrec::PictureOptions options;
    for (int k = 1; k < argc; ++k) {
        // An option that comes last has no value; it then matches no branch below and ends in the
        // usage message.
        const bool valued = k + 1 < argc;
        if (strcmp(argv[k], "-o") == 0 && valued) {
            output = argv[++k];
        } else if (strcmp(argv[k], "--mark") == 0 && valued) {
            if (!ParseLine(argv[++k], &options.markLine)) {
                fprintf(stderr, "quelvix-check-recording: --mark %s: not a line number\n", argv[k]);
                return EXIT_USAGE;
            }
        } else if (input.empty() && (argv[k][0] != '-' || strcmp(argv[k], "-") == 0)) {
            input = argv[k];
        } else {
            return Usage();
        }
    }
    if (input.empty() || output.empty()) return Usage();
    qvrec::Recording recording;
    if (!LoadInput(input, &recording)) return EXIT_BAD_FILE;
    options.title = InputName(input);
    std::string page, error;
    if (!qvrec::DrawPicture(recording, options, &page, &error)) {
        fprintf(stderr, "quelvix-check-recording: --mark: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    return WriteOutput(output, page) ? EXIT_OK : EXIT_OUTPUT;
}

}  // namespace qvcheck
