// Where the tables with open addressing start a key's probe: evenly spaced
// ids, as a station's ids become after drops and refreshes, or as ids that
// differ by a multiple of the table's size, must spread over the table
// rather than chain from a few entries, where every lookup would walk the
// chain. The tests that give ids one home find those ids through the home
// function itself, whatever it is; this one asks the spread of the function.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "io/held_handles.h"
#include "registry/device_table.h"

namespace {

struct Table {
    const char* name;
    uint32_t (*home)(int32_t);
};

TEST(TableHome, EvenlySpacedIdsSpreadOverTheEntries) {
    const Table tables[] = {{"the id index", quelvix::IdIndexHome}, {"the held handles", quelvix::HeldHandleHome}};
    // Consecutive ids, small strides, and strides of the tables' sizes and beyond.
    const int64_t strides[] = {1, 2, 3, 16, 256, 1024, 4096, 65536};
    for (const Table& table : tables) {
        for (int64_t stride : strides) {
            SCOPED_TRACE(std::string(table.name) + ", ids " + std::to_string(stride) + " apart");
            std::map<uint32_t, int> keysAt;
            int crowded = 0;
            // As many ids as the device table lists at most.
            for (int64_t k = 0; k < quelvix::DEVICE_SLOTS; ++k) {
                const int keys = ++keysAt[table.home(static_cast<int32_t>(k * stride))];
                if (keys > crowded) crowded = keys;
            }
            EXPECT_LE(crowded, 2) << "ids chain from " << keysAt.size() << " entries";
        }
    }
}

}  // namespace
