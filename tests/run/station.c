/* A station program as an application writes it: the ten functions of
 * quelvix.h and nothing else, no test kit, no knowledge of recordings. It
 * lists the devices, reads each one's greeting (pipe 1), sends it a line
 * (pipe 2) and reads that back, asks for its status byte and reads the
 * start of a scan (pipe 3), printing what it got. Under `quelvix run` its
 * output is the same recorded on simulated devices and replayed, which is
 * what the cases of this folder compare.
 *   station [TAG]   TAG goes into the line sent, so that two runs with
 *                   other tags send other bytes */
#include <stdio.h>
#include <string.h>

#include "quelvix.h"

static void PrintBytes(const char* what, const uint8_t* bytes, int32_t count) {
    int32_t k;
    printf("%s (%d bytes):", what, (int)count);
    for (k = 0; k < count; ++k) printf(" %02x", bytes[k]);
    printf("\n");
}

static int DriveDevice(int32_t id, const char* tag) {
    uint8_t buffer[64];
    uint8_t status = 0;
    char line[64];
    int32_t got;
    int32_t written;
    int failures = 0;

    got = Multi_ReadData(id, 1, buffer, sizeof buffer, 1000);
    if (got < 0) {
        printf("device %d: the greeting did not come\n", (int)id);
        ++failures;
    } else {
        printf("device %d says: %.*s", (int)id, (int)got, (const char*)buffer);
    }

    snprintf(line, sizeof line, "station %s to device %d\n", tag, (int)id);
    written = Multi_WriteData(id, 2, line, (uint32_t)strlen(line), 1000);
    printf("device %d: wrote %d of %d bytes\n", (int)id, (int)written, (int)strlen(line));
    if (written < 0) ++failures;
    got = Multi_ReadData(id, 2, buffer, sizeof buffer, 1000);
    if (got < 0) {
        printf("device %d: nothing came back on pipe 2\n", (int)id);
        ++failures;
    } else {
        printf("device %d: back on pipe 2: %.*s", (int)id, (int)got, (const char*)buffer);
    }

    if (Multi_Vender_Read(id, &status) != 0) {
        printf("device %d: the status request failed\n", (int)id);
        ++failures;
    } else {
        printf("device %d: status 0x%02x\n", (int)id, status);
    }

    got = Multi_ReadData(id, 3, buffer, 16, 1000);
    if (got < 0) {
        printf("device %d: the scan did not come\n", (int)id);
        ++failures;
    } else {
        PrintBytes("scan", buffer, got);
    }
    return failures;
}

int main(int argc, char** argv) {
    const char* tag = argc > 1 ? argv[1] : "one";
    int32_t ids[QUELVIX_MAX_DEVICES];
    int32_t count = 0;
    int32_t k;
    int failures = 0;

    if (Multi_Init(ids, &count) != 0) {
        printf("no device present\n");
        return 3;
    }
    printf("%d devices\n", (int)count);
    for (k = 0; k < count; ++k) failures += DriveDevice(ids[k], tag);
    fflush(stdout);
    return failures == 0 ? 0 : 1;
}
