/*
 * quelvix_kit.h: simulated devices for an application's own tests, as a
 * plain C interface that any language can call.
 *
 * The kit is the simulator of the Win32 calls and of the device driver that
 * Quelvix's own tests run on. A test plugs devices (interface paths), says
 * how their opens, pipes and control codes behave, calls the ten functions
 * of quelvix.h as the application does, and then reads what the library did:
 * the calls it made (the trace), the vendor blocks the driver received, the
 * handles, events and memory still in use (the leftovers).
 *
 * Where it lives
 *   Linux    libquelvix.so holds the library (the ten functions) on the
 *            simulator and this interface: simulated devices only.
 *   Windows  QuelvixTestkit.dll holds this interface and the simulator;
 *            qvkit_attach puts it behind a loaded Quelvix.dll (the shipped
 *            one, unchanged) until qvkit_detach.
 *
 * Devices behave like a simple loopback unit unless a test scripts them:
 * every pipe is a byte queue (a write appends, a read takes up to its length
 * and stays pending while the queue is empty); the Read vendor request
 * answers the device's read byte (qvkit_set_read_answer, default 0x5A); the
 * buffer-count request answers the bytes waiting in the pipe it names; a
 * pipe reset empties the pipe.
 *
 * Results
 *   Every function but qvkit_abi_version and qvkit_last_error returns a
 *   qvkit status: QVKIT_OK (0) or one of the negative QVKIT_E_* codes below.
 *   qvkit_last_error then gives the reason in words. No function of the kit
 *   ever aborts the process on bad input.
 *
 * Lists ("ask with size 0 to learn the size")
 *   The trace, the vendor blocks, the pipe data and the texts are copied
 *   into the caller's memory: call with capacity 0 (the pointer may then be
 *   null) to learn in *count how many there are, then again with room for
 *   them. Whenever the room is too small, nothing is written, *count gives
 *   what is needed and the result is QVKIT_E_TOO_SMALL; capacity 0 is only
 *   a question and gives QVKIT_OK. Lists can grow between the two calls
 *   (requests end on the simulator's own thread): ask again on
 *   QVKIT_E_TOO_SMALL.
 *
 * Paths and pipes
 *   A path is a NUL-terminated byte string, kept byte for byte. A function
 *   that names a device fails with QVKIT_E_UNKNOWN_PATH when that path was
 *   never plugged since the last qvkit_reset (unplugged paths stay known:
 *   a test may still read what was written to them). Pipes are numbered
 *   as Multi_ReadData and Multi_WriteData take them: every int32_t, pipe 2
 *   being the device's PIPE02.
 *
 * Threads
 *   Every function may be called from any thread, also while calls of the
 *   library run on others. The kit's state is one per process.
 *
 * Binary interface
 *   Plain C. 32-bit x86 Windows: stdcall, exported under the plain names
 *   (what GetProcAddress, ctypes.WinDLL and P/Invoke look for). Elsewhere
 *   the platform's C calling convention. Every struct is laid out without
 *   hidden padding on either word size. The layout and the meaning of
 *   every function stay as long as QVKIT_ABI_VERSION does.
 */
#ifndef QUELVIX_KIT_H
#define QUELVIX_KIT_H

#include <stdint.h>

/* The version of this interface: qvkit_abi_version gives the one the library
 * was built with. It changes when a function or struct changes. */
#define QVKIT_ABI_VERSION 1

#if defined(_WIN32)
#define QVKIT_CALL __stdcall
#else
#define QVKIT_CALL
#endif

#ifndef QVKIT_API
#if defined(_WIN32)
#define QVKIT_API __declspec(dllimport)
#else
#define QVKIT_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results --------------------------------------------------------- */

#define QVKIT_OK 0
#define QVKIT_E_ARGUMENT (-1)     /* a null pointer, a value out of range, an unknown kind */
#define QVKIT_E_UNKNOWN_PATH (-2) /* no device was plugged at that path since the last reset */
#define QVKIT_E_TOO_SMALL (-3)    /* the caller's room is too small; *count says what is needed */
#define QVKIT_E_STATE (-4)        /* not now: attach while attached, or to what is no Quelvix.dll */
#define QVKIT_E_MEMORY (-5)       /* the kit could not allocate what the call needs */
#define QVKIT_E_FILE (-6)         /* a file cannot be created, read, or written whole */
#define QVKIT_E_RECORDING (-7)    /* a recording is malformed: the message says "FILE:LINE: what is wrong" */

