/* Starting a program and waiting for it, for parent.c: one function with a
 * source file per system (start_child_posix.c, start_child_windows.c). The
 * child inherits the environment, standard output and standard error. */
#pragma once

/* Runs argv[0] with the arguments argv[1...] (argv ends with a null
 * pointer), searched for on the PATH when argv[0] has no folder in it,
 * and waits for it. Returns its exit code; 128 + N when a signal N ended
 * it; -1 when it cannot be started, after saying why on standard error. */
int RunChild(char** argv);
