/* Linked against an import library of Quelvix.dll and run with no device
 * present. The calls go through the decorated stdcall references
 * (_Multi_Init@8, ...) that the import library binds to the DLL's plain
 * export names; a wrong binding does not load, and a wrong argument count
 * unbalances the stack, which the checks below would see in their results. */
#include <stdio.h>

#include "quelvix.h"

int main(void) {
    int32_t ids[127];
    int32_t count = -7;
    int failures = 0;
    ids[0] = -7;

    if (Multi_SetGuid(0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu, 0x4B5A6978u) != 0) {
        printf("Multi_SetGuid did not return 0\n");
        ++failures;
    }
    if (Multi_Init(ids, &count) != -1 || count != -7 || ids[0] != -7) {
        printf("Multi_Init with no device: expected -1 and untouched outputs\n");
        ++failures;
    }
    if (Multi_CloseDev(0) != 0) {
        printf("Multi_CloseDev did not return 0\n");
        ++failures;
    }
    if (Multi_OpenDev(0) != -1) {
        printf("Multi_OpenDev of an unknown id did not return -1\n");
        ++failures;
    }
    if (failures == 0) printf("import binding and stdcall: ok\n");
    return failures;
}
