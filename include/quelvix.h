/*
 * quelvix.h: the interface of Quelvix.dll, which drives several identical
 * USB devices at once through their kernel-mode USB driver.
 *
 * The driver exposes each device as an interface of one device interface
 * class (a GUID). The library finds the present interfaces of that class,
 * gives each device a small integer id, moves bulk data over the device's
 * numbered pipes and sends the device vendor control requests.
 *
 * Calling order
 *   1. Multi_SetGuid (optional): choose the interface class. Without it the
 *      default class {77F49320-16EF-11D2-AD51-006097B514DD} applies.
 *   2. Multi_Init: find the devices and get their ids. Only the ids it
 *      returns name devices.
 *   3. Any other function with those ids, in any order, as often as needed.
 *   4. Multi_Init again whenever the list should be brought up to date:
 *      devices that went away are dropped, new ones are added, and a device
 *      that stayed present keeps its id.
 *   Nothing needs to be called at the end.
 *
 * Results
 *   Every function returns a signed 32-bit result: -1 for failure, else 0 or
 *   a count of bytes. -1 carries no reason: the library sets no error code
 *   for the caller (what GetLastError shows afterwards means nothing), writes
 *   no log and shows no message. Nothing is retried.
 *
 * Time-outs
 *   Every request to the driver is issued once, overlapped, and waited for
 *   with a time-out: the caller's timeoutMs for Multi_ReadData and
 *   Multi_WriteData (0xFFFFFFFF, INFINITE, waits without limit; 0 does not
 *   wait: only a request that has completed by then succeeds), 1000 ms for
 *   the vendor requests and for a pipe reset. A request still under way
 *   when its time-out ends is cancelled, and the function returns only after
 *   the cancelled request has ended: once it has returned, the caller's
 *   buffer is the caller's again. The calling thread blocks in the wait; the
 *   library creates no threads of its own.
 *   timeoutMs bounds the wait, not the call: a transfer's worst case is its
 *   wait, then up to 1000 ms for the pipe reset after a failure, and, after
 *   each, no bound while the driver has not yet ended a cancelled request
 *   (the call waits for that end, by design). A vendor request takes up to
 *   1000 ms plus the same wait for a cancelled request.
 *
 * Pointers
 *   A pointer that a function writes or reads through (ids and count of
 *   Multi_Init, out of Multi_Vender_Read, buffer of a transfer with length
 *   above 0) must name caller memory of the size stated. A null one fails
 *   with -1 before anything is done: no refresh, no open, nothing sent, no
 *   pipe reset. A transfer of length 0 may pass null. Other invalid
 *   addresses are not detected by the library.
 *
 * Threads
 *   The library takes no locks. Multi_Init and Multi_SetGuid change state
 *   that every function reads: neither may run at the same time as any other
 *   function of the library. Multi_OpenDev and Multi_CloseDev share the table
 *   of held handles: no two calls of them may overlap, whatever their ids.
 *   Everything else (transfers and vendor requests, on one device or on
 *   several) may run on several threads at once, while no Multi_Init or
 *   Multi_SetGuid runs. Keeping these rules is the caller's duty.
 *
 * Resources
 *   Each call opens its own handle on the device or pipe, and closes it
 *   before it returns; the only handle that outlives a call is the one that
 *   Multi_OpenDev holds. All memory passed in belongs to the caller.
 *
 * Binary interface
 *   Quelvix.dll comes for 32-bit x86 (stdcall) and for x86-64 (the one
 *   calling convention of 64-bit Windows); take the one of the bitness of
 *   the process that loads it. Every argument is one 32-bit value or a
 *   pointer. Both export the ten functions under their plain names with the
 *   ordinals 1-10 (alphabetical order, as below); link with the
 *   libQuelvix.dll.a (MinGW) or Quelvix.lib (MSVC) of the same package.
 *   Define QUELVIX_STATIC when the library is linked in statically rather
 *   than imported from the DLL.
 */
#ifndef QUELVIX_H
#define QUELVIX_H

/* The version of this header and of the Quelvix.dll it describes (the DLL's
 * version resource gives the same numbers): MAJOR changes when the interface
 * does, MINOR and PATCH when it stays. */
#define QUELVIX_VERSION_MAJOR 1
#define QUELVIX_VERSION_MINOR 1
#define QUELVIX_VERSION_PATCH 0

#include <stdint.h>

