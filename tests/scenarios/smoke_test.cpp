/*
 * One pass through the main calls on two simulated devices: listing, write, read back, a timed-out
 * read and a vendor request.
 */
#include "scenario.h"

namespace scenario {
namespace {

class Smoke : public ScenarioTest {};

TEST_F(Smoke, WriteThenReadBack) {
    std::vector<int32_t> ids = PlugAndInit(2);
    ASSERT_EQ(ids, (std::vector<int32_t>{0, 1}));
    const char data[] = "hello";
    EXPECT_EQ(lib().WriteData(1, 2, data, 5, 1000), 5);
    // Zeroed because the 5 bytes written carry no terminator, and EXPECT_STREQ needs one after
    // them.
    char back[16] = {};
    EXPECT_EQ(lib().ReadData(1, 2, back, sizeof back, 1000), 5);
    EXPECT_STREQ(back, "hello");
    EXPECT_EQ(lib().ReadData(1, 2, back, sizeof back, 10), -1);  // nothing waiting: times out
    uint8_t answer = 0;
    EXPECT_EQ(lib().VendorRead(0, &answer), 0);
    EXPECT_EQ(answer, 0x5A);
}

}  // namespace
}  // namespace scenario
