/* RunChild (start_child.h) with posix_spawnp. */
#define _POSIX_C_SOURCE 200809L
#include "tests/run/start_child.h"

#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

extern char** environ;

int RunChild(char** argv) {
    pid_t child;
    int status = 0;
    int error = posix_spawnp(&child, argv[0], NULL, NULL, argv, environ);
    if (error != 0) {
        fprintf(stderr, "cannot start %s: %s\n", argv[0], strerror(error));
        return -1;
    }
    if (waitpid(child, &status, 0) < 0) {
        perror("waitpid");
        return -1;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