/* The library's limits and constants, for callers that size arrays, choose
 * time-outs or name the default class. */

/* The most devices Multi_Init lists: the room its ids array needs. */
#define QUELVIX_MAX_DEVICES 127
/* The most ids that can hold a handle of Multi_OpenDev at once. */
#define QUELVIX_HELD_HANDLES 1024
/* The longest interface path the library lists, in characters: a longer
 * one is never listed, however often Multi_Init runs. The names opened
 * under a path must fit as many characters: a transfer opens
 * <path>\PIPE01 (so its path has at most 248 characters), Multi_OpenDev
 * <path>\0 (at most 253); vendor requests open the path itself. */
#define QUELVIX_MAX_PATH_LENGTH 255
/* The timeoutMs that waits without limit (INFINITE). */
#define QUELVIX_INFINITE 0xFFFFFFFFu
/* The wait of every vendor request and of the pipe reset after a failed
 * transfer, in milliseconds. */
#define QUELVIX_CONTROL_TIMEOUT_MS 1000
/* The default interface class {77F49320-16EF-11D2-AD51-006097B514DD}: as
 * text, and as the four words Multi_SetGuid takes. */
#define QUELVIX_DEFAULT_CLASS "77F49320-16EF-11D2-AD51-006097B514DD"
#define QUELVIX_DEFAULT_CLASS_W0 0x77F49320u
#define QUELVIX_DEFAULT_CLASS_W1 0x11D216EFu
#define QUELVIX_DEFAULT_CLASS_W2 0x600051ADu
#define QUELVIX_DEFAULT_CLASS_W3 0xDD14B597u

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

/*
 * Multi_CloseDev: closes the handle that Multi_OpenDev holds for an id.
 *
 *   id   any device id. It is not looked up in the device list: the held
 *        handle is closed also after Multi_Init has dropped the device, and
 *        no Multi_Init is needed first.
 *
 * Returns 0, always. An id that holds no handle (never opened, already
 * closed, negative ids included) closes nothing; after the close the id
 * holds none, so a second Multi_CloseDev closes nothing.
 */
QUELVIX_API int32_t QUELVIX_CALL Multi_CloseDev(int32_t id);

/*
 * Multi_Init: brings the device list up to date and reports the ids in it.
 *
 *   ids    out: an array with room for 127 ids. Receives the ids of all
 *          listed devices in ascending order.
 *   count  out: receives the number of ids stored in ids (1 to 127).
 *
 * A device keeps its id for as long as it stays present. Devices that no
 * longer open are dropped; new interfaces of the class are added with new
 * ids, in the order the system lists them. At most 127 devices are listed;
 * further ones wait until places become free. Ids are not bounded by 127.
 * A dropped id may later be given to another device (see docs/api.md for
 * the exact rules). The largest id is 2147483646; should the ids ever get
 * there, new devices wait as they do for a full list. A device that another program holds without sharing
 * does not open, and so is dropped or not added.
 *
 * Returns 0 when at least one device is listed.
 * Returns -1 when no device of the class is present or none of them opens;
 * then neither *count nor ids is written.
 *
 * Must not run at the same time as any other function of the library.
 */
QUELVIX_API int32_t QUELVIX_CALL Multi_Init(int32_t* ids, int32_t* count);

/*
 * Multi_OpenDev: opens the device and holds the handle until Multi_CloseDev.
 *
 *   id   a device id from Multi_Init.
 *
 * Opens the name "0" under the device's interface path. The held handle is
 * never used by the transfers or vendor requests, which open their own; it
 * serves to keep the device open (for instance to keep other programs from
 * opening it). Opening an id again without Multi_CloseDev replaces the held
 * handle without closing it: the earlier handle stays open until the process
 * ends.
 *
 * Any id that a listed device holds can be held, however large. Held
 * handles are kept in a table of 1024 entries; they outlive the devices
 * they were opened on until Multi_CloseDev.
 *
 * Returns 0 when the handle is opened and held.
 * Returns -1 when no listed device has this id, when the device does not
 * open (gone, in use, access refused), or when 1024 other ids hold handles
 * already (then nothing is opened); nothing is held then.
 */
QUELVIX_API int32_t QUELVIX_CALL Multi_OpenDev(int32_t id);

