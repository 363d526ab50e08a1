/* Reads the version resource of a file beside this program the way Windows
 * Explorer and installers do (GetFileVersionInfoA, VerQueryValueA) and
 * compares it with what the build expects:
 *   read_version FILE NAME=VALUE ...
 * NAME is a string of the resource (FileVersion, ProductName, ...), or
 * FixedFileVersion or FixedProductVersion, the numbers of the fixed part as
 * a.b.c.d. The fixed file version must also start with the numbers that
 * quelvix.h, as this program was compiled with it, states. Prints every
 * value read; exits 1 on any difference. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "quelvix.h"

static int failures = 0;

static void Compare(const char* name, const char* actual, const char* expected) {
    const int same = actual != NULL && strcmp(actual, expected) == 0;
    printf("%s: '%s'%s\n", name, actual != NULL ? actual : "(missing)", same ? "" : " differs");
    if (!same) {
        printf("  expected '%s'\n", expected);
        ++failures;
    }
}

static void FormatFixed(char* text, size_t size, DWORD high, DWORD low) {
    snprintf(text, size, "%lu.%lu.%lu.%lu", (unsigned long)HIWORD(high), (unsigned long)LOWORD(high),
             (unsigned long)HIWORD(low), (unsigned long)LOWORD(low));
}

int main(int argc, char** argv) {
    char path[MAX_PATH];
    DWORD length;
    DWORD ignored = 0;
    DWORD size;
    void* info;
    VS_FIXEDFILEINFO* fixed = NULL;
    WORD* translation = NULL;
    UINT got = 0;
    char fileVersion[64], productVersion[64], header[64];
    int k;

    if (argc < 2) {
        printf("usage: read_version FILE NAME=VALUE ...\n");
        return 2;
    }
    length = GetModuleFileNameA(NULL, path, sizeof path);
    while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/') --length;
    snprintf(path + length, sizeof path - length, "%s", argv[1]);

    size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) {
        printf("%s has no version resource (error %lu)\n", path, (unsigned long)GetLastError());
        return 1;
    }
    info = malloc(size);
    if (info == NULL || !GetFileVersionInfoA(path, 0, size, info) ||
        !VerQueryValueA(info, "\\", (void**)&fixed, &got) || got < sizeof *fixed ||
        fixed->dwSignature != 0xFEEF04BD ||
        !VerQueryValueA(info, "\\VarFileInfo\\Translation", (void**)&translation, &got) || got < 4) {
        printf("%s: the version resource cannot be read\n", path);
        return 1;
    }
    FormatFixed(fileVersion, sizeof fileVersion, fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    FormatFixed(productVersion, sizeof productVersion, fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    printf("%s, translation %04x-%04x\n", path, translation[0], translation[1]);

    for (k = 2; k < argc; ++k) {
        char name[64];
        const char* equals = strchr(argv[k], '=');
        const char* actual = NULL;
        if (equals == NULL || (size_t)(equals - argv[k]) >= sizeof name) {
            printf("not NAME=VALUE: %s\n", argv[k]);
            return 2;
        }
        memcpy(name, argv[k], equals - argv[k]);
        name[equals - argv[k]] = '\0';
        if (strcmp(name, "FixedFileVersion") == 0) {
            actual = fileVersion;
        } else if (strcmp(name, "FixedProductVersion") == 0) {
            actual = productVersion;
        } else {
            char query[128];
            char* value = NULL;
            snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
            if (VerQueryValueA(info, query, (void**)&value, &got) && got > 0) actual = value;
        }
        Compare(name, actual, equals + 1);
    }

    snprintf(header, sizeof header, "%d.%d.%d.0", QUELVIX_VERSION_MAJOR, QUELVIX_VERSION_MINOR,
             QUELVIX_VERSION_PATCH);
    Compare("quelvix.h's QUELVIX_VERSION_MAJOR.MINOR.PATCH as a file version", fileVersion, header);
    free(info);
    if (failures != 0) return 1;
    printf("version resource of %s: ok\n", argv[1]);
    return 0;
}
