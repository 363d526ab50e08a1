// The rows of the conformance table (conformance.h).
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "tests/conformance/conformance.h"

namespace conformance {
namespace {

// NTSTATUS values as the system writes them into OVERLAPPED.Internal.
constexpr DWORD kStatusPending = 0x00000103;
constexpr DWORD kStatusCancelled = 0xC0000120;
constexpr DWORD kStatusInvalidHandle = 0xC0000008;
// A warning status (top bits 10), not an error (top bits 11) like the others here; the table still
// expects GetOverlappedResult to return FALSE for it, with error 234.
constexpr DWORD kStatusBufferOverflow = 0x80000005;
constexpr DWORD kStatusPipeBroken = 0xC000014B;
constexpr DWORD kStatusDeviceNotConnected = 0xC000009D;

// Formats as printf does. vsnprintf cuts what does not fit in the 256 bytes, so longer lines are
// put together from several strings with +.
std::string Text(const char* format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}

// A BOOL result with the error of a failure, read at once. The rows make at
// most one call per expression: the operands of + have no order.
std::string Result(BOOL ok) { return ok ? "TRUE" : Text("FALSE %lu", (unsigned long)GetLastError()); }

// Takes the result of a wait as its argument, so that on WAIT_FAILED the error is read before
// another call can replace it. Other results become their number: 0 for a signalled object, 258
// for a wait that timed out.
std::string Waited(DWORD result) {
    if (result == WAIT_FAILED) return Text("WAIT_FAILED %lu", (unsigned long)GetLastError());
    return Text("%lu", (unsigned long)result);
}

// The status part of the record: the system writes a 32-bit NTSTATUS.
DWORD StatusOf(const OVERLAPPED& record) { return (DWORD)record.Internal; }

// One overlapped request on a fresh pipe handle, with its own manual-reset
// event, and what its issue gave.
struct Request {
    const Target& target;
    // Declared before `file` because members are initialised in this order; the destructor closes
    // the handles through it.
    const quelvix::Win32Table& w;
    HANDLE file;
    // The system writes into this record and into `buffer` when a pending request ends, so a
    // Request must stay where it is, uncopied, until then.
    OVERLAPPED record;
    // Zeroed at the start and longer than the 8 bytes the rows ask for, so what a read leaves here
    // is a terminated string: three bytes received print as "abc".
    char buffer[16];
    DWORD count = 77;  // not a count any call here gives
    // The text of the issuing call's result, kept because later calls on the same request replace
    // the last error.
    std::string issued;
    bool underWay = false;  // pending, and not yet ended by the row

