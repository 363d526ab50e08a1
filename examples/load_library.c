/* Quelvix.dll loaded at run time, without its import library: the
 * functions found with GetProcAddress through the PFN_ types of quelvix.h,
 * and the DLL's file version read from its version resource. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "quelvix.h"

/* The file version of a loaded module, "1.0.0.0"; 0 without a resource. */
static int FileVersion(HMODULE module, char* text, size_t size) {
    char path[MAX_PATH];
    DWORD ignored = 0;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    DWORD infoSize;
    void* info;
    int found;
    if (GetModuleFileNameA(module, path, sizeof path) == 0) return 0;
    /* A size of 0 means the module has no version resource; the || then skips the malloc, so
       nothing needs freeing on this return. */
    infoSize = GetFileVersionInfoSizeA(path, &ignored);
    if (infoSize == 0 || (info = malloc(infoSize)) == NULL) return 0;
    /* The && order matters: the query runs only on a filled block. The name "\\" selects the root
       block, and fixed then points into info rather than to a copy. */
    found = GetFileVersionInfoA(path, 0, infoSize, info) &&
            VerQueryValueA(info, "\\", (void**)&fixed, &length) && length >= sizeof *fixed;
    if (found) {
        /* Each DWORD packs two 16-bit numbers, high half first: an MS value of 0x00010002 prints
           as "1.2". */
        snprintf(text, size, "%u.%u.%u.%u", (unsigned)HIWORD(fixed->dwFileVersionMS),
                 (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS),
                 (unsigned)LOWORD(fixed->dwFileVersionLS));
    }
    /* Freed only after the formatting, because fixed points into this block. */
    free(info);
    return found;
}

int main(void) {
    HMODULE dll = LoadLibraryA("Quelvix.dll");
    PFN_Multi_Init init;
    PFN_Multi_ReadData readData;
    char version[32];
    int32_t ids[127];
    int32_t count = 0;
    /* A DLL whose bitness differs from the process also ends up here. */
    if (dll == NULL) {
        printf("cannot load Quelvix.dll (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    init = (PFN_Multi_Init)GetProcAddress(dll, "Multi_Init");
    readData = (PFN_Multi_ReadData)GetProcAddress(dll, "Multi_ReadData");
    if (init == NULL || readData == NULL) {
        printf("this Quelvix.dll lacks Multi_Init or Multi_ReadData\n");
        FreeLibrary(dll);
        return 1;
    }
    if (FileVersion(dll, version, sizeof version)) printf("Quelvix.dll file version %s\n", version);

    /* Success means at least one id was stored, so ids[0] below is set. */
    if (init(ids, &count) != 0) {
        printf("no device present\n");
    } else {
        unsigned char buffer[64];
        printf("%d device(s); a read from pipe 1 of device %d gives %d\n", count, ids[0],
               readData(ids[0], 1, buffer, sizeof buffer, 1000));
    }
    /* init and readData dangle from here on. */
    FreeLibrary(dll);
    return 0;
}
