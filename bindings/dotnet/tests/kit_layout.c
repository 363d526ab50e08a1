/* Prints the size of every struct of quelvix_kit.h and the offset of each
 * of its fields, as this C compiler lays them out: one line "STRUCT SIZE",
 * then "STRUCT.FIELD OFFSET" for each field in order. build.sh runs it and
 * hands the lines to KitLayoutTests, which compares KitMethods' records. */
#include <stddef.h>
#include <stdio.h>

#include "quelvix_kit.h"

#define STRUCT(s) printf(#s " %zu\n", sizeof(s))
#define FIELD(s, f) printf(#s "." #f " %zu\n", offsetof(s, f))

int main(void)
{
    STRUCT(qvkit_guid);
    FIELD(qvkit_guid, data1);
    FIELD(qvkit_guid, data2);
    FIELD(qvkit_guid, data3);
    FIELD(qvkit_guid, data4);

    STRUCT(qvkit_outcome);
    FIELD(qvkit_outcome, kind);
    FIELD(qvkit_outcome, error);
    FIELD(qvkit_outcome, count);
    FIELD(qvkit_outcome, delay_ms);
    FIELD(qvkit_outcome, data_size);
    FIELD(qvkit_outcome, data);

    STRUCT(qvkit_trace_entry);
    FIELD(qvkit_trace_entry, function);
    FIELD(qvkit_trace_entry, name);
    FIELD(qvkit_trace_entry, name_length);
    FIELD(qvkit_trace_entry, flags);
    FIELD(qvkit_trace_entry, code);
    FIELD(qvkit_trace_entry, index);
    FIELD(qvkit_trace_entry, size);
    FIELD(qvkit_trace_entry, wait);
    FIELD(qvkit_trace_entry, handle);

    STRUCT(qvkit_vendor_block);
    FIELD(qvkit_vendor_block, code);
    FIELD(qvkit_vendor_block, param);
    FIELD(qvkit_vendor_block, length);
    FIELD(qvkit_vendor_block, buffer);
    FIELD(qvkit_vendor_block, request);
    FIELD(qvkit_vendor_block, input_size);
    FIELD(qvkit_vendor_block, output_size);
    FIELD(qvkit_vendor_block, buffer_is_output);
    FIELD(qvkit_vendor_block, payload_size);
    FIELD(qvkit_vendor_block, payload);

    STRUCT(qvkit_counts);
    FIELD(qvkit_counts, open_files);
    FIELD(qvkit_counts, open_events);
    FIELD(qvkit_counts, open_sets);
    FIELD(qvkit_counts, in_flight);
    FIELD(qvkit_counts, allocations);
    FIELD(qvkit_counts, releases);
    FIELD(qvkit_counts, live_bytes);
    return 0;
}