    // Opens the pipe and makes the event, but issues nothing, so that a row can send bytes before
    // its read. `eventSignalled` lets a row start from a set event and see whether issuing a
    // request resets it.
    explicit Request(const Target& t, BOOL eventSignalled = FALSE) : target(t), w(*t.calls), file(t.openPipe()) {
        memset(&record, 0, sizeof record);
        memset(buffer, 0, sizeof buffer);
        // The event is manual-reset, so looking at it with EventNow does not reset it.
        record.hEvent = w.CreateEventA(nullptr, TRUE, eventSignalled, nullptr);
    }
    // Passes &count although the request is overlapped: what the call writes there at issue is one
    // of the things the rows observe. `length` must not exceed the 16 bytes of the buffer.
    void Read(DWORD length) { Issued(w.ReadFile(file, buffer, length, &count, &record)); }
    void Write(const void* bytes, DWORD length) { Issued(w.WriteFile(file, bytes, length, &count, &record)); }
    // Receives the BOOL of the issuing call, which has just returned, so Result still finds that
    // call's error.
    void Issued(BOOL ok) {
        issued = Result(ok);
        // 997 is ERROR_IO_PENDING, the one failure that leaves a request in flight. After TRUE or
        // another error there is nothing to cancel.
        underWay = issued == "FALSE 997";
    }
    // The row has waited for the request's end itself.
    void Ended() { underWay = false; }
    // A timeout of 0 makes this a look at the event rather than a wait: "0" when it is set, "258"
    // when it is not.
    DWORD EventNow() { return w.WaitForSingleObject(record.hEvent, 0); }
    // Runs after the row has built its text. A request still pending is cancelled first and then
    // waited for, because the system may write to the record and the buffer until the request has
    // ended.
    ~Request() {
        if (underWay) {
            w.CancelIo(file);
            DWORD ignored = 0;
            // CancelIo returns without waiting for the end; the TRUE here does wait, on the
            // record's event, which is why the event is closed later.
            w.GetOverlappedResult(file, &record, &ignored, TRUE);
        }
        w.CloseHandle(file);
        w.CloseHandle(record.hEvent);
        // Comes last because the target lets go of the device's end once the row's own handle is
        // closed.
        target.closePipe();
    }
};

// ---- ReadFile, WriteFile, CancelIo, GetOverlappedResult on a pipe ---------

std::string ReadOnAnEmptyPipe(const Target& t) {
    Request r(t);
    // Nothing has been sent on this pipe, so the read has to pend, and the record is looked at
    // while it is still in flight; the destructor then cancels it.
    r.Read(8);
    return r.issued + Text(" Internal=%#lx", (unsigned long)StatusOf(r.record));
}

std::string CountOfAPendingRead(const Target& t) {
    Request r(t);
    r.Read(8);
    // The count started at 77, so a 0 here was written by the call and is not a leftover.
    return r.issued + Text(" count=%lu", (unsigned long)r.count);
}

std::string ReadClearsItsEvent(const Target& t) {
    // The event starts signalled; 258 after the read shows that issuing it reset the event, since
    // no byte has arrived to set it again.
    Request r(t, TRUE);
    r.Read(8);
    return r.issued + " event=" + Waited(r.EventNow());
}

std::string NonWaitingResultOfAPendingRead(const Target& t) {
    Request r(t);
    r.Read(8);
    DWORD count = 77;
    // The FALSE asks for the state without waiting. The expected 996 comes with a count of 77,
    // which shows that the call left the variable alone. The read goes on pending, so Ended is not
    // called and the destructor ends it.
    const std::string result = Result(r.w.GetOverlappedResult(r.file, &r.record, &count, FALSE));
    return result + Text(" count=%lu", (unsigned long)count);
}

std::string ReadWithBytesWaiting(const Target& t) {
    Request r(t);
    // Sent before the read is issued, so the read finds 3 bytes waiting and completes at once
    // although it asks for 8.
    t.send("abc", 3);
    r.Read(8);
    // EventNow is the one system call in this expression; the other operands read values already
    // stored, so their order does not matter.
    return r.issued +
           Text(" count=%lu Internal=%#lx InternalHigh=%lu event=", (unsigned long)r.count,
                (unsigned long)StatusOf(r.record), (unsigned long)r.record.InternalHigh) +
           Waited(r.EventNow()) + " data=" + std::string(r.buffer);
}

std::string PendingReadEndsWithWhatArrives(const Target& t) {
    Request r(t);
    // Issued before the bytes are sent, the reverse of ReadWithBytesWaiting, so it pends and is
    // ended by their arrival.
    r.Read(8);
    t.send("abc", 3);
    DWORD count = 77;
    const std::string ended = Result(r.w.GetOverlappedResult(r.file, &r.record, &count, TRUE));
    // The wait above has seen the request's end, so the destructor has nothing to cancel or wait
    // for.
    r.Ended();
    return ended + Text(" count=%lu Internal=%#lx data=", (unsigned long)count, (unsigned long)StatusOf(r.record)) +
           std::string(r.buffer);
}

std::string ZeroLengthRead(const Target& t) {
    Request r(t);
    // The length of 0 does not make the read complete by itself: on an empty pipe it pends with
    // 997 and is left for the destructor to cancel.
    r.Read(0);
    return r.issued;
}

std::string ZeroLengthWrite(const Target& t) {
    Request r(t);
    // The pointer is valid but the length is 0, so the "x" is not sent; the expected count of 0
    // replaces the initial 77.
    r.Write("x", 0);
    return r.issued + Text(" count=%lu", (unsigned long)r.count);
}

std::string CountOfAPendingWrite(const Target& t) {
    Request r(t);
    // Asked after the Request has opened its pipe, because the size belongs to the pipe last
    // opened.
    const DWORD size = t.heldWriteSize();
    std::vector<char> bytes(size, 'w');
    r.Write(bytes.data(), size);
    return r.issued + Text(" count=%lu", (unsigned long)r.count);
}

std::string CancelledRead(const Target& t) {
    Request r(t);
    r.Read(8);
    // CancelIo reaches the requests that the calling thread issued on the handle, so the read and
    // the cancel have to be made on the same thread.
    const std::string cancel = Result(r.w.CancelIo(r.file));
    DWORD count = 77;
    // A TRUE from CancelIo says that the cancel was accepted; how the read ended is learnt here,
    // by waiting: FALSE 995 with the count set from 77 to 0.
    const std::string ended = Result(r.w.GetOverlappedResult(r.file, &r.record, &count, TRUE));
    r.Ended();
    return cancel + "; " + ended + Text(" count=%lu", (unsigned long)count);
}

std::string StatusOfACancelledRead(const Target& t) {
    Request r(t);
    r.Read(8);
    r.w.CancelIo(r.file);
    DWORD count = 0;
    // Waits for the cancelled read to finish; before that the record could still hold the pending
    // status 0x103. The result itself belongs to the row CancelledRead.
    r.w.GetOverlappedResult(r.file, &r.record, &count, TRUE);
    r.Ended();
    return Text("Internal=%#lx InternalHigh=%lu", (unsigned long)StatusOf(r.record),
                (unsigned long)r.record.InternalHigh);
}

// GetOverlappedResult only reads a record that is not pending: what it gives
// follows from the status in it.
std::string ResultOfStatus(const quelvix::Win32Table& w, HANDLE file, DWORD status) {
    OVERLAPPED record;
    memset(&record, 0, sizeof record);
    record.Internal = status;
    // A made-up count. A 5 in the line shows that the call copied it from the record, also when
    // the status is a failure; 77 shows that it left the count alone.
    record.InternalHigh = 5;
    DWORD count = 77;
    // Must not wait: with a pending status no real request would ever complete this record.
    const std::string result = Result(w.GetOverlappedResult(file, &record, &count, FALSE));
    return result + Text(" count=%lu", (unsigned long)count);
}

std::string ResultOfRealStatuses(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    HANDLE file = t.openPipe();
    std::string seen;
    const DWORD statuses[] = {
        0, kStatusInvalidHandle, kStatusCancelled, kStatusPipeBroken, kStatusDeviceNotConnected, kStatusBufferOverflow};
    for (DWORD status : statuses) {
        // "%#lx" prints zero without a prefix, so the first entry reads "0: TRUE count=5; " and
        // the second "0xc0000008: FALSE 6 count=5; ".
        seen += Text("%#lx: ", (unsigned long)status) + ResultOfStatus(w, file, status) + "; ";
    }
    w.CloseHandle(file);
    t.closePipe();
    return seen;
}

std::string ResultOnAHandleItDidNotMake(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    // Made only to be closed, which gives a handle value that names nothing. No handle is opened
    // between the close and the calls below, as the system may give a closed value out again.
    HANDLE closed = w.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    w.CloseHandle(closed);
    std::string seen;
    for (HANDLE handle : {(HANDLE) nullptr, closed}) {
        seen += ResultOfStatus(w, handle, 0) + ", ";
        // The pending status is the counterpart of the 0 above: FALSE 996 with 77 left, where the
        // finished record gave TRUE with 5.
        seen += ResultOfStatus(w, handle, kStatusPending) + "; ";
    }
    return seen;
}

std::string CallsOnAClosedHandle(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    HANDLE file = t.openPipe();
    w.CloseHandle(file);
    // The device's end goes too before the calls are made; the rows want the error of the handle,
    // not of the pipe.
    t.closePipe();
    OVERLAPPED record;
    memset(&record, 0, sizeof record);
    char buffer[4];
    DWORD count = 77;
    std::string seen = "ReadFile " + Result(w.ReadFile(file, buffer, sizeof buffer, &count, &record));
    seen += Text(" count=%lu", (unsigned long)count);
    // Set back to 77, or the 0 that ReadFile wrote would pass for one written by WriteFile.
    count = 77;
    seen += ", WriteFile " + Result(w.WriteFile(file, buffer, sizeof buffer, &count, &record));
    seen += Text(" count=%lu", (unsigned long)count);
    // Just the result of this call goes into the line, not its count.
    seen += ", DeviceIoControl " + Result(w.DeviceIoControl(file, 0x00220008, nullptr, 0, nullptr, 0, &count, &record));
    seen += ", CancelIo " + Result(w.CancelIo(file));
    return seen;
}

// ---- Events, waits and handles ------------------------------------------

std::string WaitsOnInvalidHandles(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    // Created signalled, so a wait that still reached the event would give 0, which cannot be
    // taken for the expected WAIT_FAILED.
    HANDLE closed = w.CreateEventA(nullptr, TRUE, TRUE, nullptr);
    w.CloseHandle(closed);
    // Kept in a variable so that this wait and its error are done with before the second wait is
    // made in the next expression.
    const std::string onNull = Waited(w.WaitForSingleObject(nullptr, 0));
    return "NULL " + onNull + ", closed " + Waited(w.WaitForSingleObject(closed, 0));
}

// INVALID_HANDLE_VALUE is also the current process's own handle, which is
// signalled only once the process has ended.
std::string WaitOnTheProcess(const Target& t) { return Waited(t.calls->WaitForSingleObject(INVALID_HANDLE_VALUE, 0)); }

std::string EventKinds(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    std::string seen;
    for (BOOL manual : {TRUE, FALSE}) {
        HANDLE signalled = w.CreateEventA(nullptr, manual, TRUE, nullptr);
        HANDLE reset = w.CreateEventA(nullptr, manual, FALSE, nullptr);
        seen += manual ? "manual: " : "auto: ";
        // The same event is waited on twice, in separate statements to fix the order. The first
        // wait gives 0 for both kinds; the second gives 0 for a manual-reset event and 258 for an
        // auto-reset one, which the first wait reset.
        seen += Waited(w.WaitForSingleObject(signalled, 0)) + " ";
        seen += Waited(w.WaitForSingleObject(signalled, 0)) + " ";
        seen += Waited(w.WaitForSingleObject(reset, 0)) + "; ";
        w.CloseHandle(signalled);
        w.CloseHandle(reset);
    }
    return seen;
}

std::string CloseInvalidHandles(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    HANDLE event = w.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const std::string first = Result(w.CloseHandle(event));
    // The value is closed a second time with no handle opened in between, so it cannot have come
    // to name another object.
    const std::string again = Result(w.CloseHandle(event));
    return first + ", again " + again + ", NULL " + Result(w.CloseHandle(nullptr));
}

std::string NamedEvent(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    HANDLE event = w.CreateEventA(nullptr, TRUE, FALSE, "quelvix-conformance-event");
    // The error is read before any other call. The simulator is expected to take this branch, with
    // "NULL 87"; Windows and Wine go on to close the event.
    if (event == nullptr) return Text("NULL %lu", (unsigned long)GetLastError());
    w.CloseHandle(event);
    return "an event";
}

// The system ignores the two low bits of a kernel handle's value, which
// applications may use as tags.
std::string TaggedHandles(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    // Manual-reset and signalled, so the three waits below can each give 0 without using the
    // signal up.
    HANDLE event = w.CreateEventA(nullptr, TRUE, TRUE, nullptr);
    std::string seen;
    for (uintptr_t tag : {1u, 2u, 3u}) {
        seen += Waited(w.WaitForSingleObject((HANDLE)((uintptr_t)event | tag), 0)) + " ";
    }
    // Closes through the value tagged 3. The wait on the untagged value that follows must then
    // fail with 6, which shows that both values named the same event.
    seen += "close " + Result(w.CloseHandle((HANDLE)((uintptr_t)event | 3)));
    seen += ", then " + Waited(w.WaitForSingleObject(event, 0));
    return seen;
}

// ---- The Setup API -------------------------------------------------------

constexpr DWORD kInterfaceFlags = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;

struct Listing {
    // Has to stand before `set`, whose initialiser calls through it.
    const quelvix::Win32Table& w;
    // Owned by the Listing, whose destructor destroys it; a copied Listing would destroy it twice.
    // It may be INVALID_HANDLE_VALUE, with the error still to be read by SetOf.
    HDEVINFO set;
    SP_DEVICE_INTERFACE_DATA data;
    Listing(const Target& t, const GUID& cls)
        : w(*t.calls), set(w.SetupDiGetClassDevsA(&cls, nullptr, nullptr, kInterfaceFlags)) {
        memset(&data, 0, sizeof data);
        // The Setup API checks this size before it fills the record, so it has to be set ahead of
        // the first enumeration.
        data.cbSize = sizeof data;
    }
    ~Listing() {
        if (set != INVALID_HANDLE_VALUE) w.SetupDiDestroyDeviceInfoList(set);
    }
};

// On a failed set this reads the last error, so call it before any other system call.
std::string SetOf(HDEVINFO set) {
    return set == INVALID_HANDLE_VALUE ? Text("INVALID_HANDLE_VALUE %lu", (unsigned long)GetLastError()) : "a set";
}

std::string ClassWithoutInterfaces(const Target& t) {
    Listing l(t, t.classWithout);
    std::string seen = SetOf(l.set);
    if (l.set == INVALID_HANDLE_VALUE) return seen;
    // An empty class still gives a valid set; its emptiness shows here, as FALSE 259 for index 0.
    return seen + ", member 0 " + Result(l.w.SetupDiEnumDeviceInterfaces(l.set, nullptr, &t.classWithout, 0, &l.data));
}

std::string EnumerationPastTheEnd(const Target& t) {
    Listing l(t, t.classWithInterfaces);
    if (l.set == INVALID_HANDLE_VALUE) return SetOf(l.set);
    DWORD index = 0;
    while (l.w.SetupDiEnumDeviceInterfaces(l.set, nullptr, &t.classWithInterfaces, index, &l.data)) ++index;
    // Reads the error of the call that ended the loop, so nothing may come between. How many
    // members there were depends on the system, so the line says "some" or "no" and gives no
    // number.
    const std::string end = Text("FALSE %lu", (unsigned long)GetLastError());
    return Text("%s members, then ", index > 0 ? "some" : "no") + end;
}

std::string EnumerationRecordSize(const Target& t) {
    Listing l(t, t.classWithInterfaces);
    // One byte more than the true size, while set, class and index stay valid, so the answer is
    // about cbSize. Windows gives 1784 and Wine 87.
    l.data.cbSize = sizeof l.data + 1;
    return Result(l.w.SetupDiEnumDeviceInterfaces(l.set, nullptr, &t.classWithInterfaces, 0, &l.data));
}

std::string ClassDevsWithoutAClass(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    HDEVINFO set = w.SetupDiGetClassDevsA(nullptr, nullptr, nullptr, kInterfaceFlags);
    // Taken before the set is destroyed, because SetOf may need the last error of the call that
    // made it.
    const std::string seen = SetOf(set);
    if (set != INVALID_HANDLE_VALUE) w.SetupDiDestroyDeviceInfoList(set);
    return seen;
}

std::string AllClasses(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    HDEVINFO set = w.SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | kInterfaceFlags);
    std::string seen = SetOf(set);
    if (set == INVALID_HANDLE_VALUE) return seen;
    SP_DEVICE_INTERFACE_DATA data;
    memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    // The set was made without a class, but the enumeration names one; TRUE shows that the set
    // includes that class's interfaces.
    seen += ", member 0 of the class " +
            Result(w.SetupDiEnumDeviceInterfaces(set, nullptr, &t.classWithInterfaces, 0, &data));
    w.SetupDiDestroyDeviceInfoList(set);
    return seen;
}

std::string DestroyASet(const Target& t) {
    const quelvix::Win32Table& w = *t.calls;
    // The inner call runs first, and Result sees the BOOL of the destroy. The set is one without
    // members.
    return Result(
        w.SetupDiDestroyDeviceInfoList(w.SetupDiGetClassDevsA(&t.classWithout, nullptr, nullptr, kInterfaceFlags)));
}

// The detail record of the first member, in a buffer of `size` bytes.
struct Detail {
    std::vector<char> bytes;
    // The record has a variable length: the path runs on from DevicePath through the rest of
    // `bytes`, so the pointer holds as long as the Detail does.
    PSP_DEVICE_INTERFACE_DETAIL_DATA_A record() { return (PSP_DEVICE_INTERFACE_DETAIL_DATA_A)bytes.data(); }
    // The 8 extra bytes leave room for cbSize even when `size` is 0, and the zeros make DevicePath
    // an empty string if the call fails. cbSize takes the size of the fixed structure, not that of
    // the buffer.
    explicit Detail(DWORD size) : bytes(size + 8, 0) { record()->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A); }
};