/* The ABI version the library was built with (QVKIT_ABI_VERSION of its
 * header). A program checks it once after loading the library. */
QVKIT_API uint32_t QVKIT_CALL qvkit_abi_version(void);

/* The reason the last call of the kit on this thread failed, in English, as
 * a NUL-terminated string owned by the kit; "" after a call that succeeded.
 * Valid until the next call of the kit on this thread. Never null. */
QVKIT_API const char* QVKIT_CALL qvkit_last_error(void);

/* ---- Life cycle ------------------------------------------------------ */

/* Forgets every device, script, fault, trace entry, vendor block, violation
 * and count. Requests still in flight are ended as cancelled first. Call it
 * at the start of every test. The library's own device table is not the
 * kit's: a fresh one needs a freshly loaded library. */
QVKIT_API int32_t QVKIT_CALL qvkit_reset(void);

/* ---- Devices --------------------------------------------------------- */

/* A device interface class, laid out as the Win32 GUID (the 16 bytes of
 * Python's uuid.UUID.bytes_le, .NET's Guid.ToByteArray()). */
typedef struct qvkit_guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} qvkit_guid;

/* Adds an interface of class `cls` (null: the library's default class
 * {77F49320-16EF-11D2-AD51-006097B514DD}) with this path behind the ones
 * already listed, in the order Multi_Init finds them. Plugging a path twice
 * lists it twice; both name the same device. An unplugged path plugged
 * again is the same device, present again. */
QVKIT_API int32_t QVKIT_CALL qvkit_plug(const char* path, const qvkit_guid* cls);

/* Removes every interface with this path, as a cable pulled out does: every
 * request in flight on the device ends at once with
 * ERROR_DEVICE_NOT_CONNECTED (1167), as the driver ends them at a surprise
 * removal, so a call of the library waiting on one returns promptly; later
 * requests on handles already open fail with it at once, later opens with
 * ERROR_FILE_NOT_FOUND. Plugging the path again brings the device back. */
QVKIT_API int32_t QVKIT_CALL qvkit_unplug(const char* path);
/* The same, with another Win32 `error` (not 0) for the requests, as some
 * drivers give (e.g. 995 ERROR_OPERATION_ABORTED, 31 ERROR_GEN_FAILURE), or
 * as a device served over a real named pipe gives when its server
 * disconnects (233 ERROR_PIPE_NOT_CONNECTED) or closes its end (109
 * ERROR_BROKEN_PIPE). */
QVKIT_API int32_t QVKIT_CALL qvkit_unplug_with_error(const char* path, uint32_t error);

/* Makes opens of the device (and of its pipes) fail with the Win32 `error`,
 * e.g. 32 ERROR_SHARING_VIOLATION or 5 ERROR_ACCESS_DENIED: the next `times`
 * opens, or every open until cleared when `times` is -1. `error` 0 clears.
 * `times` below -1 is QVKIT_E_ARGUMENT. */
QVKIT_API int32_t QVKIT_CALL qvkit_refuse_opens(const char* path, uint32_t error, int32_t times);

/* The byte the device answers the Read vendor request with (0 to 255). */
QVKIT_API int32_t QVKIT_CALL qvkit_set_read_answer(const char* path, uint32_t value);

/* Appends `size` bytes to what the device sends on `pipe`: they wait there
 * for reads (a read already waiting gets them at once). `data` may be null
 * when size is 0. */
QVKIT_API int32_t QVKIT_CALL qvkit_put_pipe_data(const char* path, int32_t pipe, const void* data,
                                                 uint32_t size);

/* Copies the bytes waiting in the device's `pipe` (what the library wrote
 * there, and what qvkit_put_pipe_data put there that no read took) into
 * `buffer`, which has room for `capacity` bytes; *count receives how many
 * there are. The bytes stay in the pipe. */
QVKIT_API int32_t QVKIT_CALL qvkit_pipe_data(const char* path, int32_t pipe, void* buffer, uint32_t capacity,
                                             uint32_t* count);

