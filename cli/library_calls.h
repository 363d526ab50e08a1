// The library calls the tool makes, each timed and, with --verbose, shown
// on standard error with its arguments, result and time: the library's -1
// carries no reason, so which call failed, and after how long, is what
// tells a failure from a time-out.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "cli/options.h"
#include "quelvix.h"

namespace qvcli {

// The ten functions the tool calls: the linked ones on Linux, those of the
// Quelvix.dll it loaded on Windows (build_variant.h).
struct Library {
    PFN_Multi_CloseDev CloseDev;
    PFN_Multi_Init Init;
    PFN_Multi_OpenDev OpenDev;
    PFN_Multi_ReadData ReadData;
    PFN_Multi_SetGuid SetGuid;
    PFN_Multi_Vender_E2prom E2prom;
    PFN_Multi_Vender_FlushBuffer FlushBuffer;
    PFN_Multi_Vender_Read VendorRead;
    PFN_Multi_Vender_ScanOrPrint ScanOrPrint;
    PFN_Multi_WriteData WriteData;
};

struct CallLog {
    FILE* err;
    bool verbose;
    const Library& library;
};

int32_t CallSetGuid(const CallLog& log, const GuidWords& guid);
int32_t CallInit(const CallLog& log, int32_t* ids, int32_t* count);
int32_t CallReadData(const CallLog& log, int32_t id, int32_t pipe, void* buffer, uint32_t length,
                     uint32_t timeoutMs);
int32_t CallWriteData(const CallLog& log, int32_t id, int32_t pipe, const void* buffer, uint32_t length,
                      uint32_t timeoutMs);
int32_t CallScanOrPrint(const CallLog& log, int32_t id, uint32_t value8, uint32_t value16);
int32_t CallE2prom(const CallLog& log, int32_t id, uint32_t value8, uint32_t param8, uint32_t value16);
int32_t CallVendorRead(const CallLog& log, int32_t id, uint8_t* answer);
int32_t CallFlushBuffer(const CallLog& log, int32_t id, int32_t pipe);

}  // namespace qvcli
