/* The public header compiled as C: every declaration, with the calling
 * convention in the function type, strict and warning-free. */
#include "quelvix.h"

typedef int32_t(QUELVIX_CALL* CloseDevFn)(int32_t);
typedef int32_t(QUELVIX_CALL* InitFn)(int32_t*, int32_t*);
typedef int32_t(QUELVIX_CALL* OpenDevFn)(int32_t);
typedef int32_t(QUELVIX_CALL* ReadDataFn)(int32_t, int32_t, void*, uint32_t, uint32_t);
typedef int32_t(QUELVIX_CALL* SetGuidFn)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef int32_t(QUELVIX_CALL* E2promFn)(int32_t, uint32_t, uint32_t, uint32_t);
typedef int32_t(QUELVIX_CALL* FlushBufferFn)(int32_t, int32_t);
typedef int32_t(QUELVIX_CALL* VenderReadFn)(int32_t, uint8_t*);
typedef int32_t(QUELVIX_CALL* ScanOrPrintFn)(int32_t, uint32_t, uint32_t);
typedef int32_t(QUELVIX_CALL* WriteDataFn)(int32_t, int32_t, const void*, uint32_t, uint32_t);

/* Assigning each function to a pointer of the expected type makes a
 * mismatch in arguments or calling convention a compile error (-Werror). */
struct Exports {
    CloseDevFn closeDev;
    InitFn init;
    OpenDevFn openDev;
    ReadDataFn readData;
    SetGuidFn setGuid;
    E2promFn e2prom;
    FlushBufferFn flushBuffer;
    VenderReadFn venderRead;
    ScanOrPrintFn scanOrPrint;
    WriteDataFn writeData;
};

/* Filled at run time: the address of an imported function is not a
 * constant in C. */
void QuelvixHeaderC(struct Exports* exports);
void QuelvixHeaderC(struct Exports* exports) {
    exports->closeDev = Multi_CloseDev;
    exports->init = Multi_Init;
    exports->openDev = Multi_OpenDev;
    exports->readData = Multi_ReadData;
    exports->setGuid = Multi_SetGuid;
    exports->e2prom = Multi_Vender_E2prom;
    exports->flushBuffer = Multi_Vender_FlushBuffer;
    exports->venderRead = Multi_Vender_Read;
    exports->scanOrPrint = Multi_Vender_ScanOrPrint;
    exports->writeData = Multi_WriteData;
}