/* ---- Request outcomes ------------------------------------------------ */

/* How one overlapped request of the library ends. */
#define QVKIT_COMPLETES 0     /* at once, with `count` and `data` */
#define QVKIT_FAILS 1         /* at once, with `error` (not 0) */
#define QVKIT_ON_WAIT 2       /* pending; ends with `error`, `count`, `data` when its issuer waits */
#define QVKIT_AFTER 3         /* pending; ends with `error`, `count`, `data` `delay_ms` later */
#define QVKIT_UNTIL_CANCEL 4  /* pending until cancelled; ends with ERROR_OPERATION_ABORTED */
#define QVKIT_PAST_CANCEL 5   /* pending; ends `delay_ms` after the cancel returned, `data` written late */
#define QVKIT_SIGNALS_EARLY 6 /* as PAST_CANCEL, but its event is signalled at issue (a stray SetEvent) */
#define QVKIT_LOSES_EVENT 7   /* as PAST_CANCEL, but its event is closed at issue (a stray CloseHandle) */
#define QVKIT_SIGNALS_AT_CANCEL 8 /* as PAST_CANCEL, but its event is signalled at the cancel (a stray SetEvent) */

/* One scripted outcome. Fields a kind does not name are ignored. */
typedef struct qvkit_outcome {
    int32_t kind;        /* QVKIT_COMPLETES ... QVKIT_SIGNALS_AT_CANCEL */
    uint32_t error;      /* the Win32 error it ends with; 0 succeeds */
    int64_t count;       /* the bytes reported, 0 to 4294967295; -1 lets the device decide */
    uint32_t delay_ms;   /* for AFTER and the kinds that end after a cancel */
    uint32_t data_size;  /* bytes at `data`; 0 lets the device decide what a read brings */
    const uint8_t* data; /* what a read or the Read vendor request places in the caller's buffer */
} qvkit_outcome;

/* Queues an outcome for the next read or write on the device's `pipe`, in
 * order, one each; the data is copied. Unscripted requests behave as the
 * device does. */
QVKIT_API int32_t QVKIT_CALL qvkit_script_pipe(const char* path, int32_t pipe, const qvkit_outcome* outcome);

/* The driver's control codes, for qvkit_script_control. */
#define QVKIT_IOCTL_PIPE_RESET 0x00220008u /* pipe reset */
#define QVKIT_IOCTL_VENDOR_IN 0x8000200Cu  /* vendor request in: Read, buffer count */
#define QVKIT_IOCTL_VENDOR_OUT 0x80002010u /* vendor request out: ScanOrPrint, E2prom */

/* The same for the next control request with `code` (one of the
 * QVKIT_IOCTL_* codes) on any handle of the device. */
QVKIT_API int32_t QVKIT_CALL qvkit_script_control(const char* path, uint32_t code, const qvkit_outcome* outcome);

/* ---- Faults ---------------------------------------------------------- */

/* Counts the platform calls the library makes from now on, and makes the
 * `nth` of them (1-based) fail the way that call can fail. 0 disarms; a
 * negative `nth` is QVKIT_E_ARGUMENT. Closing a handle, cancelling, reading
 * a request's result (GetOverlappedResult) and sleeping are counted but
 * never failed. */
QVKIT_API int32_t QVKIT_CALL qvkit_fail_nth_call(int32_t nth);
/* The platform calls counted since the last qvkit_fail_nth_call or reset. */
QVKIT_API int32_t QVKIT_CALL qvkit_call_count(uint32_t* count);
/* *happened: 1 when the armed failure has happened, else 0. */
QVKIT_API int32_t QVKIT_CALL qvkit_injected_failure_happened(int32_t* happened);

/* Faults of the device listing, each a Win32 error; 0 clears. */
QVKIT_API int32_t QVKIT_CALL qvkit_fail_class_devs(uint32_t error);                 /* the listing itself */
QVKIT_API int32_t QVKIT_CALL qvkit_fail_enum_at(uint32_t index, uint32_t error);    /* one member */
QVKIT_API int32_t QVKIT_CALL qvkit_fail_enum_from(uint32_t index, uint32_t error);  /* every member from index on */
QVKIT_API int32_t QVKIT_CALL qvkit_fail_detail_at(uint32_t index, uint32_t error);  /* a member's path */

