// The simulator's internal model: devices, handles, requests and the
// bookkeeping tests read. One lock guards all of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/behaviour.h"
#include "sim/sim.h"
#include "sim/win32_functions.h"

namespace qvsim {

using Clock = std::chrono::steady_clock;

struct Device {
    bool present = true;
    DWORD removalError = ERROR_DEVICE_NOT_CONNECTED;  // what requests get once it is unplugged
    DWORD refuseError = 0;
    int refuseTimes = 0;  // -1: until cleared
    uint8_t readAnswer = 0x5A;
    std::map<std::string, std::deque<uint8_t>> pipes;
    std::map<std::string, std::deque<Outcome>> pipeScripts;
    std::map<DWORD, std::deque<Outcome>> controlScripts;
};

// A waitable object: an event, or the signal a file handle carries (set
// when a request on it ends, cleared when one is issued). A handle names
// it; a wait and a request in flight hold it themselves, so that, as on
// Windows, closing the handle neither ends a wait on it nor keeps the
// request's end from setting it.
struct Event {
    bool signaled = false;
    bool manualReset = true;
    std::condition_variable changed;
};
using EventObject = std::shared_ptr<Event>;

struct File {
    std::string devicePath;  // the interface path it was opened on
    std::string pipeName;    // empty for the device's own handle
    DWORD access = 0;        // GENERIC_READ and GENERIC_WRITE as CreateFileA asked for them
    DWORD share = 0;         // FILE_SHARE_READ and FILE_SHARE_WRITE
    DWORD flags = 0;
    EventObject signal = std::make_shared<Event>();
};

struct InfoSet {
    std::vector<Member> members;  // a snapshot taken by SetupDiGetClassDevsA
};

struct Request {
    uint64_t serial = 0;
    uintptr_t file = 0;
    OVERLAPPED* record = nullptr;
    uintptr_t event = 0;       // the record's hEvent, as a value
    EventObject eventObject;   // what it named at issue (null for none)
    EventObject fileSignal;    // the signal of the handle it was issued on
    std::thread::id issuer;
    std::string devicePath, pipeName;
    using Op = RequestView::Op;
    Op op = Op::Read;
    DWORD code = 0;
    void* output = nullptr;
    DWORD outputSize = 0;
    DWORD inputSize = 0;
    const void* input = nullptr;  // a write's data or a control request's input, read at completion
    Outcome outcome;
    // How the device behaviour said it ends (behaviour.h, RequestEnd).
    bool scripted = false;      // the outcome's count and data stand
    bool waitsForData = false;  // a read of an empty pipe
    bool loopsBack = true;      // a write's bytes go to its pipe's queue
    double waitScale = 1;       // a timed wait on its event lasts the time-out times this
    bool cancelled = false;
    bool done = false;
};

struct Model {
    std::mutex lock;

    std::vector<Member> interfaces;
    std::map<std::string, Device> devices;

    uintptr_t nextHandle = 0;
    std::map<uintptr_t, File> files;
    std::map<uintptr_t, EventObject> events;
    std::map<uintptr_t, InfoSet> sets;

    uint64_t nextSerial = 1;
    std::map<OVERLAPPED*, std::shared_ptr<Request>> inFlight;

    DWORD classDevsError = 0;
    std::map<DWORD, DWORD> enumErrors;
    DWORD enumErrorFrom = 0xFFFFFFFF, enumErrorFromCode = 0;
    std::map<DWORD, DWORD> detailErrors;
    std::map<DWORD, DWORD> detailSizes;

    int failNth = 0;
    int callCount = 0;
    bool injected = false;

    std::vector<TraceEntry> trace;
    std::vector<VendorBlock> vendorBlocks;
    std::vector<std::string> violations;
    std::map<void*, size_t> allocations;  // live blocks allocated since the last Reset, with their sizes
    // Live blocks allocated before the last Reset: still the simulator's to
    // release when the library frees them, but no longer counted.
    std::set<void*> earlierAllocations;
    long allocationCount = 0, releaseCount = 0, liveBytes = 0;

    const DeviceBehaviour* behaviour = nullptr;  // null: the scripted devices

    const quelvix::Win32Table* real = nullptr;
    MallocFunction realMalloc = nullptr;
    FreeFunction realFree = nullptr;

