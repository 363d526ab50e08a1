// The context a command runs in, and the checks of its arguments: their
// number, and numbers within their ranges, each with a message that points
// to the command's help.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/library_calls.h"
#include "cli/options.h"
#include "cli/output.h"

namespace qvcli {

struct Context {
    const Invocation& invocation;
    const Streams& io;
    Output& out;          // standard output
    const char* command;  // for messages and help
    CallLog log;
    // The command and its arguments; with --device, its text stands where
    // the command takes the id.
    std::vector<std::string> words;
};

// The problem on standard error, then "try 'quelvix COMMAND --help'":
// EXIT_USAGE.
int Usage(const Context& c, const std::string& problem);

// Exactly `count` words after the command word and the `first` - 1 words
// of a subcommand; otherwise the command's form (`wants`) and the first
// extra word, with `code` set.
bool Arguments(const Context& c, size_t first, size_t count, std::string wants, int& code);

// The number in words[index], from minimum to maximum; otherwise a message
// that names the range, as `range` states it, with `code` set.
bool NumberArgument(const Context& c, size_t index, const char* what, int64_t minimum, int64_t maximum,
                    const char* range, int64_t& value, int& code);

// Pipe numbers are any 32-bit value (negative ones name PIPE0-1, ...).
bool PipeArgument(const Context& c, size_t index, int32_t& pipe, int& code);

}  // namespace qvcli
