// Replay: the simulator as the devices of a recording (sim.h, Replay).
//
// The recording's steps are queued per device, per pipe and per kind, so
// that a request takes the next step of its own queue whatever the other
// devices and pipes did meanwhile; a strict replay compares what comes with
// the step it takes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "sim/model.h"

namespace qvsim {
namespace {

// Counts the ReplayOnlooker objects alive on this thread. While it is above zero, ReplayListing
// does not move on to the next listing and ReplayOpen takes no recorded step, so looking around
// uses up nothing that the application is due. It is per thread, so an onlooker on one thread does
// not hold back another. ReplayRequest does not consult it.
thread_local int onlookers = 0;

// Writes cls only when the whole text fits the braced form. Replay relies on this: it fills in
// DefaultClass first and ignores the result, so an unreadable class keeps the default.
bool ParseClass(const std::string& text, GUID* cls) {
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    int used = 0;
    // The 38 characters are two braces, four hyphens and 32 hex digits. %n is not counted among
    // the 11 conversions and is stored only once the closing brace has matched, so used stays 0 if
    // the brace is absent.
    if (text.size() != 38 ||
        sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
               &b[4], &b[5], &b[6], &b[7], &used) != 11 ||
        used != 38) {
        return false;
    }
    cls->Data1 = d1;
    cls->Data2 = (unsigned short)d2;
    cls->Data3 = (unsigned short)d3;
    for (int k = 0; k < 8; ++k) cls->Data4[k] = (unsigned char)b[k];
    return true;
}

// NO_PIPE gives the empty name, which is also the queue key of a request whose pipeName is empty.
std::string PipeNameOf(int64_t pipe) { return pipe == qvrec::NO_PIPE ? std::string() : DriverPipeName((int32_t)pipe); }

// Gives two hex digits a byte, high half first, for at most 32 bytes: 32 bytes show as 64 digits,
// and a 33rd adds only the dots.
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

std::string Where(const DeviceReplay& device, int64_t pipe) {
    std::string where = "device " + std::to_string(device.number);
    if (pipe != qvrec::NO_PIPE) where += " pipe " + std::to_string(pipe);
    return where;
}

// The length is given apart from the bytes, since Shown may cut them short and an empty vector
// adds no text.
std::string WriteText(uint32_t length, const std::vector<uint8_t>& data) {
    return "a write of " + std::to_string(length) + " bytes" + (data.empty() ? "" : " " + Shown(data));
}

std::string VendorText(bool in, uint32_t request, uint32_t param, uint32_t length, const std::vector<uint8_t>& data) {
    // The longest text, an out request with all three numbers at their 32-bit maximum, takes 66
    // characters and so fits. The data is appended outside this buffer.
    char text[96];
    snprintf(text, sizeof text, "a vendor request %s 0x%X param %u length %u", in ? "in" : "out", (unsigned)request,
             (unsigned)param, (unsigned)length);
    return text + (data.empty() ? std::string() : " data " + Shown(data));
}

std::string ReadText(uint32_t length) { return "a read of " + std::to_string(length) + " bytes"; }

// The first difference only: what follows it mostly follows from it.
void Differ(const std::string& text) {
    ReplayState& replay = model().replay;
    if (replay.compare == COMPARE_NONE || !replay.difference.empty()) return;
    replay.difference = text;
    model().violations.push_back(text);
}

void DifferAtLine(int line, const std::string& recorded, const std::string& came) {
    Differ(model().replay.file + ":" + std::to_string(line) + ": recorded " + recorded + ", came " + came);
}

// A request that came after its queue ran out names the step it came
// after: the one its queue took last.
void DifferUnrecorded(const DeviceReplay& device, const std::string& queue, int64_t pipe, const std::string& came) {
    auto last = device.lastTaken.find(queue);
    const std::string after = last == device.lastTaken.end() ? "the recording has none on " + Where(device, pipe)
                                                             : "after line " + std::to_string(last->second) +
                                                                   ", the last of " + Where(device, pipe);
    Differ(model().replay.file + ": came " + came + " that the recording does not have (" + after + ")");
}

// The front step of a queue, taken: the queue remembers its line.
qvrec::Event Take(DeviceReplay& device, std::deque<qvrec::Event>& queue, const std::string& key) {
    qvrec::Event step = queue.front();
    queue.pop_front();
    device.lastTaken[key] = step.line;
    return step;
}

// The outcome that gives the application what the recorded request gave.
// A request still under way when the recording stopped pends until the
// library gives up on it, as one that timed out does. A driver that said
// more than the request's length says it again, so that the library cuts
// its count as it did.
Outcome OutcomeOf(const qvrec::Event& step, Request& request) {
    const double factor = model().replay.timeFactor;
    if (step.end == qvrec::End::TimedOut || step.end == qvrec::End::Unfinished) {
        request.replayTimesOut = true;
        return Outcome::PendsUntilCancel();
    }
    const DWORD error = step.end == qvrec::End::Failed ? step.error : 0;
    const uint32_t reported = step.driverCount > step.length ? step.driverCount : step.count;
    const int64_t count = error == 0 ? (int64_t)reported : -1;
    if (!step.pending) return error != 0 ? Outcome::Fails(error) : Outcome::Completes(count, step.data);
    const double scaled = step.ms * factor;
    if (scaled < 1) return Outcome::CompletesOnWait(error, count, step.data);
    return Outcome::CompletesAfter(scaled > 4e9 ? 4000000000u : (uint32_t)scaled, error, count, step.data);
}

// The input of a vendor request, copied over it byte for byte, so the order and width of the
// fields must match what callers send. The buffer field is a 32-bit value that
// PlatformResolveAddress turns into a pointer.
struct Block {
    uint32_t param, length, buffer, request;
};

// Whether the bytes both writes have are the same.
bool SameBytes(const std::vector<uint8_t>& recorded, const std::vector<uint8_t>& sent) {
    const size_t shared = std::min(recorded.size(), sent.size());
    return std::equal(recorded.begin(), recorded.begin() + (ptrdiff_t)shared, sent.begin());
}

// The recording's steps in the order each queue takes them: by `t`, and
// in the file's order where `t` is the same.
std::vector<const qvrec::Event*> InQueueOrder(const qvrec::Recording& recording) {
    std::vector<const qvrec::Event*> steps;
    for (const qvrec::Event& step : recording.events) steps.push_back(&step);
    std::stable_sort(steps.begin(), steps.end(),
                     [](const qvrec::Event* a, const qvrec::Event* b) { return a->t < b->t; });
    return steps;
}

}  // namespace