/* ---- Inspection ------------------------------------------------------ */

#define QVKIT_NAME_SIZE 320

/* One platform call the library made. */
typedef struct qvkit_trace_entry {
    char function[40];           /* e.g. "CreateFileA", NUL-terminated */
    char name[QVKIT_NAME_SIZE];  /* CreateFileA: the name opened, NUL-terminated; cut to fit */
    uint32_t name_length;        /* the full length of that name (more than fits: it was cut) */
    uint32_t flags;              /* CreateFileA: the flags; SetupDiGetClassDevsA: the DIGCF flags */
    uint32_t code;               /* DeviceIoControl: the control code */
    uint32_t index;              /* SetupDiEnumDeviceInterfaces: the member index */
    uint32_t size;               /* ReadFile/WriteFile length, detail buffer size, wait time-out */
    int32_t wait;                /* GetOverlappedResult: its bWait */
    uint64_t handle;             /* the handle the call was made on, or the one it gave */
} qvkit_trace_entry;

/* The calls since the last reset or qvkit_clear_trace, oldest first. */
QVKIT_API int32_t QVKIT_CALL qvkit_trace(qvkit_trace_entry* entries, uint32_t capacity, uint32_t* count);
/* The same as text, one line a call ("CreateFileA <name> 0x40000000",
 * "DeviceIoControl 0x8000200C", "ReadFile 64", ...), each ended by '\n', then
 * a NUL; *count is the size in bytes, the NUL included. */
QVKIT_API int32_t QVKIT_CALL qvkit_trace_text(char* text, uint32_t capacity, uint32_t* count);
QVKIT_API int32_t QVKIT_CALL qvkit_clear_trace(void);

/* A vendor block as the driver received it. */
typedef struct qvkit_vendor_block {
    uint32_t code;              /* 0x8000200C vendor request in, 0x80002010 out */
    uint32_t param, length, buffer, request;  /* the block's four fields */
    uint32_t input_size, output_size;         /* the sizes the request was made with */
    int32_t buffer_is_output;   /* request in: 1 when `buffer` names the output buffer */
    uint32_t payload_size;      /* request out: the data bytes read through `buffer` */
    uint8_t payload[64];
} qvkit_vendor_block;

/* The vendor blocks received since the last reset, oldest first. */
QVKIT_API int32_t QVKIT_CALL qvkit_vendor_blocks(qvkit_vendor_block* blocks, uint32_t capacity, uint32_t* count);

/* What is open or in use now. */
typedef struct qvkit_counts {
    int32_t open_files;   /* file and device handles */
    int32_t open_events;
    int32_t open_sets;    /* device information sets */
    int32_t in_flight;    /* overlapped requests not yet ended */
    int64_t allocations;  /* allocations that succeeded */
    int64_t releases;
    int64_t live_bytes;
} qvkit_counts;

QVKIT_API int32_t QVKIT_CALL qvkit_counts_now(qvkit_counts* counts);

/* What a test should find empty once the code under test has returned:
 * one line for each kind of handle, set or request still open or in flight,
 * for memory not released, and each violation, as text like
 * qvkit_trace_text ("" when nothing is left: *count 1). */
QVKIT_API int32_t QVKIT_CALL qvkit_leftovers(char* text, uint32_t capacity, uint32_t* count);
/* Only the violations: misuse the simulator saw (a handle closed while a
 * request used it, an OVERLAPPED record reused in flight, ...). */
QVKIT_API int32_t QVKIT_CALL qvkit_violations(char* text, uint32_t capacity, uint32_t* count);

/* ---- Recording and replay ------------------------------------------- */

/* A recording (docs/recording.md) is one text file of JSON Lines: a header,
 * then one line for each request the library made as the station engineer
 * sees it: each listing of the interface class, each open, each transfer
 * with its bytes and how it ended, each vendor request, each pipe reset. */

