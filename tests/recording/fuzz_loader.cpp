// libFuzzer's entry for the recording loader (tests/recording/fuzz.sh). Any
// input either loads or is refused with a message, without a crash, a leak
// or undefined behaviour; a recording that loads is written out again and
// must load again to the same events.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "recording/format.h"

namespace {

bool Same(const qvrec::Event& a, const qvrec::Event& b) {
    return a.kind == b.kind && a.name == b.name && a.cls == b.cls && a.paths == b.paths && a.device == b.device &&
           a.pipe == b.pipe && a.length == b.length && a.data == b.data && a.count == b.count &&
           a.driverCount == b.driverCount && a.end == b.end && a.error == b.error && a.pending == b.pending &&
           a.vendorIn == b.vendorIn && a.request == b.request && a.param == b.param;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvrec::Recording recording;
    std::string error;
    if (!qvrec::ParseRecording((const char*)data, size, "input", &recording, &error)) {
        if (error.compare(0, 6, "input:") != 0) abort();  // every refusal names the file and the line
        return 0;
    }
    std::string text = qvrec::FormatHeader(recording.header) + "\n";
    for (const qvrec::Event& event : recording.events) text += qvrec::FormatEvent(event) + "\n";
    qvrec::Recording again;
    if (!qvrec::ParseRecording(text.data(), text.size(), "again", &again, &error)) abort();
    if (again.events.size() != recording.events.size() || again.devices != recording.devices) abort();
    for (size_t k = 0; k < again.events.size(); ++k) {
        if (!Same(again.events[k], recording.events[k])) abort();
    }
    return 0;
}
