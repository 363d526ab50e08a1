// quelvix: a command-line tool on the ten exports of Quelvix.dll. See
// `quelvix --help`; the pieces are options.cpp (the command line),
// commands.cpp (the commands), arguments.cpp (their arguments),
// device_choice.cpp with interface_paths.cpp and device_names.cpp (which
// device a command addresses), read_file.cpp (the file of read -o),
// library_calls.cpp (the calls, timed for --verbose), transfer.cpp (chunks
// and progress), output.cpp and help.cpp (what is printed), and
// linux_build.cpp or windows_build.cpp (what differs between the builds).
#include <stdio.h>

#include "cli/commands.h"
#include "cli/options.h"

int main(int argc, char** argv) {
    qvcli::Invocation invocation;
    qvcli::ParseCommandLine(argc, argv, invocation);
    return qvcli::RunCommand(invocation, qvcli::Streams{stdin, stdout, stderr});
}
