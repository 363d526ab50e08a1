// quelvix: a command-line tool on the ten exports of Quelvix.dll. See
// `quelvix --help`; the pieces are options.cpp (the command line),
// commands.cpp (the calls), output.cpp (what is printed) and simulate_*.cpp
// (simulated devices, on the Linux build).
#include <stdio.h>

#include <string>

#include "commands.h"
#include "options.h"
#include "output.h"
#include "simulate.h"

int main(int argc, char** argv) {
    qvcli::Invocation invocation;
    std::string error;
    if (!qvcli::ParseCommandLine(argc, argv, invocation, error)) {
        qvcli::Complain(stderr, "%s", error.c_str());
        fputs("try 'quelvix --help'\n", stderr);
        return qvcli::EXIT_USAGE;
    }
    if (invocation.simulate >= 0 && !invocation.help &&
        !qvcli::SimulateDevices(invocation.simulate, error)) {
        qvcli::Complain(stderr, "%s", error.c_str());
        return qvcli::EXIT_USAGE;
    }
    return qvcli::RunCommand(invocation, qvcli::Streams{stdin, stdout, stderr});
}
