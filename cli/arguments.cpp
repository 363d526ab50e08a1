// The checks of a command's arguments.
#include "cli/arguments.h"

namespace qvcli {

int Usage(const Context& c, const std::string& problem) {
    Complain(c.io.err, "%s", problem.c_str());
    fprintf(c.io.err, "try 'quelvix %s --help'\n", c.command);
    return EXIT_USAGE;
}

bool Arguments(const Context& c, size_t first, size_t count, std::string wants, int& code) {
    const std::vector<std::string>& w = c.words;
    // Words before `first` belong to the command itself, so "read 0 1 64" passes with first 1 and
    // count 3, four words in all.
    if (w.size() == first + count) return true;
    // "read wants ID PIPE LENGTH": with --device, no ID.
    const size_t id = wants.find(" ID");
    // "vendor read wants ID" would be left as "vendor read wants", so " nothing more" completes
    // it; "read wants ID PIPE LENGTH" becomes "with --device (in place of ID), read wants PIPE
    // LENGTH".
    if (c.invocation.deviceGiven && id != std::string::npos) {
        wants.erase(id, 3);
        if (wants.size() == id) wants += " nothing more";
        wants = "with --device (in place of ID), " + wants;
    }
    // The sizes differ here, so when the words are not too few, w[first + count] exists and is the
    // first one too many.
    code = w.size() < first + count ? Usage(c, wants)
                                    : Usage(c, wants + "; '" + w[first + count] + "' is an extra argument");
    return false;
}

bool NumberArgument(const Context& c, size_t index, const char* what, int64_t minimum, int64_t maximum,
                    const char* range, int64_t& value, int& code) {
    const std::string& text = c.words[index];
    switch (ParseNumber(text, minimum, maximum, value)) {
        case Number::Ok:
            return true;
        case Number::NotANumber:
            code = Usage(c, std::string(what) + " must be a number, not '" + text + "'");
            return false;
        case Number::OutOfRange:
            // Leaves the switch for the message below, which states the range.
            break;
    }
    code = Usage(c, std::string(what) + " must be " + range + ", not '" + text + "'");
    return false;
}

bool PipeArgument(const Context& c, size_t index, int32_t& pipe, int& code) {
    int64_t value = 0;
    if (!NumberArgument(c, index, "the pipe", INT32_MIN, INT32_MAX, "-2147483648 to 2147483647", value, code))
        return false;
    // The bounds given to NumberArgument are those of int32_t, so the cast loses nothing.
    pipe = static_cast<int32_t>(value);
    return true;
}

}  // namespace qvcli