// Onlookers may nest, since this is a count. Each must be destroyed on the thread that made it, or
// the two threads' counts go wrong.
ReplayOnlooker::ReplayOnlooker() { ++onlookers; }
ReplayOnlooker::~ReplayOnlooker() { --onlookers; }

void Replay(const qvrec::Recording& recording, const ReplayOptions& options) {
    Reset();
    Model& m = model();
    Guard guard(m.lock);
    ReplayState& replay = m.replay;
    replay = ReplayState();
    replay.active = true;
    replay.compare = options.compare;
    replay.timeFactor = options.timeFactor < 0 ? 0 : options.timeFactor;
    replay.file = recording.file.empty() ? "the recording" : recording.file;
    for (size_t k = 0; k < recording.devices.size(); ++k) {
        m.devices[recording.devices[k]].present = false;
        replay.devices[recording.devices[k]].number = (int32_t)k;
    }
    for (const qvrec::Event* each : InQueueOrder(recording)) {
        const qvrec::Event& step = *each;
        if (step.kind == qvrec::Kind::List) {
            Listing listing;
            listing.error = step.error;
            GUID cls = DefaultClass();
            ParseClass(step.cls, &cls);
            for (const std::string& path : step.paths) listing.members.push_back({path, cls});
            replay.listings.push_back(listing);
            continue;
        }
        DeviceReplay& device = replay.devices[recording.devices[(size_t)step.device]];
        const std::string pipe = step.name.empty() ? PipeNameOf(step.pipe) : step.name;
        switch (step.kind) {
            case qvrec::Kind::Open: device.opens[pipe].push_back(step); break;
            case qvrec::Kind::Read: device.reads[pipe].push_back(step); break;
            case qvrec::Kind::Write: device.writes[pipe].push_back(step); break;
            case qvrec::Kind::Reset: device.resets[pipe].push_back(step); break;
            case qvrec::Kind::Vendor: device.vendor.push_back(step); break;
            case qvrec::Kind::List: break;
        }
    }
    // Until the library lists, the first listing is what is plugged.
    if (!replay.listings.empty()) {
        m.interfaces = replay.listings.front().members;
        for (const Interface& member : m.interfaces) m.devices[member.path].present = true;
    }
}