std::string DetailSize(const Target& t) {
    Listing l(t, t.classWithInterfaces);
    if (!l.w.SetupDiEnumDeviceInterfaces(l.set, nullptr, &t.classWithInterfaces, 0, &l.data)) return "no member";
    DWORD required = 0;
    // Without a buffer the call fails with 122 and puts the needed size into `required`, from
    // which the buffer below is made.
    std::string seen = Result(l.w.SetupDiGetDeviceInterfaceDetailA(l.set, &l.data, nullptr, 0, &required, nullptr));
    Detail detail(required);
    DWORD again = 0;
    // Passes exactly `required`, not the larger size of the buffer behind it, so TRUE shows that
    // the reported size is enough.
    seen += ", then " +
            Result(l.w.SetupDiGetDeviceInterfaceDetailA(l.set, &l.data, detail.record(), required, &again, nullptr));
    // The path is known once the second call has filled it. DevicePath lies 4 bytes into the
    // record, so a path of 80 characters needs 4 + 80 + 1 = 85 bytes.
    const DWORD formula =
        (DWORD)offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + (DWORD)strlen(detail.record()->DevicePath) + 1;
    // Compares with the formula instead of writing the size, so the expected text holds for a path
    // of any length; the number appears when the two differ.
    return seen + (required == formula ? ", size = path + 1 + offset of DevicePath"
                                       : Text(", size %lu", (unsigned long)required));
}

