// Where a key starts its probe in a table with open addressing of 2^bits
// entries. Keys that differ in a few low bits, or by a multiple of the
// table size (consecutive ids, ids equal modulo 1024), would crowd a few
// entries if the key's own low bits picked the entry; multiplying by 2^32
// divided by the golden ratio (Fibonacci hashing) and keeping the high bits
// spreads them over the whole table, and evenly spaced keys best of all.
#pragma once

#include <stdint.h>

namespace quelvix {

template <unsigned bits>
inline uint32_t TableHome(uint32_t key) {
    static_assert(bits > 0 && bits < 32, "a table of 2 to 2^31 entries");
    return (key * 0x9E3779B9u) >> (32 - bits);
}

// The entry after `entry` in a table of 2^bits entries, the last followed
// by the first.
template <unsigned bits>
inline uint32_t TableNext(uint32_t entry) {
    return (entry + 1) & ((1u << bits) - 1);
}

}  // namespace quelvix
