// What the recorder's parts share: the one recording's state, under one
// lock, and the functions each part offers the others. The wrappers
// (recorder_wrappers.cpp) pass every call on and hand what they see to the
// requests (recorder_requests.cpp), which turn it into events as the
// requests end; the writer (recorder_writer.cpp) takes the events that ended
// and writes them; recorder.cpp starts and stops it all.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "recording/events.h"
#include "recording/redaction.h"
#include "sim/win32_functions.h"

namespace qvrec {
namespace recorder {

using Clock = std::chrono::steady_clock;

// The most bytes of vendor data read through a block's `buffer` field; the
// library's blocks name 1 to 3.
constexpr uint32_t MOST_VENDOR_BYTES = 65536;
// What waits for the writer that makes it write before its next round.
constexpr size_t WAKE_WRITER_AT = 1024;               // events
constexpr size_t WAKE_WRITER_AT_BYTES = 1024 * 1024;  // their bytes
constexpr auto WRITER_ROUND = std::chrono::milliseconds(100);
// The bound of what waits for the file (the events that ended and are not
// yet written, and those a listing under way holds back): eight of the
// largest transfers the loader takes. Past it the recording stops with the
// reason rather than make a call of the library wait for the file.
constexpr size_t MOST_WAITING_BYTES = 128u * 1024u * 1024u;

struct Opened {
    int32_t device;
    int64_t pipe;
    std::string name;  // a name under the device path that is no pipe's
};

// A request under way: its event, complete but for its end.
struct Pending {
    Event event;
    HANDLE handle;
    HANDLE signal;       // the record's event
    void* output;        // where a read's bytes or a vendor answer arrive
    DWORD outputSize;
    Clock::time_point issued;
    bool timedOut = false;
    DWORD waitError = 0;   // a wait on its event that failed
    // The library read its record while it was still under way (its event
    // was set by a stray call): it cancels the request and fails the call
    // with this error, however the request ends after.
    DWORD strayError = 0;
};

struct State {
    std::mutex lock;
    std::atomic<bool> noting{false};
    bool runs = false;
    bool stopClaimed = false;  // a stop is under way
    quelvix::Win32Table next{};
    Clock::time_point start;

    // The events that ended, in the order they ended, for the writer.
    std::deque<Event> ended;
    // Those that ended while a listing was under way: they follow its line.
    std::vector<Event> held;
    size_t endedBytes = 0, heldBytes = 0;  // what they hold in memory (BytesOf)
    size_t mostWaitingBytes = MOST_WAITING_BYTES;  // set at each start; a test may lower it
    std::map<HDEVINFO, Event> listings;  // under way, with the paths so far
    std::vector<std::string> devices;
    std::unordered_map<std::string, int32_t> deviceNumbers;  // of `devices`
    std::map<HANDLE, Opened> handles;
    std::map<OVERLAPPED*, Pending> pending;
    // Why the noting stopped before the stop (what waited passed the bound).
    std::string failure;

    // The writer's own, and the stop's once the writer has ended.
    FILE* file = nullptr;
    std::string path;
    bool headerWritten = false;
    std::string writeFailure;  // the first write that failed
    // Redacts each event before it is formatted; null: nothing is redacted.
    std::unique_ptr<Redactor> redactor;
    // The paths of the devices the file held before this run (a run added
    // to a recording): written as the file gives them, so that they keep
    // their numbers.
    std::set<std::string> keptPaths;

    // Lines are written by the call whose request ended (RecordOptions::synchronous).
    bool synchronous = false;
    std::thread writer;
    std::condition_variable wake;
    bool stopping = false;  // the writer's last round: what waits is all there is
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
// What an event holds in memory, near enough to bound what waits.
size_t BytesOf(const Event& event);
// An event as its request is issued: its time.
Event Issued(State& s, Event event);
// An event whose request has ended: for the writer, or held back while a
// listing is under way.
void Ended(State& s, Event event);
// A listing's end: its line, then what it held back.
void ListingEnded(State& s, std::map<HDEVINFO, Event>::iterator listing);
// The number of a listed path, given it at its first listing.
int32_t DeviceNumber(State& s, const std::string& path);
// The device (and pipe) a name opened stands for.
bool DeviceOfName(State& s, const char* name, Opened* opened);
std::vector<uint8_t> Bytes(const void* at, size_t size);
// A request issued on a handle the recording knows: its event at once, or
// kept pending until it ends.
void NoteIssue(State& s, Event event, BOOL ok, DWORD error, DWORD count, HANDLE handle, OVERLAPPED* record,
               void* output, DWORD outputSize);
// The end of a pending request, as the call that read it gave it.
void NoteEnd(State& s, std::map<OVERLAPPED*, Pending>::iterator found, BOOL ok, DWORD error, DWORD count);
// The end of a pending request whose event `event` is being closed.
void EndFromRecord(State& s, HANDLE event);
// What is under way at the stop, after everything that ended: the listings
// with what they held back, then the requests in flight as unfinished.
void FinishUnderWay(State& s);
// Ends the noting, keeping `reason`; what ended stays for the writer.
void StopNoting(State& s, const std::string& reason);

// ---- recorder_wrappers.cpp: one wrapper per platform call.

const quelvix::Win32Table& Wrappers();

// ---- recorder_writer.cpp: the writer thread and the file's lines.

void RunWriter();
// Writes what ended at once, with the lock held (a synchronous recording).
void WriteEndedNow(State& s);
// The header line, naming `cls` or the library's default class.
bool WriteHeader(State& s, const std::string& cls);

}  // namespace recorder
}  // namespace qvrec
