// The simulator: a model of the Win32 subset the library calls and of the
// device driver behind it, for tests and examples.
//
// A test plugs devices (interface paths in member order), scripts how their
// opens, pipes and control codes behave, runs library calls, and then reads
// the call trace, the vendor blocks the driver received and the counts of
// open handles, events and allocations. All functions are thread-safe.
//
// On Linux the simulator goes on in a child of fork() (Python's
// multiprocessing makes one): the child has a copy of its state and, when a
// completion is due there, a driver thread of its own. Fork while no call
// of the library runs on another thread: that thread is not in the child,
// and its request would stay in flight there.
//
// A call that names a device by a path no Plug gave since the last Reset
// changes nothing and is recorded as a violation (Violations, Leftovers):
// the data or script would go where the library never looks. A path that
// holds a NUL byte names no device either, since the system's calls take C
// strings: every call here refuses it the same way, Plug included, and
// Known gives false for it. Pipes are
// numbered as the library takes them (Multi_ReadData's `pipe`): every
// int32_t, pipe 2 being the device's PIPE02.
//
// Devices behave like a simple loopback unit unless a test scripts them:
//   - every pipe is a byte queue; a write appends to the queue of its pipe,
//     a read takes up to its length from it and stays pending while the
//     queue is empty (until data arrives or the read is cancelled);
//   - IOCTL_VENDOR_OUT succeeds at once; IOCTL_VENDOR_IN answers VREQ_READ
//     with the device's read byte and VREQ_BUFFER_COUNT with the number of
//     bytes waiting in the pipe its `param` names (at most 65535);
//   - IOCTL_PIPE_RESET empties the pipe's queue and succeeds at once.
//
// Whatever a script says, the checks the system makes come first:
//   - a transfer or control request whose buffer of nonzero size is null or
//     lies in the first 64 KiB (never mapped on Windows) fails at once with
//     ERROR_NOACCESS, before it reaches the device;
//   - a read needs a handle opened with GENERIC_READ, a write one opened with
//     GENERIC_WRITE (else ERROR_ACCESS_DENIED); control codes need neither;
//   - an open whose access the share mode of a handle already open on the
//     same name does not allow, or whose share mode does not allow the access
//     of such a handle, fails with ERROR_SHARING_VIOLATION;
//   - a transfer issued with a nonzero offset in its OVERLAPPED record is
//     carried out (pipes have no position) but recorded as a violation:
//     every request of the library is issued at offset 0.
//
// The waiting calls end for the reasons the system's do:
//   - WaitForSingleObject on an event (or on a file handle): once it is
//     signalled, or when the time-out has passed. A handle that is not open
//     when the wait begins fails it at once (WAIT_FAILED with
//     ERROR_INVALID_HANDLE); closing the handle during the wait does not end
//     it. A wait that ends on an auto-reset event consumes its signal.
//   - GetOverlappedResult(..., TRUE): while the record says the request is
//     pending, it waits without limit on the record's event (on the file
//     handle when the record has no event), then reads the record. A record
//     still pending then, because someone else set the event, is reported as
//     TRUE with the count the record holds. An event that is no longer open
//     fails the call at once (ERROR_INVALID_HANDLE).
//   - GetOverlappedResult(..., FALSE) does not wait: ERROR_IO_INCOMPLETE
//     while the record is pending, else the request's own result.
//   - Issuing a request clears its event and its file handle's signal; the
//     request's end writes the record, then sets both, even when the event's
//     handle was closed meanwhile. ReadFile and WriteFile set the count to 0
//     first, so a request that pends leaves it 0.
//   - The record's Internal holds an NTSTATUS, as the system writes it:
//     STATUS_PENDING, 0, STATUS_CANCELLED for a cancelled request, the
//     system's status for a request's error (an error without one of its
//     own in the simulator's table as 0xC007xxxx, NTSTATUS_FROM_WIN32).
//     GetOverlappedResult reads any record, whichever handle it is given,
//     and maps the NTSTATUS in it to its Win32 error as the system does.
//   - As the system does, a file or event handle names its object whatever
//     its two low bits (applications may use them as tags).
//   - Sleep sleeps for the time given.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "quelvix_platform.h"

