/* A program that calls the library and starts a child between its calls,
 * for quelvix run (run_session.sh): Multi_Init and a read of device 0's
 * greeting, then the child CHILD ARGS... waited for, then a write to
 * device 1. It exits with the child's exit code, or 100 when a call of its
 * own failed. */
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quelvix.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: run_parent CHILD [ARGS...]\n");
        return 2;
    }
    int32_t ids[QUELVIX_MAX_DEVICES];
    int32_t count = 0;
    char greeting[64] = {0};
    if (Multi_Init(ids, &count) != 0 || count < 2) return 100;
    const int32_t got = Multi_ReadData(0, 1, greeting, sizeof greeting - 1, 1000);
    if (got <= 0) return 100;
    printf("parent read %s", greeting);
    fflush(stdout);

    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 100;

    const char text[] = "from the parent";
    if (Multi_WriteData(1, 2, text, (uint32_t)strlen(text), 1000) != (int32_t)strlen(text)) return 100;
    printf("parent wrote %u bytes\n", (unsigned)strlen(text));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}
