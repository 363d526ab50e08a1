// The kit's C interface for what a test reads back: the trace, the vendor
// blocks, the counts and what is left over. Each function takes the
// simulator's record (sim/sim.h) and lays it out flat.
#include <algorithm>

#include "sim/sim.h"
#include "testkit/kit_calls.h"

namespace {

// Copies a string into a fixed field, cut to fit, always NUL-terminated.
template <size_t N>
void CopyCut(char (&field)[N], const std::string& value) {
    // One byte is kept back for the NUL. For a field of 8 and a string of 10, n is min(10, 7) = 7
    // and the NUL goes to field[7].
    const size_t n = std::min(value.size(), N - 1);
    memcpy(field, value.data(), n);
    field[n] = '\0';
}

qvkit_trace_entry Flat(const qvsim::TraceEntry& e) {
    // Zeroed first, so the bytes behind each string's NUL are zero and not leftover stack
    // contents.
    qvkit_trace_entry flat{};
    CopyCut(flat.function, e.function);
    CopyCut(flat.name, e.path);
    // The full length, not the cut one: a value not smaller than the name field's size tells the
    // caller that the name was cut.
    flat.name_length = (uint32_t)e.path.size();
    flat.flags = e.flags;
    flat.code = e.code;
    flat.index = e.index;
    flat.size = e.size;
    flat.wait = e.wait;
    // Widened to 64 bits, so the field has the same size in 32-bit and 64-bit builds.
    flat.handle = (uint64_t)e.handle;
    return flat;
}

qvkit_vendor_block Flat(const qvsim::VendorBlock& b) {
    qvkit_vendor_block flat{};
    flat.code = b.code;
    flat.param = b.param;
    flat.length = b.length;
    flat.buffer = b.buffer;
    flat.request = b.request;
    flat.input_size = b.inputSize;
    flat.output_size = b.outputSize;
    flat.buffer_is_output = b.bufferIsOutput ? 1 : 0;
    // The driver reads at most 64 data bytes from a block, all of which fit.
    flat.payload_size = (uint32_t)std::min(b.payload.size(), sizeof flat.payload);
    // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
    if (flat.payload_size != 0) memcpy(flat.payload, b.payload.data(), flat.payload_size);
    return flat;
}

// The template parameter Flat hides the functions of that name, hence ::Flat in the loop; the
// record's type then picks the overload.
template <typename Flat, typename Record>
std::vector<Flat> AllFlat(const std::vector<Record>& records) {
    std::vector<Flat> flat;
    flat.reserve(records.size());
    for (const Record& r : records) flat.push_back(::Flat(r));
    return flat;
}

}  // namespace

extern "C" {

QVKIT_API int32_t QVKIT_CALL qvkit_trace(qvkit_trace_entry* entries, uint32_t capacity, uint32_t* count) {
    return kit::Run(__func__, [&](const char* fn) {
        // The whole list is flattened even when capacity is 0 and only the count is wanted.
        return kit::CopyList(fn, AllFlat<qvkit_trace_entry>(qvsim::Trace()), entries, capacity, count);
    });
}

// The count is in characters and includes the final NUL: the lines "ab" and "c" become "ab\nc\n"
// plus NUL, so 6.
QVKIT_API int32_t QVKIT_CALL qvkit_trace_text(char* text, uint32_t capacity, uint32_t* count) {
    return kit::Run(__func__, [&](const char* fn) {
        return kit::CopyList(fn, kit::Text(qvsim::TraceLines()), text, capacity, count);
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_clear_trace(void) {
    return kit::Run(__func__, [](const char*) {
        qvsim::ClearTrace();
        return QVKIT_OK;
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_vendor_blocks(qvkit_vendor_block* blocks, uint32_t capacity, uint32_t* count) {
    return kit::Run(__func__, [&](const char* fn) {
        return kit::CopyList(fn, AllFlat<qvkit_vendor_block>(qvsim::VendorBlocks()), blocks, capacity, count);
    });
}

QVKIT_API int32_t QVKIT_CALL qvkit_counts_now(qvkit_counts* counts) {
    return kit::Run(__func__, [&](const char* fn) {
        if (int32_t status = kit::CheckOut(fn, counts, "counts")) return status;
        // Taken once, so all the fields come from the same GetCounts call.
        const qvsim::Counts now = qvsim::GetCounts();
        counts->open_files = now.openFiles;
        counts->open_events = now.openEvents;
        counts->open_sets = now.openSets;
        counts->in_flight = now.inFlight;
        counts->allocations = now.allocations;
        counts->releases = now.releases;
        counts->live_bytes = now.liveBytes;
        return QVKIT_OK;
    });
}

// With nothing left over the text is a lone NUL, so the count is 1, not 0; a test for "none" must
// compare with 1 or look for an empty string.
QVKIT_API int32_t QVKIT_CALL qvkit_leftovers(char* text, uint32_t capacity, uint32_t* count) {
    return kit::Run(__func__, [&](const char* fn) {
        return kit::CopyList(fn, kit::Text(qvsim::Leftovers()), text, capacity, count);
    });
}

// The same rule holds here: no violations gives count 1.
QVKIT_API int32_t QVKIT_CALL qvkit_violations(char* text, uint32_t capacity, uint32_t* count) {
    return kit::Run(__func__, [&](const char* fn) {
        return kit::CopyList(fn, kit::Text(qvsim::Violations()), text, capacity, count);
    });
}

}  // extern "C"