namespace qvsim {

// The default interface class of the library.
GUID DefaultClass();

// The device driver's codes as the simulated driver knows them: the
// control codes, and the request codes of the vendor blocks. They are
// named here on the simulator's own side, apart from the library's, so
// that the simulator checks the library against the driver's contract.
constexpr DWORD IOCTL_PIPE_RESET = 0x00220008;  // on a pipe handle, no data
constexpr DWORD IOCTL_VENDOR_IN = 0x8000200C;   // a vendor block in, `length` bytes out
constexpr DWORD IOCTL_VENDOR_OUT = 0x80002010;  // a vendor block in, nothing out
constexpr uint32_t VREQ_SCAN_OR_PRINT = 0x471;
constexpr uint32_t VREQ_READ = 0x472;
constexpr uint32_t VREQ_E2PROM = 0x474;
constexpr uint32_t VREQ_BUFFER_COUNT = 0x480;

// ---- Life cycle --------------------------------------------------------

// Forgets every device, script, fault, trace entry and count. Requests still
// in flight are first ended as cancelled (ERROR_OPERATION_ABORTED, their
// records written, their events set), so a thread blocked on one wakes up;
// the handles it then uses are no longer known and fail, while a block it
// allocated before the reset (a flush's drain buffer) is still released when
// it frees it, outside the fresh counts. Call it between tests, with no
// request in flight whose caller has returned: its record would be written
// where the caller's memory was.
void Reset();

// Whether a device was plugged at this path since the last Reset (an
// unplugged one stays known).
bool Known(const std::string& path);

// ---- Devices -----------------------------------------------------------

// Adds an interface of `cls` with this path behind the ones already listed
// (the Setup API's member order). The path is kept byte for byte. Plugging
// a path twice lists it twice; both members name the same device.
void Plug(const std::string& path, const GUID& cls = DefaultClass());

// Removes every member with this path, as a surprise removal does on
// Windows: every request in flight on the device ends at once with `error`
// (its record written, its event set), later requests on handles already
// open fail at once with it, and later opens fail with
// ERROR_FILE_NOT_FOUND. The handles themselves stay valid until closed.
// Plugging the path again brings the device back.
// The default is what a USB device's driver typically ends its requests
// with. A device served over a real named pipe ends them otherwise (Wine,
// pinned in tests/windows/named_pipe_test.cpp): a read pending on the
// client's end, and every later one, fails with ERROR_PIPE_NOT_CONNECTED
// (233) when the server calls DisconnectNamedPipe, and with
// ERROR_BROKEN_PIPE (109) when it closes its end. Name the error of the
// driver the application meets.
void Unplug(const std::string& path, DWORD error = ERROR_DEVICE_NOT_CONNECTED);

// Makes opens of the path (and of every name under it) fail with `error`,
// e.g. ERROR_SHARING_VIOLATION or ERROR_ACCESS_DENIED. `times` limits it to
// the next so many opens; -1 refuses until RefuseOpens(path, 0).
void RefuseOpens(const std::string& path, DWORD error, int times = -1);

// The byte a device answers VREQ_READ with (default 0x5A).
void SetReadAnswer(const std::string& path, uint8_t value);

// Bytes the device sends on a pipe: they wait in its queue for reads.
void PutPipeData(const std::string& path, int32_t pipe, const std::vector<uint8_t>& bytes);

// Bytes waiting in a device pipe's queue (what writes put there).
std::vector<uint8_t> PipeData(const std::string& path, int32_t pipe);

// ---- Setup API faults --------------------------------------------------

// SetupDiGetClassDevsA gives INVALID_HANDLE_VALUE with `error` until cleared (0).
void FailClassDevs(DWORD error);
// SetupDiEnumDeviceInterfaces at this member index fails with `error` (0 clears).
void FailEnumAt(DWORD index, DWORD error);
// Every member index from `index` on fails with `error` (never reporting the
// end); 0 clears.
void FailEnumFrom(DWORD index, DWORD error);
// The second SetupDiGetDeviceInterfaceDetailA of this member fails with `error` (0 clears).
void FailDetailAt(DWORD index, DWORD error);
// The size query of this member reports `size` instead of the true size.
void OverrideDetailSize(DWORD index, DWORD size);

// ---- Request outcomes --------------------------------------------------

// How one overlapped request ends. Without a script the device behaviour
// above applies.
struct Outcome {
    enum class Kind {
        AtOnce,         // TRUE with the count at once
        FailsAtOnce,    // FALSE with `error`
        OnWait,         // pending; completes when its issuer starts waiting
        After,          // pending; completes `delayMs` later on a driver thread
        UntilCancel,    // pending until CancelIo, then ERROR_OPERATION_ABORTED
        PastCancel,     // pending; ends `delayMs` after CancelIo has returned
        // Misbehaviour around the request, as another thread's stray call on
        // a reused handle value causes it. All three stay pending and end
        // like PastCancel, `delayMs` after CancelIo:
        SignalsEarly,     // the event is signalled at issue, before the request has ended (a stray SetEvent)
        SignalsAtCancel,  // the event is signalled at CancelIo, as by a stray SetEvent just after a time-out
        LosesEvent,       // the event is closed at issue (a stray CloseHandle), so every wait on it fails
    };
    Kind kind = Kind::AtOnce;
    DWORD error = 0;      // final error: 0 completes successfully
    int64_t count = -1;   // bytes reported; -1 lets the device decide
    uint32_t delayMs = 0;
    // Bytes the request places in its output buffer on success (reads and
    // IOCTL_VENDOR_IN); empty lets the device decide. For a late end after
    // CancelIo they are written even though the request was cancelled.
    std::vector<uint8_t> data;

