// Every row of the conformance table on this build's target, one test each,
// named for its row's number and call.
#include "tests/conformance/conformance.h"

#include <gtest/gtest.h>

#include <string>

namespace conformance {
namespace {

class Conformance : public ::testing::TestWithParam<size_t> {};

TEST_P(Conformance, AsWindowsHasIt) {
    const Row& row = kRows[GetParam()];
    const Target& target = TheTarget();
    target.fresh();
    const std::string seen = row.observe(target);
    EXPECT_EQ(seen, Expected(row, target)) << row.call << " " << row.behaviour << " (Windows: " << row.windows << ")";
    EXPECT_EQ(target.leftovers(), "") << row.call << " " << row.behaviour;
}

std::string RowName(const ::testing::TestParamInfo<size_t>& info) {
    char number[8];
    snprintf(number, sizeof number, "%02u_", (unsigned)info.param);
    return std::string(number) + kRows[info.param].call;
}

INSTANTIATE_TEST_SUITE_P(Row, Conformance, ::testing::Range<size_t>(0, kRowCount), RowName);

}  // namespace
}  // namespace conformance