DWORD ReplayListing() {
    Model& m = model();
    ReplayState& replay = m.replay;
    if (!replay.active || replay.listings.empty()) return 0;
    size_t shown = replay.listed == 0 ? 0 : replay.listed - 1;
    if (onlookers == 0) {
        shown = replay.listed < replay.listings.size() ? replay.listed : replay.listings.size() - 1;
        ++replay.listed;
    }
    const Listing& listing = replay.listings[shown];
    // A failed listing leaves the interfaces and the devices' presence as they were.
    if (listing.error != 0) return listing.error;
    m.interfaces = listing.members;
    // All are cleared before the listed ones are set, so a device missing from this listing
    // becomes absent.
    for (auto& device : replay.devices) m.devices[device.first].present = false;
    for (const Interface& member : m.interfaces) m.devices[member.path].present = true;
    return 0;
}

// True means a recorded open was used up and *error holds its result. False leaves *error
// untouched and the decision to the caller.
bool ReplayOpen(const std::string& path, const std::string& pipeName, DWORD* error) {
    ReplayState& replay = model().replay;
    if (!replay.active || onlookers != 0) return false;
    auto device = replay.devices.find(path);
    if (device == replay.devices.end()) return false;
    std::deque<qvrec::Event>& opens = device->second.opens[pipeName];
    if (opens.empty()) return false;
    *error = opens.front().error;
    opens.pop_front();
    return true;
}

bool ReplayRequest(Request& request, const void* input, DWORD inputSize) {
    ReplayState& replay = model().replay;
    if (!replay.active) return false;
    const uint32_t compare = replay.compare;
    auto found = replay.devices.find(request.devicePath);
    if (found == replay.devices.end()) return false;
    DeviceReplay& device = found->second;
    const std::string& pipe = request.pipeName;
    // "PIPE0" and the number below 10 (negative ones too), "PIPE" and the number from 10 on.
    const int64_t pipeNumber = pipe.empty() ? qvrec::NO_PIPE
                               : strtol(pipe.c_str() + (pipe.compare(0, 5, "PIPE0") == 0 && pipe.size() > 5 ? 5 : 4),
                                        nullptr, 10);
    request.replayed = true;
    request.scripted = true;

    if (request.op == Request::Op::Read) {
        std::deque<qvrec::Event>& reads = device.reads[pipe];
        if (reads.empty()) {
            DifferUnrecorded(device, "r" + pipe, pipeNumber, ReadText(request.outputSize));
            request.replayTimesOut = true;
            request.outcome = Outcome::PendsUntilCancel();
            return true;
        }
        const qvrec::Event step = Take(device, reads, "r" + pipe);
        if ((compare & COMPARE_READ_LENGTH) != 0 && step.length != request.outputSize) {
            DifferAtLine(step.line, ReadText(step.length) + " on " + Where(device, pipeNumber),
                         ReadText(request.outputSize));
        }
        request.outcome = OutcomeOf(step, request);
        return true;
    }
    if (request.op == Request::Op::Write) {
        const std::vector<uint8_t> sent =
            input != nullptr ? std::vector<uint8_t>((const uint8_t*)input, (const uint8_t*)input + inputSize)
                             : std::vector<uint8_t>();
        std::deque<qvrec::Event>& writes = device.writes[pipe];
        if (writes.empty()) {
            DifferUnrecorded(device, "w" + pipe, pipeNumber, WriteText(inputSize, sent) + " on " + Where(device, pipeNumber));
            request.outcome = Outcome::Completes(inputSize);
            return true;
        }
        const qvrec::Event step = Take(device, writes, "w" + pipe);
        const bool bytesDiffer = (compare & COMPARE_WRITE_BYTES) != 0 && !SameBytes(step.data, sent);
        const bool lengthDiffers = (compare & COMPARE_WRITE_LENGTH) != 0 && step.length != inputSize;
        if (bytesDiffer || lengthDiffers) {
            DifferAtLine(step.line, WriteText(step.length, step.data) + " on " + Where(device, pipeNumber),
                         WriteText(inputSize, sent));
        }
        request.outcome = OutcomeOf(step, request);
        return true;
    }
    if (request.code == IOCTL_PIPE_RESET) {
        std::deque<qvrec::Event>& resets = device.resets[pipe];
        if (resets.empty()) return request.replayed = request.scripted = false, false;
        request.outcome = OutcomeOf(Take(device, resets, "reset" + pipe), request);
        return true;
    }
    Block block{};
    if ((request.code != IOCTL_VENDOR_IN && request.code != IOCTL_VENDOR_OUT) || input == nullptr ||
        inputSize != sizeof block) {
        return request.replayed = request.scripted = false, false;
    }
    memcpy(&block, input, sizeof block);
    const bool in = request.code == IOCTL_VENDOR_IN;
    std::vector<uint8_t> data;
    const void* named = block.buffer != 0 ? PlatformResolveAddress(block.buffer) : nullptr;
    if (!in && named != nullptr && block.length <= 65536) {
        data.assign((const uint8_t*)named, (const uint8_t*)named + block.length);
    }
    const std::string came = VendorText(in, block.request, block.param, block.length, data);
    if (device.vendor.empty()) {
        DifferUnrecorded(device, "v", qvrec::NO_PIPE, came + " on " + Where(device, qvrec::NO_PIPE));
        return request.replayed = request.scripted = false, false;
    }
    const qvrec::Event step = Take(device, device.vendor, "v");
    if ((compare & COMPARE_VENDOR_FIELDS) != 0 &&
        (step.vendorIn != in || step.request != block.request || step.param != block.param ||
         step.length != block.length || (!in && step.data != data))) {
        DifferAtLine(step.line,
                     VendorText(step.vendorIn, step.request, step.param, step.length,
                                step.vendorIn ? std::vector<uint8_t>() : step.data) +
                         " on " + Where(device, qvrec::NO_PIPE),
                     came);
    }
    request.outcome = OutcomeOf(step, request);
    if (!in) request.outcome.data.clear();
    return true;
}