std::string DetailRecordSize(const Target& t) {
    Listing l(t, t.classWithInterfaces);
    if (!l.w.SetupDiEnumDeviceInterfaces(l.set, nullptr, &t.classWithInterfaces, 0, &l.data)) return "no member";
    Detail detail(512);
    // Replaces the right value set by the constructor. The 512 bytes are enough for a good call,
    // as DetailFillsDeviceInfo shows, so the wrong cbSize is what fails.
    detail.record()->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + 1;
    return Result(l.w.SetupDiGetDeviceInterfaceDetailA(l.set, &l.data, detail.record(), 512, nullptr, nullptr));
}

std::string DetailWithoutASet(const Target& t) {
    SP_DEVICE_INTERFACE_DATA data;
    memset(&data, 0, sizeof data);
    // The record has its proper size but comes from no enumeration; the expected 6 is the error
    // for the NULL set.
    data.cbSize = sizeof data;
    DWORD required = 0;
    return Result(t.calls->SetupDiGetDeviceInterfaceDetailA(nullptr, &data, nullptr, 0, &required, nullptr));
}

// What the call wrote into a DeviceInfoData record.
std::string DeviceInfoSeen(const SP_DEVINFO_DATA& device) {
    // Compares with an all-zero GUID, so the caller must zero the record before the call and put
    // 0xFFFFFFFF into DevInst, or old values would count as written.
    const GUID none = {};
    std::string seen = memcmp(&device.ClassGuid, &none, sizeof none) != 0 ? "ClassGuid set" : "ClassGuid zero";
    return seen + (device.DevInst != 0xFFFFFFFF ? ", DevInst set" : ", DevInst untouched");
}