    static Outcome Completes(int64_t count = -1, std::vector<uint8_t> data = {});
    static Outcome Fails(DWORD error);
    static Outcome CompletesOnWait(DWORD error = 0, int64_t count = -1, std::vector<uint8_t> data = {});
    static Outcome CompletesAfter(uint32_t delayMs, DWORD error = 0, int64_t count = -1,
                                  std::vector<uint8_t> data = {});
    static Outcome PendsUntilCancel();
    static Outcome EndsAfterCancel(uint32_t delayMs, std::vector<uint8_t> data = {});
    static Outcome SignalsEarly(uint32_t delayMs, std::vector<uint8_t> data = {});
    static Outcome SignalsAtCancel(uint32_t delayMs, std::vector<uint8_t> data = {});
    static Outcome LosesEvent(uint32_t delayMs, std::vector<uint8_t> data = {});
    // Whether the request goes on after CancelIo and ends `delayMs` later.
    bool EndsAfterItsCancel() const;
};

// Queues an outcome for the next read or write on a pipe of a device, or for
// the next control request with `code` on any handle of the device (a pipe
// reset included). Queued outcomes are used in order, one each.
void ScriptPipe(const std::string& path, int32_t pipe, const Outcome& outcome);
void ScriptControl(const std::string& path, DWORD code, const Outcome& outcome);

// ---- Fault injection ---------------------------------------------------

// Counts the platform calls the library makes (Win32 functions and the
// allocation pair, SetLastError/GetLastError aside) from now on, and makes
// the `nth` of them (1-based) fail the way that call can fail:
// INVALID_HANDLE_VALUE, FALSE with an error, a null event, WAIT_FAILED, or a
// null allocation. 0 disarms. CloseHandle, CancelIo, GetOverlappedResult and
// Sleep are counted but never failed: a failed close would only leak in the
// model, not in the library; GetOverlappedResult only reads the record (and
// waits on its event), which the system does not fail; and the other two
// cannot fail.
void FailNthCall(int nth);
// Platform calls counted since the last FailNthCall (or Reset).
int CallCount();
// Whether the armed failure has happened.
bool InjectedFailureHappened();

// ---- Inspection --------------------------------------------------------

struct TraceEntry {
    std::string function;    // e.g. "CreateFileA"
    std::string path;        // CreateFileA: the name opened
    DWORD flags = 0;         // CreateFileA: flags; SetupDiGetClassDevsA: DIGCF flags
    DWORD code = 0;          // DeviceIoControl: the control code
    DWORD index = 0;         // SetupDiEnumDeviceInterfaces: the member index
    DWORD size = 0;          // ReadFile/WriteFile length, detail buffer size, timeout
    uintptr_t handle = 0;    // the handle the call was made on, or the one it gave
    BOOL wait = FALSE;       // GetOverlappedResult's bWait
};
// The Win32 calls the library made since the last ClearTrace (or Reset), in
// order: every call of the simulated subset (the allocation pair and
// SetLastError/GetLastError are not traced).
std::vector<TraceEntry> Trace();
// The trace entries of one function, in order.
std::vector<TraceEntry> TraceOf(const std::string& function);
// The trace as lines "Function detail", for compact assertions.
std::vector<std::string> TraceLines();
// Empties the trace; nothing else changes.
void ClearTrace();

// A vendor block as the driver received it.
struct VendorBlock {
    DWORD code;              // IOCTL_VENDOR_OUT or IOCTL_VENDOR_IN
    uint32_t param, length, buffer, request;
    std::vector<uint8_t> payload;  // IOCTL_VENDOR_OUT: `length` bytes read through `buffer`
    bool bufferIsOutput;     // IOCTL_VENDOR_IN: `buffer` names the output buffer
    DWORD inputSize, outputSize;
};
// Every vendor block the driver received since the last Reset, in order,
// as it was at issue.
std::vector<VendorBlock> VendorBlocks();

struct Counts {
    int openFiles = 0;       // file and device handles
    int openEvents = 0;
    int openSets = 0;        // device information sets
    int inFlight = 0;        // overlapped requests not yet ended
    long allocations = 0;    // calls of the allocation function that succeeded
    long releases = 0;
    long liveBytes = 0;
};
// What is open and in use now, and the allocations since the last Reset.
Counts GetCounts();

// Misuse the model saw, one line each: an event or a file handle closed while
// a request still used it, an OVERLAPPED record reused while in flight.
std::vector<std::string> Violations();

// What a test should find empty once the code under test has returned:
// one line for each kind of handle, set or request still open or in flight,
// for allocations not released, and for each violation.
std::vector<std::string> Leftovers();

// The most recent CreateFileA handles still open, oldest first.
std::vector<uintptr_t> OpenFileHandles();

// ---- Other device behaviours ------------------------------------------

// The devices described above are the simulator's default behaviour; a
// replay of a recording (recording/replay.h) takes their place through
// the device-behaviour seam (sim/behaviour.h) until the next Reset.

}  // namespace qvsim