/* Starts recording every request the library makes into a new file at
 * `path` (one that is there is replaced). The calls go on to what they went
 * to before, unchanged: on Windows the real system (or the kit, when it is
 * attached first), on Linux the simulated devices. `module`: on Windows the
 * HMODULE of the loaded Quelvix.dll, whose import table is rewritten until
 * qvkit_record_stop; on Linux ignored (null), the library being in
 * libquelvix.so. Start while no call of the library runs. Each request is
 * written when it ends, so what ended is in the file before the stop.
 * QVKIT_E_STATE when a recording runs already or `module` is no
 * Quelvix.dll; QVKIT_E_FILE when the file cannot be created. A start that
 * fails changes nothing: a file at `path` keeps its bytes. */
QVKIT_API int32_t QVKIT_CALL qvkit_record_start(void* module, const char* path);

/* What a start does with a file that is at `path` already: */
#define QVKIT_RECORD_REPLACE 0 /* replaces it (qvkit_record_start) */
#define QVKIT_RECORD_NEW 1     /* refuses it with QVKIT_E_FILE: a recording never overwrites one */
#define QVKIT_RECORD_APPEND 2  /* adds this run at its end (no file: as NEW) */
/* Starts recording as qvkit_record_start does, in `mode`. APPEND loads the
 * file first: its devices keep their numbers, new paths get the next ones,
 * and the new events' times count on from the old run's latest time; a
 * file that does not load, or that a process of another arch or system
 * recorded, is QVKIT_E_RECORDING ("FILE:LINE: what is wrong"), one that
 * cannot be read QVKIT_E_FILE. `redaction`: null, or rules of the
 * recording tools' --redact ("serials", "vendor", "pipe:N", separated by
 * commas), applied to each event before it is written, so that nothing
 * they take reaches the file; malformed rules are QVKIT_E_ARGUMENT. A mode
 * out of range is QVKIT_E_ARGUMENT. On any failure nothing is changed: no
 * file is created, and none is removed, truncated or written. */
QVKIT_API int32_t QVKIT_CALL qvkit_record_start_with(void* module, const char* path, int32_t mode,
                                                     const char* redaction);

/* Stops the recording: the library's calls go where they went before it
 * started, the rest of the recording is written and the file closed.
 * Requests still under way (on other threads) are written as unfinished,
 * after everything that ended. A file that could not be written whole (a
 * full disk, a removed drive) never failed or slowed a call of the
 * library: the recording stopped at the first failed write, or when more
 * than 128 MiB waited for the file, and this gives QVKIT_E_FILE with the
 * reason. QVKIT_E_STATE when no recording runs, or another thread's stop
 * of it is under way. */
QVKIT_API int32_t QVKIT_CALL qvkit_record_stop(void);

#define QVKIT_REPLAY_STRICT 0 /* every comparison below: what is sent, and what reads ask for */
#define QVKIT_REPLAY_LOOSE 1  /* reads and answers fed; nothing the application asks is checked */
/* Or a replay that makes only the comparisons a test names, any nonzero
 * set of these (a mode of only QVKIT_MATCH_* bits): */
#define QVKIT_MATCH_WRITE_BYTES 0x10   /* the bytes of each write */
#define QVKIT_MATCH_WRITE_LENGTH 0x20  /* the length of each write */
#define QVKIT_MATCH_VENDOR_FIELDS 0x40 /* a vendor block's direction, request, parameter, length and out data */
#define QVKIT_MATCH_READ_LENGTH 0x80   /* the length each read asks for */

/* Loads the recording at `path` and, after a reset, becomes its devices:
 * the library's listings list the recorded paths, opens fail where they
 * failed, reads get the recorded bytes, counts and endings (a recorded
 * time-out times out, and so does a request the recording stopped while it
 * was under way), vendor requests the recorded answers. `mode` names the
 * comparisons of what comes with what was recorded, per device and pipe in
 * order: QVKIT_REPLAY_STRICT all four, QVKIT_REPLAY_LOOSE none, or any
 * nonzero set of QVKIT_MATCH_* bits those. The first difference is a
 * violation that qvkit_leftovers reports with the recording's line, what
 * was recorded and what came. With any comparison, a write, read or vendor
 * request the recording does not have is a difference too (naming the
 * recorded line it came after), and a recorded write or vendor request
 * that never came is in qvkit_leftovers; loose reports nothing.
 * `time_factor` scales the recorded times (how long each request was under
 * way, and the library's time-outs of the requests that timed out): 1
 * keeps them, 0 (the usual for tests) ends each request as soon as the
 * library waits for it. QVKIT_E_ARGUMENT for any other mode or a negative
 * factor; QVKIT_E_FILE when the file cannot be read, QVKIT_E_RECORDING
 * when it is malformed ("FILE:LINE: what is wrong"); nothing of it is
 * applied then and the kit's state is as it was. On Windows attach the
 * kit first. */