std::string DetailFillsDeviceInfo(const Target& t) {
    Listing l(t, t.classWithInterfaces);
    if (!l.w.SetupDiEnumDeviceInterfaces(l.set, nullptr, &t.classWithInterfaces, 0, &l.data)) return "no member";
    std::string seen;
    for (bool sizeQuery : {true, false}) {
        Detail detail(512);
        // A new record for each round, so that the second cannot show what the first call wrote.
        SP_DEVINFO_DATA device;
        memset(&device, 0, sizeof device);
        device.cbSize = sizeof device;
        device.DevInst = 0xFFFFFFFF;  // not a devnode: shows whether the call wrote it
        DWORD required = 0;
        seen += sizeQuery ? "size query " : "; detail ";
        // The size query passes no buffer and a size of 0, and is expected to fail with 122 and
        // still fill `device`.
        seen += Result(l.w.SetupDiGetDeviceInterfaceDetailA(l.set, &l.data, sizeQuery ? nullptr : detail.record(),
                                                            sizeQuery ? 0 : 512, &required, &device));
        // A statement of its own: `device` has to be read after the call, and the operands of one
        // + could be evaluated in either order.
        seen += ", " + DeviceInfoSeen(device);
    }
    return seen;
}

}  // namespace

// Wine's own conformance tests run on Windows and give the Windows values;
// the Wine values are those of the Wine these tests run under.
const Row kRows[] = {
    {"ReadFile", "on an empty pipe: pending, the record's status STATUS_PENDING", ReadOnAnEmptyPipe,
     "FALSE 997 Internal=0x103", nullptr, nullptr},
    {"ReadFile", "returning FALSE with ERROR_IO_PENDING sets *lpNumberOfBytesRead to 0", CountOfAPendingRead,
     "FALSE 997 count=0", nullptr, nullptr},
    {"ReadFile", "issuing a read resets its signalled event", ReadClearsItsEvent, "FALSE 997 event=258", nullptr,
     nullptr},
    {"ReadFile", "with bytes waiting: TRUE at once with their count, the record complete, the event set",
     ReadWithBytesWaiting, "TRUE count=3 Internal=0 InternalHigh=3 event=0 data=abc", nullptr, nullptr},
    {"ReadFile", "of zero bytes on an empty pipe: pending like any other", ZeroLengthRead, "FALSE 997", nullptr,
     nullptr},
    {"WriteFile", "of zero bytes: TRUE at once, no bytes", ZeroLengthWrite, "TRUE count=0", nullptr, nullptr},
    {"WriteFile", "that pends sets *lpNumberOfBytesWritten to 0", CountOfAPendingWrite, "FALSE 997 count=0", nullptr,
     nullptr},
    {"GetOverlappedResult", "without waiting, on a pending read: ERROR_IO_INCOMPLETE, the count left",
     NonWaitingResultOfAPendingRead, "FALSE 996 count=77", nullptr, nullptr},
    {"GetOverlappedResult", "waiting on a pending read: it ends with the bytes that arrive, however few",
     PendingReadEndsWithWhatArrives, "TRUE count=3 Internal=0 data=abc", nullptr, nullptr},
    {"CancelIo", "of a pending read: TRUE, then ERROR_OPERATION_ABORTED with 0 bytes", CancelledRead,
     "TRUE; FALSE 995 count=0", nullptr, nullptr},
    {"CancelIo", "leaves STATUS_CANCELLED in the record of the request it ends", StatusOfACancelledRead,
     "Internal=0xc0000120 InternalHigh=0", nullptr, nullptr},
    {"GetOverlappedResult", "maps the NTSTATUS in a record to its Win32 error, and gives InternalHigh",
     ResultOfRealStatuses,
     "0: TRUE count=5; 0xc0000008: FALSE 6 count=5; 0xc0000120: FALSE 995 count=5; 0xc000014b: FALSE 109 count=5; "
     "0xc000009d: FALSE 1167 count=5; 0x80000005: FALSE 234 count=5; ",
     nullptr, nullptr},
    {"GetOverlappedResult", "with a handle it did not make (NULL, closed) reads the record only",
     ResultOnAHandleItDidNotMake, "TRUE count=5, FALSE 996 count=77; TRUE count=5, FALSE 996 count=77; ", nullptr,
     nullptr},
    {"ReadFile", "and WriteFile, DeviceIoControl, CancelIo on a closed handle: ERROR_INVALID_HANDLE, counts 0",
     CallsOnAClosedHandle,
     "ReadFile FALSE 6 count=0, WriteFile FALSE 6 count=0, DeviceIoControl FALSE 6, CancelIo FALSE 6", nullptr,
     nullptr},
    {"WaitForSingleObject", "on NULL and on a closed handle: WAIT_FAILED, ERROR_INVALID_HANDLE", WaitsOnInvalidHandles,
     "NULL WAIT_FAILED 6, closed WAIT_FAILED 6", nullptr, nullptr},
    {"WaitForSingleObject", "on INVALID_HANDLE_VALUE, the current process: it times out", WaitOnTheProcess, "258",
     nullptr, "WAIT_FAILED 6"},
    {"CreateEventA", "manual-reset events stay signalled, auto-reset ones are reset by the wait they end", EventKinds,
     "manual: 0 0 258; auto: 0 258 258; ", nullptr, nullptr},
    {"CreateEventA", "with a name: a named event", NamedEvent, "an event", nullptr, "NULL 87"},
    {"CloseHandle", "TRUE once; on a closed handle and on NULL ERROR_INVALID_HANDLE", CloseInvalidHandles,
     "TRUE, again FALSE 6, NULL FALSE 6", nullptr, nullptr},
    {"WaitForSingleObject", "and CloseHandle act on the event whose handle has its two low bits set", TaggedHandles,
     "0 0 0 close TRUE, then WAIT_FAILED 6", nullptr, nullptr},
    {"SetupDiGetClassDevsA", "of a class with no interface: a set in which member 0 is ERROR_NO_MORE_ITEMS",
     ClassWithoutInterfaces, "a set, member 0 FALSE 259", nullptr, nullptr},
    {"SetupDiGetClassDevsA", "without a class and without DIGCF_ALLCLASSES: ERROR_INVALID_PARAMETER",
     ClassDevsWithoutAClass, "INVALID_HANDLE_VALUE 87", nullptr, nullptr},
    {"SetupDiGetClassDevsA", "without a class, with DIGCF_ALLCLASSES: a set of every class", AllClasses,
     "a set, member 0 of the class TRUE", nullptr, nullptr},
    {"SetupDiEnumDeviceInterfaces", "past the last member: ERROR_NO_MORE_ITEMS", EnumerationPastTheEnd,
     "some members, then FALSE 259", nullptr, nullptr},
    {"SetupDiEnumDeviceInterfaces", "with a wrong cbSize: ERROR_INVALID_USER_BUFFER", EnumerationRecordSize,
     "FALSE 1784", "FALSE 87", nullptr},
    {"SetupDiGetDeviceInterfaceDetailA", "the size query: ERROR_INSUFFICIENT_BUFFER and the size the record needs",
     DetailSize, "FALSE 122, then TRUE, size = path + 1 + offset of DevicePath", nullptr, nullptr},
    {"SetupDiGetDeviceInterfaceDetailA", "with a wrong cbSize in the detail record: ERROR_INVALID_USER_BUFFER",
     DetailRecordSize, "FALSE 1784", nullptr, nullptr},
    {"SetupDiGetDeviceInterfaceDetailA", "with a NULL set: ERROR_INVALID_HANDLE", DetailWithoutASet, "FALSE 6", nullptr,
     nullptr},
    {"SetupDiGetDeviceInterfaceDetailA", "fills the DeviceInfoData it is given, the size query too",
     DetailFillsDeviceInfo, "size query FALSE 122, ClassGuid set, DevInst set; detail TRUE, ClassGuid set, DevInst set",
     nullptr, nullptr},
    {"SetupDiDestroyDeviceInfoList", "of a set: TRUE", DestroyASet, "TRUE", nullptr, nullptr},
};
// Counted here, where the array's size is known; the header declares kRows without a bound, so
// other files depend on this number.
const size_t kRowCount = sizeof kRows / sizeof kRows[0];

// A column left null falls back to the Windows text: for the enumeration with a wrong cbSize, Wine
// gets "FALSE 87" and the simulator "FALSE 1784". A target that is not Wine is given the
// simulator's column.
const char* Expected(const Row& row, const Target& target) {
    if (target.isWine) return row.wine != nullptr ? row.wine : row.windows;
    return row.simulator != nullptr ? row.simulator : row.windows;
}

}  // namespace conformance
