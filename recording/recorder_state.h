// What the recorder's parts share: the one recording's state, under one
// lock, and the functions each part offers the others. The wrappers
// (recorder_wrappers.cpp) pass every call on and hand what they see to the
// requests (recorder_requests.cpp), which turn it into events; the writer
// (recorder_writer.cpp) takes the events that are complete and writes them;
// recorder.cpp starts and stops it all.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording/events.h"
#include "sim/win32_functions.h"

namespace qvrec {
namespace recorder {

using Clock = std::chrono::steady_clock;

// The most bytes of vendor data read through a block's `buffer` field; the
// library's blocks name 1 to 3.
constexpr uint32_t MOST_VENDOR_BYTES = 65536;
// Events waiting that make the writer write before its next round.
constexpr size_t WAKE_WRITER_AT = 1024;
constexpr auto WRITER_ROUND = std::chrono::milliseconds(100);

struct Slot {
    Event event;
    bool ready = false;
};

struct Opened {
    int32_t device;
    int64_t pipe;
    std::string name;  // a name under the device path that is no pipe's
};

// A listing under way: its event is reserved at SetupDiGetClassDevsA, so
// that it comes before the opens that probe its paths.
struct Listing {
    uint64_t slot;
    std::vector<std::string> paths;
};

struct Pending {
    uint64_t slot;
    HANDLE handle;
    HANDLE event;
    void* output;        // where a read's bytes or a vendor answer arrive
    DWORD outputSize;
    Clock::time_point issued;
    bool timedOut = false;
    DWORD waitError = 0;  // a wait on its event that failed
};

struct State {
    std::mutex lock;
    std::atomic<bool> noting{false};
    bool runs = false;
    quelvix::Win32Table next{};
    Clock::time_point start;

    std::deque<Slot> slots;
    uint64_t firstSlot = 0;  // the number of slots.front()
    std::map<HDEVINFO, Listing> sets;
    std::vector<std::string> devices;
    std::map<HANDLE, Opened> handles;
    std::map<OVERLAPPED*, Pending> pending;

    FILE* file = nullptr;
    std::string path;
    bool headerWritten = false;
    std::string failure;
    std::thread writer;
    std::condition_variable wake;
    bool stopping = false;
};

// The one recording's state, never destroyed: a call may pass a wrapper at exit.
State& state();

double Since(Clock::time_point from, Clock::time_point to);

// Keeps the thread's last error across the noting.
class KeptError {
  public:
    KeptError() : error_(GetLastError()) {}
    ~KeptError() { SetLastError(error_); }
    DWORD error() const { return error_; }

  private:
    DWORD error_;
};

// ---- recorder_requests.cpp: the library's requests as events, with the lock held.

std::string ClassText(const GUID* cls);
// An event's place in the order, reserved now, and marking it complete.
uint64_t Reserve(State& s, Event event);
Slot& SlotAt(State& s, uint64_t number);
void MarkReady(State& s, uint64_t number);
void Emit(State& s, Event event);
// The number of a listed path, given it at its first listing.
int32_t DeviceNumber(State& s, const std::string& path);
// The device (and pipe) a name opened stands for.
bool DeviceOfName(State& s, const char* name, Opened* opened);
std::vector<uint8_t> Bytes(const void* at, size_t size);
// A request issued on a handle the recording knows: its event at once, or
// its slot until it ends.
void NoteIssue(State& s, Event event, BOOL ok, DWORD error, DWORD count, HANDLE handle, OVERLAPPED* record,
               void* output, DWORD outputSize);
// The end of a pending request, as the call that read it gave it.
void NoteEnd(State& s, std::map<OVERLAPPED*, Pending>::iterator found, BOOL ok, DWORD error, DWORD count);
// The end of a pending request whose event `event` is being closed.
void EndFromRecord(State& s, HANDLE event);

// ---- recorder_wrappers.cpp: one wrapper per platform call.

const quelvix::Win32Table& Wrappers();

// ---- recorder_writer.cpp: the writer thread and the file's lines.

void RunWriter();
// Ends the noting and drops what was noted and not yet written.
void StopNoting(State& s);
// The header line, naming `cls` or the library's default class.
bool WriteHeader(State& s, const std::string& cls);

}  // namespace recorder
}  // namespace qvrec