/*
 * Multi_ReadData: reads bulk data from a pipe of a device.
 *
 *   id         a device id from Multi_Init.
 *   pipe       the pipe number: 0 to 9 open PIPE00 to PIPE09, 10 and above
 *              PIPE10, PIPE123, ...; negative numbers open PIPE0-1, ...
 *   buffer     out: receives the bytes read.
 *   length     the size of buffer in bytes: the most that one read brings.
 *   timeoutMs  how long to wait for the read, in milliseconds; 0xFFFFFFFF
 *              (INFINITE) waits without limit.
 *
 * One read, on a pipe handle opened for this call and closed before return.
 *
 * Returns the number of bytes read, 0 to length (and never above
 * 2147483647); it may be fewer than length, and 0 for a zero-length read.
 * A driver that reports more than length is reported as having filled the
 * buffer. A null buffer (with length above 0) fails at once: nothing is
 * opened and the pipe is not reset.
 * Returns -1 when no listed device has this id, the pipe does not open, the
 * driver fails the read, or the read has not completed within timeoutMs. On
 * a failed or timed-out read the pipe is reset (bytes waiting in it may be
 * lost) before the function returns; the contents of buffer are then
 * undefined, but nothing writes to it after the return.
 */
QUELVIX_API int32_t QUELVIX_CALL Multi_ReadData(int32_t id, int32_t pipe, void* buffer,
                                                uint32_t length, uint32_t timeoutMs);

/*
 * Multi_SetGuid: chooses the device interface class for the next Multi_Init.
 *
 *   w0  Data1 of the class GUID.
 *   w1  Data2 in the low 16 bits, Data3 in the high 16 bits.
 *   w2  Data4[0..3], Data4[0] in the low byte.
 *   w3  Data4[4..7], Data4[4] in the low byte.
 *
 * So {77F49320-16EF-11D2-AD51-006097B514DD} is 0x77F49320, 0x11D216EF,
 * 0x600051AD, 0xDD14B597 (the 16 bytes of the GUID, read as four
 * little-endian words). The change drops no device by itself: a listed
 * device of the former class stays for as long as it opens.
 *
 * Returns 0, always; any four words are accepted.
 *
 * Must not run at the same time as any other function of the library.
 */
QUELVIX_API int32_t QUELVIX_CALL Multi_SetGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

/*
 * Multi_Vender_E2prom: sends the E2prom vendor request (code 0x474).
 *
 *   id       a device id from Multi_Init.
 *   value8   only the low 8 bits are used.
 *   param8   the request's parameter; only the low 8 bits are used.
 *   value16  only the low 16 bits are used.
 *
 * The device receives six data bytes: 00 00 00, value16 low byte first,
 * then value8. E2prom(id, 0x5A, 0x1A0, 0xBEEF) sends the parameter 0xA0 and
 * 00 00 00 EF BE 5A. What the device does with them is the device's own.
 *
 * Returns 0 when the driver accepted the request within 1000 ms.
 * Returns -1 when no listed device has this id, the device does not open,
 * the driver fails the request, or 1000 ms pass first. Never retried.
 */
QUELVIX_API int32_t QUELVIX_CALL Multi_Vender_E2prom(int32_t id, uint32_t value8, uint32_t param8,
                                                     uint32_t value16);

/*
 * Multi_Vender_FlushBuffer: throws away the bytes waiting in a pipe.
 *
 *   id    a device id from Multi_Init.
 *   pipe  the pipe number, as for Multi_ReadData.
 *
 * Asks the device how many bytes wait in the pipe (buffer-count request,
 * code 0x480, 1000 ms), then, if any do, reads up to that many bytes from the
 * pipe in one Multi_ReadData with a time-out of 1000 ms and discards them.
 *
 * Returns 0 when the count was 0, or when the read succeeded (also with
 * fewer bytes than the count).
 * Returns -1 when no listed device has this id, the device does not open,
 * the count request fails or times out (then nothing is read), the drain
 * buffer cannot be allocated, or the read fails or times out (then the pipe
 * is reset, as by Multi_ReadData). Both count bytes are 0 before the
 * request: a byte that the device's answer does not fill counts as 0, so a
 * device that answers no byte at all has nothing to flush (0).
 */
QUELVIX_API int32_t QUELVIX_CALL Multi_Vender_FlushBuffer(int32_t id, int32_t pipe);

