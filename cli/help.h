// The quelvix tool's help texts.
#pragma once

#include "cli/output.h"

namespace qvcli {

// The help of one command ("list", "read", "write", "vendor", "flush"), or
// the overview for a null name.
void PrintHelp(Output& out, const char* command);

// Whether `name` is a command with a help text of its own.
bool HasHelp(const char* name);

}  // namespace qvcli
