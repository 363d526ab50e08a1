// Replay (replay.h): a device behaviour of the simulator (sim/behaviour.h)
// made from a recording.
//
// The recording's steps are queued per device, per pipe and per kind, so
// that a request takes the next step of its own queue whatever the other
// devices and pipes did meanwhile; the comparisons a replay makes compare
// what comes with the step it takes. What the recording does not decide
// (a reset or vendor request it lacks) goes to the simulator's scripted
// devices below, while the device is in the listing last shown.
#include "recording/replay.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "io/driver_interface.h"
#include "recording/json_line.h"
#include "sim/behaviour.h"

namespace qvrec {
namespace {

using qvsim::Outcome;
using qvsim::RequestEnd;
using qvsim::RequestView;

struct Listing {
    std::vector<qvsim::Member> members;
    DWORD error = 0;
    int line = 0;
};

// One device's steps by name and kind, each queue in the order it takes them.
struct DeviceSteps {
    int32_t number = 0;  // the device's number in the recording
    std::map<std::string, std::deque<Event>> opens;  // by pipe name; "" the device itself
    std::map<std::string, std::deque<Event>> reads, writes, resets;
    std::deque<Event> vendor;
    // The line of the step each queue took last ("r", "w", "reset" and the
    // pipe name, "v" for vendor requests), for a request that comes after
    // its queue ran out.
    std::map<std::string, int> lastTaken;
};

struct ReplayState {
    bool active = false;
    uint32_t compare = COMPARE_ALL;
    double timeFactor = 0;
    std::string file;
    std::vector<Listing> listings;
    size_t listed = 0;               // listings the library has had
    std::set<std::string> listedPaths;  // the paths of the listing last shown
    std::map<std::string, DeviceSteps> devices;
    std::string difference;  // the first one, "" while none
    FILE* log = nullptr;     // ReplayOptions::log, unbuffered
};

// The replay's own lock: the seam's entries come with the simulator's lock
// held and take this one inside it; ReplayDifferences takes this one alone.
std::mutex replayLock;
ReplayState replay;
thread_local int onlookers = 0;

std::string PipeNameOf(int64_t pipe) {
    if (pipe == NO_PIPE) return std::string();
    const quelvix::PipeName name = quelvix::FormatPipeName((int32_t)pipe);
    return std::string(name.text, name.length);
}

// The pipe a handle's name stands for; NO_PIPE for the device's own handle
// and for a name that is no pipe's.
int64_t PipeNumberOf(const std::string& name) {
    int32_t pipe = 0;
    return quelvix::ParsePipeName(name.data(), name.size(), &pipe) ? pipe : NO_PIPE;
}

std::string Shown(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const size_t shown = bytes.size() < 32 ? bytes.size() : 32;
    for (size_t k = 0; k < shown; ++k) {
        text.push_back(digits[bytes[k] >> 4]);
        text.push_back(digits[bytes[k] & 15]);
    }
    if (shown < bytes.size()) text += "...";
    return text;
}

std::string Where(const DeviceSteps& device, int64_t pipe) {
    std::string where = "device " + std::to_string(device.number);
    if (pipe != NO_PIPE) where += " pipe " + std::to_string(pipe);
    return where;
}

std::string ReadText(uint32_t length) { return "a read of " + std::to_string(length) + " bytes"; }

std::string WriteText(uint32_t length, const std::vector<uint8_t>& data) {
    return "a write of " + std::to_string(length) + " bytes" + (data.empty() ? "" : " " + Shown(data));
}

std::string VendorText(bool in, uint32_t request, uint32_t param, uint32_t length, const std::vector<uint8_t>& data) {
    char text[96];
    snprintf(text, sizeof text, "a vendor request %s 0x%X param %u length %u", in ? "in" : "out", (unsigned)request,
             (unsigned)param, (unsigned)length);
    return text + (data.empty() ? std::string() : " data " + Shown(data));
}

std::string VendorText(const Event& step) {
    return VendorText(step.vendorIn, step.request, step.param, step.length,
                      step.vendorIn ? std::vector<uint8_t>() : step.data);
}

// One line of the log, in one write; a log that fails to take it takes no more.
void Log(const std::string& line) {
    if (replay.log == nullptr) return;
    if (fwrite(line.data(), 1, line.size(), replay.log) == line.size()) return;
    fclose(replay.log);
    replay.log = nullptr;
}

void LogTaken(int line) { Log("{\"line\":" + std::to_string(line) + "}\n"); }

// The first difference only: what follows it mostly follows from it.
void Differ(const std::string& text) {
    if (replay.compare == COMPARE_NONE || !replay.difference.empty()) return;
    replay.difference = text;
    std::string line = "{\"difference\":";
    AppendJsonString(&line, text);
    Log(line + "}\n");
    qvsim::NoteViolation(text);
}

void DifferAtLine(int line, const std::string& recorded, const std::string& came) {
    Differ(replay.file + ":" + std::to_string(line) + ": recorded " + recorded + ", came " + came);
}

// A request that came after its queue ran out names the step it came
// after: the one its queue took last.
void DifferUnrecorded(const DeviceSteps& device, const std::string& queue, int64_t pipe, const std::string& came) {
    auto last = device.lastTaken.find(queue);
    const std::string after = last == device.lastTaken.end() ? "the recording has none on " + Where(device, pipe)
                                                             : "after line " + std::to_string(last->second) +
                                                                   ", the last of " + Where(device, pipe);
    Differ(replay.file + ": came " + came + " that the recording does not have (" + after + ")");
}

// The front step of a queue, taken: the queue remembers its line.
Event Take(DeviceSteps& device, std::deque<Event>& queue, const std::string& key) {
    Event step = queue.front();
    queue.pop_front();
    device.lastTaken[key] = step.line;
    LogTaken(step.line);
    return step;
}

// A request the replay decides: its count and data stand, and a write is
// not looped back (a replayed device sends only what it recorded).
void Decided(RequestEnd* end, const Outcome& outcome) {
    end->outcome = outcome;
    end->decided = true;
    end->loopsBack = false;
}

// Pending until the library cancels it, its waits scaled by the factor.
void PendsUntilCancel(RequestEnd* end) {
    Decided(end, Outcome::PendsUntilCancel());
    end->waitScale = replay.timeFactor;
}

// Gives the application what the recorded request gave it. A request
// still under way when the recording stopped pends until the library
// gives up on it, as one that timed out does. A driver that said more than
// the request's length says it again, so that the library cuts its count
// as it did.
void EndAsRecorded(const Event& step, RequestEnd* end) {
    if (step.end == End::TimedOut || step.end == End::Unfinished) return PendsUntilCancel(end);
    const DWORD error = step.end == End::Failed ? step.error : 0;
    const uint32_t reported = step.driverCount > step.length ? step.driverCount : step.count;
    const int64_t count = error == 0 ? (int64_t)reported : -1;
    if (!step.pending) return Decided(end, error != 0 ? Outcome::Fails(error) : Outcome::Completes(count, step.data));
    const double scaled = step.ms * replay.timeFactor;
    if (scaled < 1) return Decided(end, Outcome::CompletesOnWait(error, count, step.data));
    Decided(end, Outcome::CompletesAfter(scaled > 4e9 ? 4000000000u : (uint32_t)scaled, error, count, step.data));
}

// Whether the bytes both writes have are the same.
bool SameBytes(const std::vector<uint8_t>& recorded, const std::vector<uint8_t>& sent) {
    const size_t shared = std::min(recorded.size(), sent.size());
    return std::equal(recorded.begin(), recorded.begin() + (ptrdiff_t)shared, sent.begin());
}

std::vector<uint8_t> Bytes(const void* data, size_t size) {
    if (data == nullptr) return {};
    return std::vector<uint8_t>((const uint8_t*)data, (const uint8_t*)data + size);
}

void ReplayRead(DeviceSteps& device, const RequestView& request, int64_t pipe, RequestEnd* end) {
    std::deque<Event>& reads = device.reads[request.pipeName];
    if (reads.empty()) {
        DifferUnrecorded(device, "r" + request.pipeName, pipe, ReadText(request.outputSize));
        return PendsUntilCancel(end);
    }
    const Event step = Take(device, reads, "r" + request.pipeName);
    if ((replay.compare & COMPARE_READ_LENGTH) != 0 && step.length != request.outputSize) {
        DifferAtLine(step.line, ReadText(step.length) + " on " + Where(device, pipe), ReadText(request.outputSize));
    }
    EndAsRecorded(step, end);
}

void ReplayWrite(DeviceSteps& device, const RequestView& request, int64_t pipe, RequestEnd* end) {
    const std::vector<uint8_t> sent = Bytes(request.input, request.inputSize);
    std::deque<Event>& writes = device.writes[request.pipeName];
    if (writes.empty()) {
        DifferUnrecorded(device, "w" + request.pipeName, pipe,
                         WriteText(request.inputSize, sent) + " on " + Where(device, pipe));
        return Decided(end, Outcome::Completes(request.inputSize));
    }
    const Event step = Take(device, writes, "w" + request.pipeName);
    const bool bytesDiffer = (replay.compare & COMPARE_WRITE_BYTES) != 0 && !SameBytes(step.data, sent);
    const bool lengthDiffers = (replay.compare & COMPARE_WRITE_LENGTH) != 0 && step.length != request.inputSize;
    if (bytesDiffer || lengthDiffers) {
        DifferAtLine(step.line, WriteText(step.length, step.data) + " on " + Where(device, pipe),
                     WriteText(request.inputSize, sent));
    }
    EndAsRecorded(step, end);
}

// Whether the recording decides the reset; else the device below does.
bool ReplayReset(DeviceSteps& device, const RequestView& request, RequestEnd* end) {
    std::deque<Event>& resets = device.resets[request.pipeName];
    if (resets.empty()) return false;
    EndAsRecorded(Take(device, resets, "reset" + request.pipeName), end);
    return true;
}

// Whether the recording decides the vendor request; else the device below
// gives its own answer.
bool ReplayVendor(DeviceSteps& device, const RequestView& request, RequestEnd* end) {
    const bool in = request.code == quelvix::IOCTL_VENDOR_IN;
    quelvix::VendorRequest block{};
    if (!in && request.code != quelvix::IOCTL_VENDOR_OUT) return false;
    if (!quelvix::ReadVendorBlock(request.input, request.inputSize, &block)) return false;
    // The data is read through the block's buffer, as the driver reads it.
    std::vector<uint8_t> data;
    const void* named = block.buffer != 0 ? PlatformResolveAddress(block.buffer) : nullptr;
    if (!in && block.length <= 65536) data = Bytes(named, block.length);
    const std::string came = VendorText(in, block.request, block.param, block.length, data);
    if (device.vendor.empty()) {
        DifferUnrecorded(device, "v", NO_PIPE, came + " on " + Where(device, NO_PIPE));
        return false;
    }
    const Event step = Take(device, device.vendor, "v");
    if ((replay.compare & COMPARE_VENDOR_FIELDS) != 0 &&
        (step.vendorIn != in || step.request != block.request || step.param != block.param ||
         step.length != block.length || (!in && step.data != data))) {
        DifferAtLine(step.line, VendorText(step) + " on " + Where(device, NO_PIPE), came);
    }
    EndAsRecorded(step, end);
    if (!in) end->outcome.data.clear();
    return true;
}

// ---- The seam's entries --------------------------------------------------

DWORD ListEntry(void*, std::vector<qvsim::Member>* members) {
    std::lock_guard<std::mutex> hold(replayLock);
    if (!replay.active || replay.listings.empty()) {
        return qvsim::ScriptedBehaviour().List(qvsim::ScriptedBehaviour().context, members);
    }
    size_t shown = replay.listed == 0 ? 0 : replay.listed - 1;
    if (onlookers == 0) {
        shown = replay.listed < replay.listings.size() ? replay.listed : replay.listings.size() - 1;
        ++replay.listed;
    }
    const Listing& listing = replay.listings[shown];
    if (onlookers == 0 && replay.listed <= replay.listings.size()) LogTaken(listing.line);
    if (listing.error != 0) return listing.error;
    *members = listing.members;
    replay.listedPaths.clear();
    for (const qvsim::Member& member : listing.members) replay.listedPaths.insert(member.path);
    return 0;
}

DWORD OpenEntry(void*, const std::string& path, const std::string& name) {
    std::lock_guard<std::mutex> hold(replayLock);
    auto device = replay.devices.find(path);
    if (replay.active && device != replay.devices.end()) {
        std::deque<Event>& opens = device->second.opens[name];
        if (onlookers == 0 && !opens.empty()) return Take(device->second, opens, "open" + name).error;
        // Beyond the recorded opens, an open follows the listing.
        if (replay.listedPaths.count(path) == 0) return ERROR_FILE_NOT_FOUND;
    }
    return qvsim::ScriptedBehaviour().Open(qvsim::ScriptedBehaviour().context, path, name);
}

void RequestEntry(void*, const RequestView& request, RequestEnd* end) {
    std::lock_guard<std::mutex> hold(replayLock);
    auto found = replay.devices.find(request.devicePath);
    if (replay.active && found != replay.devices.end()) {
        DeviceSteps& device = found->second;
        const int64_t pipe = PipeNumberOf(request.pipeName);
        if (request.op == RequestView::Op::Read) return ReplayRead(device, request, pipe, end);
        if (request.op == RequestView::Op::Write) return ReplayWrite(device, request, pipe, end);
        if (request.code == quelvix::IOCTL_PIPE_RESET ? ReplayReset(device, request, end)
                                                    : ReplayVendor(device, request, end)) {
            return;
        }
        // Left to the device, which is there while the listing lists it.
        if (replay.listedPaths.count(request.devicePath) == 0) {
            end->outcome = Outcome::Fails(ERROR_DEVICE_NOT_CONNECTED);
            return;
        }
    }
    qvsim::ScriptedBehaviour().Request(qvsim::ScriptedBehaviour().context, request, end);
}

// The recorded write or vendor request that never came and should have
// come first: the earliest, by `t` and then by line, of the queues' fronts.
void LeftoversEntry(void*, std::vector<std::string>* lines) {
    std::lock_guard<std::mutex> hold(replayLock);
    if (!replay.active || replay.compare == COMPARE_NONE || !replay.difference.empty()) return;
    const Event* first = nullptr;
    std::string what;
    auto consider = [&](const Event& step, const std::string& text) {
        if (first != nullptr && (first->t < step.t || (first->t == step.t && first->line <= step.line))) return;
        first = &step;
        what = text;
    };
    for (auto& entry : replay.devices) {
        const DeviceSteps& device = entry.second;
        for (auto& queue : device.writes) {
            if (queue.second.empty()) continue;
            const Event& step = queue.second.front();
            consider(step, WriteText(step.length, step.data) + " on " + Where(device, step.pipe));
        }
        if (!device.vendor.empty()) consider(device.vendor.front(), VendorText(device.vendor.front()) + " on " + Where(device, NO_PIPE));
    }
    if (first != nullptr) {
        lines->push_back(replay.file + ":" + std::to_string(first->line) + ": recorded " + what + ", which never came");
    }
}

void ReleaseEntry(void*) {
    std::lock_guard<std::mutex> hold(replayLock);
    if (replay.log != nullptr) fclose(replay.log);
    replay = ReplayState();
}

const qvsim::DeviceBehaviour replayBehaviour = {nullptr, ListEntry, OpenEntry, RequestEntry, LeftoversEntry,
                                                ReleaseEntry};

// The recording's steps in the order each queue takes them: by `t`, and
// in the file's order where `t` is the same.
std::vector<const Event*> InQueueOrder(const Recording& recording) {
    std::vector<const Event*> steps;
    for (const Event& step : recording.events) steps.push_back(&step);
    std::stable_sort(steps.begin(), steps.end(), [](const Event* a, const Event* b) { return a->t < b->t; });
    return steps;
}

void Queue(const Recording& recording, ReplayState* state) {
    for (size_t k = 0; k < recording.devices.size(); ++k) state->devices[recording.devices[k]].number = (int32_t)k;
    for (const Event* each : InQueueOrder(recording)) {
        const Event& step = *each;
        if (step.kind == Kind::List) {
            Listing listing;
            listing.error = step.error;
            listing.line = step.line;
            GUID cls = quelvix::DefaultClassGuid();
            quelvix::ParseGuidText(step.cls.data(), step.cls.size(), &cls);
            for (const std::string& path : step.paths) listing.members.push_back({path, cls});
            state->listings.push_back(listing);
            continue;
        }
        DeviceSteps& device = state->devices[recording.devices[(size_t)step.device]];
        const std::string pipe = step.name.empty() ? PipeNameOf(step.pipe) : step.name;
        switch (step.kind) {
            case Kind::Open: device.opens[pipe].push_back(step); break;
            case Kind::Read: device.reads[pipe].push_back(step); break;
            case Kind::Write: device.writes[pipe].push_back(step); break;
            case Kind::Reset: device.resets[pipe].push_back(step); break;
            case Kind::Vendor: device.vendor.push_back(step); break;
            case Kind::List: break;
        }
    }
    // Until the library lists, the first listing is what is there.
    if (!state->listings.empty()) {
        for (const qvsim::Member& member : state->listings.front().members) state->listedPaths.insert(member.path);
    }
}

}  // namespace

ReplayOnlooker::ReplayOnlooker() { ++onlookers; }
ReplayOnlooker::~ReplayOnlooker() { --onlookers; }

bool Replay(const Recording& recording, const ReplayOptions& options, std::string* error) {
    FILE* log = nullptr;
    if (!options.log.empty()) {
        log = fopen(options.log.c_str(), "ab");
        if (log == nullptr) {
            if (error != nullptr) *error = "cannot open " + options.log + ": " + strerror(errno);
            return false;
        }
        setvbuf(log, nullptr, _IONBF, 0);
    }
    qvsim::Reset();
    {
        std::lock_guard<std::mutex> hold(replayLock);
        replay = ReplayState();
        replay.log = log;
        replay.active = true;
        replay.compare = options.compare;
        replay.timeFactor = options.timeFactor < 0 ? 0 : options.timeFactor;
        replay.file = recording.file.empty() ? "the recording" : recording.file;
        Queue(recording, &replay);
    }
    // The recorded devices are known to the simulator; what they list and
    // do is the replay's.
    for (const std::string& path : recording.devices) qvsim::Plug(path);
    qvsim::SetDeviceBehaviour(&replayBehaviour);
    return true;
}

std::vector<std::string> ReplayDifferences() {
    {
        std::lock_guard<std::mutex> hold(replayLock);
        if (!replay.difference.empty()) return {replay.difference};
    }
    std::vector<std::string> waiting;
    LeftoversEntry(nullptr, &waiting);
    return waiting;
}

}  // namespace qvrec
