/* RunChild (start_child.h) with CreateProcessA: the command line is the
 * arguments quoted as the C runtime splits them (each in double quotes,
 * with a backslash before an inner quote), which holds for the paths and
 * words the cases pass. */
#include "tests/run/start_child.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

static size_t AppendQuoted(char* line, size_t used, size_t room, const char* word) {
    const char* c;
    if (used + 3 >= room) return room;
    if (used > 0) line[used++] = ' ';
    line[used++] = '"';
    for (c = word; *c != '\0' && used + 3 < room; ++c) {
        if (*c == '"') line[used++] = '\\';
        line[used++] = *c;
    }
    line[used++] = '"';
    line[used] = '\0';
    return used;
}

int RunChild(char** argv) {
    char line[4096];
    size_t used = 0;
    STARTUPINFOA start;
    PROCESS_INFORMATION process;
    DWORD code = 0;
    int k;

    line[0] = '\0';
    for (k = 0; argv[k] != NULL; ++k) used = AppendQuoted(line, used, sizeof line, argv[k]);
    if (used >= sizeof line) {
        fprintf(stderr, "the command line of %s is too long\n", argv[0]);
        return -1;
    }
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    if (!CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process)) {
        fprintf(stderr, "cannot start %s: error %lu\n", argv[0], (unsigned long)GetLastError());
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}
