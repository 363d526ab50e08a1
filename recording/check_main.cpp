// quelvix-check-recording FILE...: reads each recording as a replay would
// and says whether it is well formed (docs/recording.md).
//   exit 0  every file is a well-formed recording
//   exit 1  a file is malformed or cannot be read: "FILE:LINE: what is wrong"
//   exit 2  no file was named
#include <stdio.h>
#include <string.h>

#include <string>

#include "recording/format.h"

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        fprintf(argc < 2 ? stderr : stdout,
                "usage: quelvix-check-recording FILE...\n"
                "Checks that each FILE is a well-formed Quelvix recording (format version %d):\n"
                "prints \"FILE: N events, M devices\" for each, or \"FILE:LINE: what is wrong\"\n"
                "for the first fault, and exits 1 when any file has one.\n",
                qvrec::FORMAT_VERSION);
        return argc < 2 ? 2 : 0;
    }
    int status = 0;
    for (int k = 1; k < argc; ++k) {
        qvrec::Recording recording;
        std::string error;
        if (!qvrec::LoadRecording(argv[k], &recording, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            status = 1;
            continue;
        }
        printf("%s: %zu events, %zu devices\n", argv[k], recording.events.size(), recording.devices.size());
    }
    return status;
}