    // Completions scheduled for later, run by the driver thread.
    std::multimap<Clock::time_point, std::shared_ptr<Request>> timers;
    std::condition_variable timersChanged;
    std::thread driverThread;
    bool stopping = false;
};

Model& model();
// Keeps the model sound in a child of fork(), once, as the model is made
// (sim/host/fork.cpp; Windows has no fork).
void WatchForks();
using Guard = std::unique_lock<std::mutex>;

// Records the call and says whether the armed fault hits it. Lock held.
bool CountCall(Guard&, bool canFail);

// How every simulated Win32 function begins: the model's lock, held for the
// whole call (a wait gives it up while it waits), then the call's trace
// entry and its count, which the armed failure of FailNthCall may hit only
// where `canFail`. The entry can be filled in (the handle a call gives) for
// as long as the lock is held.
class EntryPoint {
  public:
    EntryPoint(const char* function, bool canFail);
    TraceEntry& trace() { return model().trace[traceIndex_]; }
    bool injected() const { return injected_; }

    // A call on a handle the simulator did not make goes on to the system's
    // function, without the lock.
    template <typename Real, typename... Args>
    auto PassThrough(Real real, Args... args) {
        guard.unlock();
        return real(args...);
    }

    Guard guard;

  private:
    size_t traceIndex_;
    bool injected_;
};

uintptr_t NewHandle();
inline HANDLE AsHandle(uintptr_t value) { return (HANDLE)value; }
inline uintptr_t AsValue(HANDLE handle) { return (uintptr_t)handle; }
// The value that names a file handle's or an event's object. The system
// ignores the two low bits of such a handle, which applications may use as
// tags: a handle with them set names the same object.
inline uintptr_t ObjectKey(HANDLE handle) { return (uintptr_t)handle & ~(uintptr_t)3; }

// The thread's last error as the library reads it.
void SetError(DWORD error);

// Sets a waitable object and wakes its waiters; null is ignored.
void SignalEvent(const EventObject& event);
// The event a handle value names, or null.
EventObject FindEvent(uintptr_t value);
// Waits until `object` is signalled or `timeoutMs` has passed, as
// WaitForSingleObject does; gives whether it was signalled, consuming the
// signal of an auto-reset event. The lock is given up while waiting.
bool WaitOnObject(Guard& guard, const EventObject& object, DWORD timeoutMs);

// Request completion (requests.cpp). FinishRequest ends a request in flight
// with `error`: on success (or a late end after CancelIo) the driver's
// effects happen and its data reaches the output buffer, then the record is
// filled and the event signalled. Lock held.
void FinishRequest(const std::shared_ptr<Request>& request, DWORD error);
void ScheduleCompletion(const std::shared_ptr<Request>& request, uint32_t delayMs);
// Ends every request in flight as cancelled (ERROR_OPERATION_ABORTED, no
// data), waking its waiters, and drops the completions still due.
void CancelAllInFlight();
// Ends every request in flight on the device at `path` with `error`, no
// data, as the driver does at a surprise removal. Lock held.
void EndDeviceRequests(const std::string& path, DWORD error);

// The device side (driver.cpp). Lock held.
Device* FindDevice(const std::string& path);
// The device plugged at `path` for a test-facing call; null, with the
// violation recorded, when no device was plugged there (state.cpp).
Device* PluggedDevice(const char* caller, const std::string& path);
// Records a vendor block as received, at issue time.
void RecordVendorBlock(const Request& request, const void* input, DWORD inputSize);
// Carries out a request that succeeds: moves pipe data, answers control
// codes. Gives the error the driver ends it with (0, or e.g. an unknown
// code's), the bytes for the output buffer and the count.
DWORD DriverPerform(Request& request, std::vector<uint8_t>* data, DWORD* count);
// A read of an empty pipe waits for data; this finishes such reads once
// data has arrived on their pipe.
void ServeWaitingReads(const std::string& path, const std::string& pipeName);
// The driver's name for a pipe number, as the library forms it.
std::string DriverPipeName(int32_t pipe);

// The device behaviour in use (behaviour.cpp), and its release at a
// Reset. Lock held.
const DeviceBehaviour& Behaviour();
void ReleaseBehaviour();

}  // namespace qvsim