/*
 * Multi_Vender_Read: sends the Read vendor request (code 0x472) and receives
 * the device's one-byte answer.
 *
 *   id   a device id from Multi_Init.
 *   out  out: the address of one byte that receives the answer.
 *
 * Returns 0 when the request completed within 1000 ms; *out holds the
 * answer. The count of answer bytes that the driver reports is not looked
 * at: 0 means only that the request succeeded, and a device that wrote no
 * byte leaves *out as it was before the call.
 * Returns -1 when no listed device has this id, the device does not open,
 * the driver fails the request, or 1000 ms pass first. *out is then as the
 * driver left it (the library itself does not write it).
 */
QUELVIX_API int32_t QUELVIX_CALL Multi_Vender_Read(int32_t id, uint8_t* out);

/*
 * Multi_Vender_ScanOrPrint: sends the ScanOrPrint vendor request (code
 * 0x471).
 *
 *   id       a device id from Multi_Init.
 *   value8   only the low 8 bits are used.
 *   value16  only the low 16 bits are used.
 *
 * The device receives six data bytes: 00 00 00, value16 low byte first,
 * then value8. ScanOrPrint(id, 0x1FF, 0x12345) sends 00 00 00 45 23 FF.
 *
 * Returns 0 when the driver accepted the request within 1000 ms.
 * Returns -1 when no listed device has this id, the device does not open,
 * the driver fails the request, or 1000 ms pass first. Never retried.
 */
QUELVIX_API int32_t QUELVIX_CALL Multi_Vender_ScanOrPrint(int32_t id, uint32_t value8,
                                                          uint32_t value16);

/*
 * Multi_WriteData: writes bulk data to a pipe of a device.
 *
 *   id         a device id from Multi_Init.
 *   pipe       the pipe number, as for Multi_ReadData.
 *   buffer     in: the bytes to write.
 *   length     the number of bytes to write; 0 issues a zero-length write.
 *   timeoutMs  how long to wait for the write, in milliseconds; 0xFFFFFFFF
 *              (INFINITE) waits without limit.
 *
 * One write, on a pipe handle opened for this call and closed before return.
 *
 * Returns the number of bytes the driver reports written, 0 to length (and
 * never above 2147483647).
 * Returns -1 when no listed device has this id, the pipe does not open, the
 * driver fails the write, or the write has not completed within timeoutMs;
 * the pipe is then reset before the function returns, and how much of the
 * data reached the device is unknown.
 */
QUELVIX_API int32_t QUELVIX_CALL Multi_WriteData(int32_t id, int32_t pipe, const void* buffer,
                                                 uint32_t length, uint32_t timeoutMs);

/*
 * The type of a pointer to each function, for an application that loads
 * Quelvix.dll at run time rather than linking its import library:
 *
 *   HMODULE dll = LoadLibraryA("Quelvix.dll");
 *   PFN_Multi_Init init = (PFN_Multi_Init)GetProcAddress(dll, "Multi_Init");
 *
 * The calling convention is part of each type; a pointer of another type
 * would call the function wrongly. docs/api.md has a whole example.
 */
typedef int32_t(QUELVIX_CALL* PFN_Multi_CloseDev)(int32_t id);
typedef int32_t(QUELVIX_CALL* PFN_Multi_Init)(int32_t* ids, int32_t* count);
typedef int32_t(QUELVIX_CALL* PFN_Multi_OpenDev)(int32_t id);
typedef int32_t(QUELVIX_CALL* PFN_Multi_ReadData)(int32_t id, int32_t pipe, void* buffer, uint32_t length,
                                                  uint32_t timeoutMs);
typedef int32_t(QUELVIX_CALL* PFN_Multi_SetGuid)(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
typedef int32_t(QUELVIX_CALL* PFN_Multi_Vender_E2prom)(int32_t id, uint32_t value8, uint32_t param8,
                                                       uint32_t value16);
typedef int32_t(QUELVIX_CALL* PFN_Multi_Vender_FlushBuffer)(int32_t id, int32_t pipe);
typedef int32_t(QUELVIX_CALL* PFN_Multi_Vender_Read)(int32_t id, uint8_t* out);
typedef int32_t(QUELVIX_CALL* PFN_Multi_Vender_ScanOrPrint)(int32_t id, uint32_t value8, uint32_t value16);
typedef int32_t(QUELVIX_CALL* PFN_Multi_WriteData)(int32_t id, int32_t pipe, const void* buffer,
                                                   uint32_t length, uint32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* QUELVIX_H */
