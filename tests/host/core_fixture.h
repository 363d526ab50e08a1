// A fixture for the tests that look inside the core: the library's tables
// back in their load state and a reset simulator before each test, and a
// check after it that nothing was left open, allocated or misused.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/library_state.h"
#include "quelvix.h"
#include "sim/sim.h"

// `count` ids, ascending from `from`, whose probes start at entry `at` of a
// table that `home` places ids in: found by search, whatever spreads the
// ids over the table.
inline std::vector<int32_t> IdsWithHome(uint32_t (*home)(int32_t), uint32_t at, size_t count, int32_t from = 0) {
    std::vector<int32_t> ids;
    for (int32_t id = from; ids.size() < count; ++id) {
        if (home(id) == at) ids.push_back(id);
    }
    return ids;
}

class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RestoreLoadState();
        qvsim::Reset();
    }

    void TearDown() override {
        EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
    }

    // Multi_Init's result and the ids it reported; the outputs must stay
    // untouched when it returns -1.
    struct InitResult {
        int32_t result;
        std::vector<int32_t> ids;
    };
    static InitResult Init() {
        std::vector<int32_t> ids(127, -7);
        int32_t count = -7;
        InitResult out{Multi_Init(ids.data(), &count), {}};
        if (out.result == 0) {
            out.ids.assign(ids.begin(), ids.begin() + count);
        } else {
            EXPECT_EQ(count, -7) << "count written on failure";
            EXPECT_EQ(ids, std::vector<int32_t>(127, -7)) << "ids written on failure";
        }
        return out;
    }

    // The trace entries of one function.
    static std::vector<qvsim::TraceEntry> Calls(const std::string& function) { return qvsim::TraceOf(function); }
};
