/*
 * Quelvix: drive several identical USB devices at once through one DLL.
 *
 * Every function returns a signed 32-bit result: -1 for failure, else 0 or a
 * byte count. A failure carries no reason: no error code is set for the
 * caller and nothing is logged.
 */
#ifndef QUELVIX_H
#define QUELVIX_H

#include <stdint.h>

#if defined(_WIN32)
#define QUELVIX_CALL __stdcall
#else
#define QUELVIX_CALL
#endif

#ifndef QUELVIX_API
#if defined(_WIN32) && !defined(QUELVIX_STATIC)
#define QUELVIX_API __declspec(dllimport)
#else
#define QUELVIX_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

QUELVIX_API int32_t QUELVIX_CALL Multi_CloseDev(int32_t id);
QUELVIX_API int32_t QUELVIX_CALL Multi_Init(int32_t* ids, int32_t* count);
QUELVIX_API int32_t QUELVIX_CALL Multi_OpenDev(int32_t id);
QUELVIX_API int32_t QUELVIX_CALL Multi_ReadData(int32_t id, int32_t pipe, void* buffer,
                                                uint32_t length, uint32_t timeoutMs);
QUELVIX_API int32_t QUELVIX_CALL Multi_SetGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
QUELVIX_API int32_t QUELVIX_CALL Multi_Vender_E2prom(int32_t id, uint32_t value8, uint32_t param8,
                                                     uint32_t value16);
QUELVIX_API int32_t QUELVIX_CALL Multi_Vender_FlushBuffer(int32_t id, int32_t pipe);
QUELVIX_API int32_t QUELVIX_CALL Multi_Vender_Read(int32_t id, uint8_t* out);
QUELVIX_API int32_t QUELVIX_CALL Multi_Vender_ScanOrPrint(int32_t id, uint32_t value8,
                                                          uint32_t value16);
QUELVIX_API int32_t QUELVIX_CALL Multi_WriteData(int32_t id, int32_t pipe, const void* buffer,
                                                 uint32_t length, uint32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* QUELVIX_H */