QVKIT_API int32_t QVKIT_CALL qvkit_replay(const char* path, int32_t mode, double time_factor);

/* Reads and checks the recording at `path` as qvkit_replay does, changing
 * nothing: QVKIT_OK, or the same failures. */
QVKIT_API int32_t QVKIT_CALL qvkit_check_recording(const char* path);

/* What the replay found so far, as text like qvkit_leftovers: its first
 * difference, or else the first recorded write or vendor request that never
 * came; "" (*count 1) when none, or when no replay with comparisons runs.
 * These lines are in qvkit_leftovers too; this tells them from the rest. */
QVKIT_API int32_t QVKIT_CALL qvkit_replay_differences(char* text, uint32_t capacity, uint32_t* count);

/* ---- A process under `quelvix run` ------------------------------------ */

/* Joins the `quelvix run` that the settings name, for the library `module`
 * (the loaded Quelvix.dll on Windows; ignored on Linux) and a process named
 * `name` (its executable's base name, without ".exe", lower-cased). The
 * library makes this call itself, at its first call, when its environment
 * named a run (docs/recording.md, "Whole programs: quelvix run"); an
 * application never needs to. `settings` holds the run's variables as the
 * environment gave them, a "NAME=VALUE" line each: QUELVIX_RUN_DIR (needed),
 * QUELVIX_RUN_MODE, QUELVIX_RUN_DEVICES, QUELVIX_RUN_RECORD,
 * QUELVIX_RUN_MATCH, QUELVIX_RUN_TIME_FACTOR, QUELVIX_RUN_UP_TO_CUT.
 * QVKIT_OK when the library's calls go on (a recording that cannot start
 * says why in the run folder and never fails a call); QVKIT_E_STATE when
 * they must fail: a replay or simulation that cannot start, or no mode,
 * with the reason in the run folder's NNNN-NAME.error and on standard
 * error; QVKIT_E_ARGUMENT for a null or empty name, null settings, or a
 * line that sets no variable of a run. */
QVKIT_API int32_t QVKIT_CALL qvkit_run_join(void* module, const char* name, const char* settings);

/* ---- Windows: behind a loaded Quelvix.dll ---------------------------- */

#if defined(_WIN32)

#define QVKIT_SCOPE_EVERYTHING 0    /* the Setup API, files, requests, events, waits, malloc and free */
#define QVKIT_SCOPE_SETUPAPI_ONLY 1 /* only the listing: the DLL opens the listed paths for real */

/* Puts the simulator behind `library`, the HMODULE of a loaded Quelvix.dll
 * (LoadLibrary's result, ctypes' _handle, NativeLibrary.Load's IntPtr), by
 * rewriting the DLL's import table in memory. QVKIT_E_STATE, with a message
 * that says which, when a library is attached already, when a recording
 * runs (attach first, then record; stop the recording first), when
 * `library` is not the base of a loaded module, when the module's headers
 * or import table point outside its image, or when it does not import what
 * the scope needs; nothing is then read outside the module or changed. The
 * kit's state is kept: call qvkit_reset for a clean start. Attach while no
 * call of the library runs. */
QVKIT_API int32_t QVKIT_CALL qvkit_attach(void* library, int32_t scope);
/* Puts the system's functions back; nothing happens when nothing is
 * attached. Call it before FreeLibrary, while no call of the library runs. */
QVKIT_API int32_t QVKIT_CALL qvkit_detach(void);
/* *library: the library attached now, or null. */
QVKIT_API int32_t QVKIT_CALL qvkit_attached(void** library);

#endif

#ifdef __cplusplus
}
#endif

#endif /* QUELVIX_KIT_H */
