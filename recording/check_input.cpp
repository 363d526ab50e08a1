// What the checker's commands share: a recording read from a file or from
// standard input, and a result written whole (check_commands.h).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "recording/check_commands.h"
#include "recording/format.h"

namespace qvcheck {

// Gives the commands one way in and one way out: text from a file or from standard input becomes a
// parsed recording, and a finished result goes to standard output or into a file by way of a
// rename. Both LoadInput and WriteOutput print their own fault to stderr, so a caller only turns
// false into its exit code. "-" stands for the standard stream in either direction.
const char* const STDIN_NAME = "(standard input)";

std::string InputName(const std::string& name) { return name == "-" ? STDIN_NAME : name; }

bool LoadInput(const std::string& name, qvrec::Recording* recording) {
    // The cut is dropped here; callers that report it use the longer overload.
    qvrec::Cut cut;
    return LoadInput(name, recording, qvrec::LoadOptions(), &cut);
}

bool LoadInput(const std::string& name, qvrec::Recording* recording, const qvrec::LoadOptions& options,
               qvrec::Cut* cut) {
    std::string error;
    bool ok = false;
    if (name != "-") {
        ok = qvrec::LoadRecording(name, recording, &error, options, cut);
    } else {
        std::string text;
        std::vector<char> chunk(1 << 16);
        // fread gives 0 both at the end of the input and on an error, so ferror has to tell them
        // apart before the text is parsed.
        for (size_t n; (n = fread(chunk.data(), 1, chunk.size(), stdin)) > 0;) text.append(chunk.data(), n);
        if (ferror(stdin)) {
            error = std::string(STDIN_NAME) + ": " + strerror(errno);
        } else {
            ok = qvrec::ParseRecording(text.data(), text.size(), STDIN_NAME, recording, &error, options, cut);
        }
    }
    if (!ok) fprintf(stderr, "%s\n", error.c_str());
    return ok;
}

bool WriteOutput(const std::string& name, const std::string& text) {
    if (name == "-") {
        if (fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0) return true;
        fprintf(stderr, "quelvix-check-recording: writing to standard output failed: %s\n", strerror(errno));
        return false;
    }
    const std::string partial = name + ".partial";
    FILE* file = fopen(partial.c_str(), "wb");
    bool ok = file != nullptr && fwrite(text.data(), 1, text.size(), file) == text.size();
    // Taken before fclose, which may change errno; it is read only when something failed.
    int reason = errno;
    // Buffered bytes may reach the disk only in fclose, so its result counts too. ok is tested
    // last, so the file is closed even after a failed write and the first reason is kept.
    if (file != nullptr && fclose(file) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    // Where rename does not replace a file (Windows), the old one goes first.
    if (ok && rename(partial.c_str(), name.c_str()) != 0 &&
        (remove(name.c_str()) != 0 || rename(partial.c_str(), name.c_str()) != 0)) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        if (file != nullptr) remove(partial.c_str());
        fprintf(stderr, "quelvix-check-recording: writing %s failed: %s\n", name.c_str(), strerror(reason));
    }
    return ok;
}

}  // namespace qvcheck