// Shortens or stretches only a wait on the event of a request that is to time out: 1000 ms at a
// factor of 0.1 becomes 100. Other waits keep their time, and an infinite one stays infinite.
DWORD ReplayWaitTime(uintptr_t event, DWORD timeoutMs) {
    Model& m = model();
    if (!m.replay.active || timeoutMs == INFINITE) return timeoutMs;
    for (auto& entry : m.inFlight) {
        if (entry.second->event == event && entry.second->replayTimesOut) {
            return (DWORD)(timeoutMs * m.replay.timeFactor);
        }
    }
    return timeoutMs;
}

// The recorded write or vendor request that never came and should have
// come first: the earliest, by `t` and then by line, of the queues' fronts.
std::vector<std::string> ReplayLeftovers() {
    ReplayState& replay = model().replay;
    std::vector<std::string> left;
    if (!replay.active || replay.compare == COMPARE_NONE || !replay.difference.empty()) return left;
    const qvrec::Event* first = nullptr;
    std::string what;
    auto consider = [&](const qvrec::Event& step, const std::string& text) {
        if (first != nullptr && (first->t < step.t || (first->t == step.t && first->line <= step.line))) return;
        first = &step;
        what = text;
    };
    for (auto& entry : replay.devices) {
        const DeviceReplay& device = entry.second;
        for (auto& queue : device.writes) {
            if (queue.second.empty()) continue;
            const qvrec::Event& step = queue.second.front();
            consider(step, WriteText(step.length, step.data) + " on " + Where(device, step.pipe));
        }
        if (!device.vendor.empty()) {
            const qvrec::Event& step = device.vendor.front();
            consider(step, VendorText(step.vendorIn, step.request, step.param, step.length,
                                      step.vendorIn ? std::vector<uint8_t>() : step.data) +
                               " on " + Where(device, qvrec::NO_PIPE));
        }
    }
    if (first != nullptr) {
        left.push_back(replay.file + ":" + std::to_string(first->line) + ": recorded " + what + ", which never came");
    }
    return left;
}

std::vector<std::string> ReplayDifferences() {
    Guard guard(model().lock);
    const ReplayState& replay = model().replay;
    if (!replay.difference.empty()) return {replay.difference};
    return ReplayLeftovers();
}

}  // namespace qvsim
