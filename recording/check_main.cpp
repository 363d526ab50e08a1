// quelvix-check-recording: the station engineer's tool for recordings
// (docs/recording.md, "Tools for recordings"). Without an option it reads
// each recording as a replay would and says whether it is well formed; the
// options summarise, compare, redact and draw one (check_commands.h, and a
// file per command).
#include <stdio.h>
#include <string.h>

#include <string>

#include "recording/check_commands.h"
#include "recording/format.h"
#include "recording/summary.h"

namespace qvcheck {

namespace {

const char kUsage[] =
    "usage: quelvix-check-recording FILE...\n"
    "       quelvix-check-recording --up-to-cut FILE...\n"
    "       quelvix-check-recording --summary FILE...\n"
    "       quelvix-check-recording --diff A B\n"
    "       quelvix-check-recording --redact RULES IN OUT\n"
    "       quelvix-check-recording --picture FILE -o PAGE.html [--mark LINE]\n"
    "\n"
    "FILE...          checks that each is a well-formed Quelvix recording (format version %d):\n"
    "                 prints \"FILE: N events, M devices\", or \"FILE:LINE: what is wrong\"\n"
    "--up-to-cut      as the check, but a last line without a newline that is cut short (its writer\n"
    "                 was killed) is left out, and the check says where the file was cut\n"
    "--summary        per device and pipe: requests, bytes, endings and time span\n"
    "--diff A B       the first difference of each device and pipe, times (t, ms) aside\n"
    "--redact RULES   writes IN to OUT redacted; RULES: serials, vendor, pipe:N, joined by commas\n"
    "                 (serials: the instance of each device path becomes serial1, serial2, ...;\n"
    "                 pipe:N, vendor: that data zeroed, its lengths and counts kept)\n"
    "--picture        one HTML page, a lane per device and pipe; --mark LINE points at a line,\n"
    "                 as a strict replay's \"FILE:LINE: ...\" names it\n"
    "A recording named \"-\" is read from standard input; an output named \"-\" goes to standard output.\n"
    "\n"
    "exit 0  well formed; alike; written\n"
    "exit 1  a recording is malformed or cannot be read\n"
    "exit 2  usage error\n"
    "exit 3  --diff: the recordings differ\n"
    "exit 4  the output cannot be written\n";

}  // namespace

namespace {

// Each file checked, with where it was cut: a file refused for its cut
// says how many lines before it are whole; one read up to the cut says
// which line it left out.
int CheckEach(int argc, char** argv, bool upToCut) {
    qvrec::LoadOptions options;
    options.upToCut = upToCut;
    int status = EXIT_OK;
    for (int k = 1; k < argc; ++k) {
        qvrec::Recording recording;
        qvrec::Cut cut;
        const std::string name = InputName(argv[k]);
        if (!LoadInput(argv[k], &recording, options, &cut)) {
            if (cut.line != 0 && !upToCut) {
                fprintf(stderr, "%s: the file was cut at byte %zu, inside line %d; the %d lines before it are whole "
                                "(--up-to-cut reads them)\n",
                        name.c_str(), cut.byte, cut.line, cut.line - 1);
            }
            status = EXIT_BAD_FILE;
            continue;
        }
        printf("%s: %s", name.c_str(), qvrec::CountsOf(recording).c_str());
        if (cut.leftOut) printf(", up to the cut at byte %zu: line %d has no newline and is left out", cut.byte, cut.line);
        printf("\n");
    }
    return status;
}

}  // namespace

int RunCheck(int argc, char** argv) { return CheckEach(argc, argv, false); }

int RunCheckUpToCut(int argc, char** argv) { return CheckEach(argc, argv, true); }

}  // namespace qvcheck

int main(int argc, char** argv) {
    using namespace qvcheck;
    const char* command = argc > 1 ? argv[1] : "";
    if (argc < 2 || strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0) {
        fprintf(argc < 2 ? stderr : stdout, kUsage, qvrec::FORMAT_VERSION);
        return argc < 2 ? EXIT_USAGE : EXIT_OK;
    }
    // Each command sees its own arguments from argv[1] on.
    if (strcmp(command, "--up-to-cut") == 0) return RunCheckUpToCut(argc - 1, argv + 1);
    if (strcmp(command, "--summary") == 0) return RunSummary(argc - 1, argv + 1);
    if (strcmp(command, "--diff") == 0) return RunDiff(argc - 1, argv + 1);
    if (strcmp(command, "--redact") == 0) return RunRedact(argc - 1, argv + 1);
    if (strcmp(command, "--picture") == 0) return RunPicture(argc - 1, argv + 1);
    if (command[0] == '-' && command[1] != '\0') {
        fprintf(stderr, "quelvix-check-recording: unknown option %s (--help lists them)\n", command);
        return EXIT_USAGE;
    }
    return RunCheck(argc, argv);
}
