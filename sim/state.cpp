// The model's global state, the test-facing set-up calls and inspection.
#include <stdio.h>

#include "io/wire_facts.h"
#include "sim/model.h"

namespace qvsim {

// Holds the one Model that the simulated functions and the tests share, made on first use. Set-up
// calls lock it and store devices, scripts and faults; the simulated functions pass through
// EntryPoint, which traces and counts them; inspection calls copy the state out under the lock, so
// a caller's result does not change afterwards. Calls that script a device look it up through
// PluggedDevice, which records a violation when the path is unknown. Reset returns the model to an
// empty state between tests.
Model& model() {
    static Model* instance = [] {
        Model* made = new Model;  // never destroyed: driver threads may outlive main's statics
        // Runs while the static is still being initialised, so it must not call model(): entering
        // the initialisation again is undefined.
        WatchForks();
        return made;
    }();
    return *instance;
}

GUID DefaultClass() { return quelvix::DefaultClassGuid(); }

// The caller must hold the model's lock, as the counter is changed without taking it. Reset does
// not set the counter back, so a handle kept from before a reset does not name a newer object.
uintptr_t NewHandle() {
    // Far above the values a system hands out, and a multiple of 4 like them,
    // so that simulated and real handles never meet.
    Model& m = model();
    m.nextHandle += 4;
    return 0x51000000u + m.nextHandle;
}

// The unnamed Guard makes the caller show that it holds the lock.
bool CountCall(Guard&, bool canFail) {
    Model& m = model();
    ++m.callCount;
    // The test is for equality, so one arming fails at most one call. With failNth 3, a third call
    // that cannot fail uses up the turn, and the fourth goes through as usual.
    if (canFail && m.failNth != 0 && m.callCount == m.failNth) {
        m.injected = true;
        return true;
    }
    return false;
}

// The guard member is initialised first, so the trace entry and the count are made under the lock
// and stay in the same order across threads. The entry is remembered by index because a later
// push_back may move the vector's elements.
EntryPoint::EntryPoint(const char* function, bool canFail) : guard(model().lock) {
    Model& m = model();
    traceIndex_ = m.trace.size();
    m.trace.push_back(TraceEntry{function});
    injected_ = CountCall(guard, canFail);
}

void Reset() {
    Model& m = model();
    Guard guard(m.lock);
    CancelAllInFlight();
    m.interfaces.clear();
    m.devices.clear();
    m.files.clear();
    m.events.clear();
    m.sets.clear();
    m.classDevsError = 0;
    m.enumErrors.clear();
    m.enumErrorFrom = 0xFFFFFFFF;
    m.detailErrors.clear();
    m.detailSizes.clear();
    m.failNth = 0;
    m.callCount = 0;
    m.injected = false;
    m.trace.clear();
    m.vendorBlocks.clear();
    m.violations.clear();
    // A block the library still holds (a flush's drain buffer, while the
    // reset ends its read) comes back to SimFree after the reset.
    for (const auto& block : m.allocations) m.earlierAllocations.insert(block.first);
    m.allocations.clear();
    m.allocationCount = m.releaseCount = m.liveBytes = 0;
    ReleaseBehaviour();
}

namespace {

// A path with a NUL byte in it names nothing: the system's calls take C
// strings, which end at the first NUL. Records the violation when it holds one.
bool RefusedForNul(const char* caller, const std::string& path) {
    if (path.find('\0') == std::string::npos) return false;
    std::string shown;
    for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    model().violations.push_back(std::string(caller) + " names a path that holds a NUL byte: \"" + shown + "\"");
    return true;
}

}  // namespace

void Plug(const std::string& path, const GUID& cls) {
    Model& m = model();
    Guard guard(m.lock);
    if (RefusedForNul("Plug", path)) return;
    m.interfaces.push_back({path, cls});
    // A path plugged before gives its old entry back, so plugging again keeps the scripts and the
    // read answer it held.
    Device& device = m.devices[path];
    device.present = true;
    device.removalError = ERROR_DEVICE_NOT_CONNECTED;
}

bool Known(const std::string& path) {
    Guard guard(model().lock);
    return FindDevice(path) != nullptr;
}

// The caller must hold the lock. A null result means the violation is already recorded, so callers
// just return. An unplugged device is still found, since Unplug keeps its entry.
Device* PluggedDevice(const char* caller, const std::string& path) {
    if (RefusedForNul(caller, path)) return nullptr;
    Device* device = FindDevice(path);
    if (device == nullptr) {
        model().violations.push_back(std::string(caller) + " names a path no device was plugged at: \"" + path +
                                     "\"");
    }
    return device;
}

void Unplug(const std::string& path, DWORD error) {
    Model& m = model();
    Guard guard(m.lock);
    if (PluggedDevice("Unplug", path) == nullptr) return;
    std::vector<Member> kept;
    for (auto& member : m.interfaces) {
        if (member.path != path) kept.push_back(member);
    }
    m.interfaces.swap(kept);
    Device* device = FindDevice(path);
    device->present = false;
    device->removalError = error;
    EndDeviceRequests(path, error);
}

void RefuseOpens(const std::string& path, DWORD error, int times) {
    Model& m = model();
    Guard guard(m.lock);
    Device* device = PluggedDevice("RefuseOpens", path);
    if (device == nullptr) return;
    device->refuseError = error;
    // Error 0 clears the refusal whatever `times` says; otherwise 2 refuses the next two opens and
    // -1 has no limit.
    device->refuseTimes = error == 0 ? 0 : times;
}

void SetReadAnswer(const std::string& path, uint8_t value) {
    Model& m = model();
    Guard guard(m.lock);
    if (Device* device = PluggedDevice("SetReadAnswer", path)) device->readAnswer = value;
}

void FailClassDevs(DWORD error) {
    Guard guard(model().lock);
    model().classDevsError = error;
}
void FailEnumAt(DWORD index, DWORD error) {
    Guard guard(model().lock);
    // Enumeration checks whether an entry exists, not its value, so clearing has to erase it: a
    // stored 0 would still make the call fail.
    if (error == 0) {
        model().enumErrors.erase(index);
    } else {
        model().enumErrors[index] = error;
    }
}
void FailEnumFrom(DWORD index, DWORD error) {
    Guard guard(model().lock);
    // FailEnumFrom(2, error) lets indexes 0 and 1 through and fails 2 and above.
    model().enumErrorFrom = error == 0 ? 0xFFFFFFFF : index;
    model().enumErrorFromCode = error;
}
void FailDetailAt(DWORD index, DWORD error) {
    Guard guard(model().lock);
    if (error == 0) {
        model().detailErrors.erase(index);
    } else {
        model().detailErrors[index] = error;
    }
}
void OverrideDetailSize(DWORD index, DWORD size) {
    Guard guard(model().lock);
    // There is no clearing value: 0 is stored as a size like any other, and Reset is what drops
    // the override.
    model().detailSizes[index] = size;
}

void ScriptPipe(const std::string& path, int32_t pipe, const Outcome& outcome) {
    Guard guard(model().lock);
    if (Device* device = PluggedDevice("ScriptPipe", path)) {
        // The queue belongs to the pipe's driver name, so reads and writes on that pipe draw from
        // the same one.
        device->pipeScripts[DriverPipeName(pipe)].push_back(outcome);
    }
}

void ScriptControl(const std::string& path, DWORD code, const Outcome& outcome) {
    Guard guard(model().lock);
    if (Device* device = PluggedDevice("ScriptControl", path)) device->controlScripts[code].push_back(outcome);
}

void FailNthCall(int nth) {
    Guard guard(model().lock);
    model().failNth = nth;
    model().callCount = 0;
    // Arming again also forgets an earlier failure, so ask InjectedFailureHappened before that.
    model().injected = false;
}
int CallCount() {
    Guard guard(model().lock);
    return model().callCount;
}
bool InjectedFailureHappened() {
    Guard guard(model().lock);
    return model().injected;
}

std::vector<TraceEntry> Trace() {
    Guard guard(model().lock);
    return model().trace;
}

std::vector<TraceEntry> TraceOf(const std::string& function) {
    std::vector<TraceEntry> calls;
    // Trace() takes the lock and returns a copy, which lives until the loop ends; the filtering
    // itself runs unlocked.
    for (const TraceEntry& entry : Trace()) {
        if (entry.function == function) calls.push_back(entry);
    }
    return calls;
}

void ClearTrace() {
    Guard guard(model().lock);
    model().trace.clear();
}

std::vector<std::string> TraceLines() {
    std::vector<std::string> lines;
    for (const TraceEntry& e : Trace()) {
        // Holds just the short number or word. The path is joined as a string, so a long one is
        // not cut. A ReadFile of 512 bytes gives "ReadFile 512", and a function without a case
        // below gives its name alone.
        char detail[64] = "";
        if (e.function == "CreateFileA") {
            snprintf(detail, sizeof detail, " 0x%X", (unsigned)e.flags);
            lines.push_back(e.function + " " + e.path + detail);
            continue;
        }
        if (e.function == "DeviceIoControl") snprintf(detail, sizeof detail, " 0x%08X", (unsigned)e.code);
        if (e.function == "SetupDiEnumDeviceInterfaces") snprintf(detail, sizeof detail, " %u", (unsigned)e.index);
        if (e.function == "ReadFile" || e.function == "WriteFile")
            snprintf(detail, sizeof detail, " %u", (unsigned)e.size);
        if (e.function == "GetOverlappedResult") snprintf(detail, sizeof detail, " %s", e.wait ? "wait" : "nowait");
        lines.push_back(e.function + detail);
    }
    return lines;
}

std::vector<VendorBlock> VendorBlocks() {
    Guard guard(model().lock);
    return model().vendorBlocks;
}

Counts GetCounts() {
    Model& m = model();
    // One lock spans all the reads, so the figures belong to the same moment.
    Guard guard(m.lock);
    Counts counts;
    counts.openFiles = (int)m.files.size();
    counts.openEvents = (int)m.events.size();
    counts.openSets = (int)m.sets.size();
    counts.inFlight = (int)m.inFlight.size();
    counts.allocations = m.allocationCount;
    counts.releases = m.releaseCount;
    counts.liveBytes = m.liveBytes;
    return counts;
}

std::vector<std::string> Violations() {
    Guard guard(model().lock);
    return model().violations;
}

std::vector<std::string> Leftovers() {
    const Counts counts = GetCounts();
    std::vector<std::string> left;
    auto note = [&](long n, const char* what) {
        if (n != 0) left.push_back(std::to_string(n) + " " + what);
    };
    note(counts.openFiles, "file handle(s) left open");
    note(counts.openEvents, "event(s) left open");
    note(counts.openSets, "device information set(s) not destroyed");
    note(counts.inFlight, "request(s) still in flight");
    note(counts.allocations - counts.releases, "allocation(s) not released");
    note(counts.liveBytes, "byte(s) still allocated");
    for (const std::string& violation : Violations()) left.push_back(violation);
    Guard guard(model().lock);
    Behaviour().Leftovers(Behaviour().context, &left);
    return left;
}

std::vector<uintptr_t> OpenFileHandles() {
    Guard guard(model().lock);
    std::vector<uintptr_t> handles;
    // Oldest first rests on NewHandle counting upwards and on the table being walked in key order.
    for (auto& entry : model().files) handles.push_back(entry.first);
    return handles;
}

void SetPassthrough(const quelvix::Win32Table* real, MallocFunction realMalloc, FreeFunction realFree) {
    Guard guard(model().lock);
    // Only the pointer is kept, so the table must outlive its use here. Reset leaves these three
    // settings in place.
    model().real = real;
    model().realMalloc = realMalloc;
    model().realFree = realFree;
}

Outcome Outcome::Completes(int64_t count, std::vector<uint8_t> data) {
    Outcome o;
    o.kind = Kind::AtOnce;
    o.count = count;
    o.data = std::move(data);
    return o;
}
Outcome Outcome::Fails(DWORD error) {
    Outcome o;
    o.kind = Kind::FailsAtOnce;
    o.error = error;
    return o;
}
Outcome Outcome::CompletesOnWait(DWORD error, int64_t count, std::vector<uint8_t> data) {
    Outcome o;
    o.kind = Kind::OnWait;
    o.error = error;
    o.count = count;
    o.data = std::move(data);
    return o;
}
Outcome Outcome::CompletesAfter(uint32_t delayMs, DWORD error, int64_t count, std::vector<uint8_t> data) {
    // Shares the result fields with CompletesOnWait and then replaces the kind, so the end comes
    // from the delay and not from the issuer's wait.
    Outcome o = CompletesOnWait(error, count, std::move(data));
    o.kind = Kind::After;
    o.delayMs = delayMs;
    return o;
}
Outcome Outcome::PendsUntilCancel() {
    Outcome o;
    o.kind = Kind::UntilCancel;
    // Set here so that the cancelled request ends with the system's code for it and not as a
    // success.
    o.error = ERROR_OPERATION_ABORTED;
    return o;
}
// The error stays 0, so the late end counts as a success and can still deliver `data` after the
// cancel. The three misbehaving kinds below build on this and change only the kind.
Outcome Outcome::EndsAfterCancel(uint32_t delayMs, std::vector<uint8_t> data) {
    Outcome o;
    o.kind = Kind::PastCancel;
    o.delayMs = delayMs;
    o.data = std::move(data);
    return o;
}
Outcome Outcome::SignalsEarly(uint32_t delayMs, std::vector<uint8_t> data) {
    Outcome o = EndsAfterCancel(delayMs, std::move(data));
    o.kind = Kind::SignalsEarly;
    return o;
}
Outcome Outcome::LosesEvent(uint32_t delayMs, std::vector<uint8_t> data) {
    Outcome o = EndsAfterCancel(delayMs, std::move(data));
    o.kind = Kind::LosesEvent;
    return o;
}
Outcome Outcome::SignalsAtCancel(uint32_t delayMs, std::vector<uint8_t> data) {
    Outcome o = EndsAfterCancel(delayMs, std::move(data));
    o.kind = Kind::SignalsAtCancel;
    return o;
}
bool Outcome::EndsAfterItsCancel() const {
    // UntilCancel is left out because it ends with the cancel itself. A new kind that outlives
    // CancelIo has to be added here.
    return kind == Kind::PastCancel || kind == Kind::SignalsEarly || kind == Kind::SignalsAtCancel ||
           kind == Kind::LosesEvent;
}

}  // namespace qvsim
