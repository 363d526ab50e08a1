// quelvix-check-recording --redact RULES IN OUT: IN written to OUT with its
// serials replaced and the chosen data zeroed (redaction.h).
#include <stdio.h>

#include "recording/check_commands.h"
#include "recording/format.h"
#include "recording/redaction.h"

namespace qvcheck {

int RunRedact(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: quelvix-check-recording --redact RULES IN OUT (RULES: serials, vendor, pipe:N, "
                        "joined by commas)\n");
        return EXIT_USAGE;
    }
    qvrec::RedactionRules rules;
    std::string error;
    if (!qvrec::ParseRedactionRules(argv[1], &rules, &error)) {
        fprintf(stderr, "quelvix-check-recording: --redact: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    qvrec::Recording recording;
    if (!LoadInput(argv[2], &recording)) return EXIT_BAD_FILE;
    qvrec::RedactRecording(rules, &recording);
    std::string text = qvrec::FormatHeader(recording.header) + "\n";
    for (const qvrec::Event& event : recording.events) text += qvrec::FormatEvent(event) + "\n";
    return WriteOutput(argv[3], text) ? EXIT_OK : EXIT_OUTPUT;
}

}  // namespace qvcheck
