// A byte-for-byte copy of the library's process-wide state (every variable
// that api/library_state.h lists), for tests that must show a failed call
// left it as it was.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct TableSnapshot {
    std::vector<uint8_t> bytes;
    bool operator==(const TableSnapshot& other) const { return bytes == other.bytes; }
};
TableSnapshot TakeTableSnapshot();

// The devices in the table: id -> interface path.
std::map<int, std::string> ListedPaths();
