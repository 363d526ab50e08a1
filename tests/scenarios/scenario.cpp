/*
 * Brings the library up and down around each test and runs Multi_Init on marker-filled outputs, so
 * that writes where none belong show up as failures.
 */
#include "tests/scenarios/scenario.h"

#include <stdio.h>

namespace scenario {

void ScenarioTest::SetUp() {
    exports_ = &StartLibrary();
    qvsim::Reset();
}

void ScenarioTest::TearDown() {
    // Leftovers are checked while the library is still up, before StopLibrary takes it down.
    ExpectNothingLeft();
    StopLibrary();
}

std::string ScenarioTest::DevicePath(int i) {
    char path[80];
    snprintf(path, sizeof path, "\\\\?\\usb#vid_1234&pid_5678#%04d#{77f49320-16ef-11d2-ad51-006097b514dd}", i);
    return path;
}

std::vector<int32_t> ScenarioTest::PlugAndInit(int n) {
    for (int i = 0; i < n; ++i) qvsim::Plug(DevicePath(i));
    InitResult init = Init();
    EXPECT_EQ(init.result, n > 0 ? 0 : -1);
    return init.ids;
}

ScenarioTest::InitResult ScenarioTest::Init() {
    // The marker -7 shows untouched slots: with a count of 2, ids[2] to ids[126] must still hold
    // it; after a failure, all 127 and the count must.
    std::vector<int32_t> ids(127, -7);
    int32_t count = -7;
    InitResult out;
    out.result = lib().Init(ids.data(), &count);
    out.count = count;
    if (out.result == 0) {
        for (int32_t i = 0; i < count; ++i) out.ids.push_back(ids[i]);
        for (size_t i = count; i < ids.size(); ++i) EXPECT_EQ(ids[i], -7) << "written past *count at " << i;
    } else {
        EXPECT_EQ(count, -7) << "count written on failure";
        for (int32_t id : ids) EXPECT_EQ(id, -7) << "ids written on failure";
    }
    return out;
}

void ScenarioTest::ExpectNothingLeft() {
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
}

}  // namespace scenario
