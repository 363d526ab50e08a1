// The table of held handles: ids that share a home entry, closes in any
// order, a table that wraps around its end, and a full table.
#include <string>
#include <vector>

#include "io/held_handles.h"
#include "registry/device_table.h"
#include "tests/host/core_fixture.h"

namespace {

constexpr int32_t SLOTS = quelvix::OPEN_HANDLE_SLOTS;

// One device is plugged and listed; HoldAs gives it any id before holding
// it, so that a test can hold many ids without a refresh for each.
class HeldHandles : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        qvsim::Plug(kPath);
        ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    }
    void TearDown() override {
        for (uintptr_t handle : qvsim::OpenFileHandles()) CloseHandle((HANDLE)handle);
        CoreTest::TearDown();
    }

    // Holds the device under `id`; gives the handle it opened, or 0. Only
    // a refresh gives ids, so the test indexes the one it sets itself.
    static uintptr_t HoldAs(int32_t id) {
        quelvix::deviceList.head->id = id;
        quelvix::nextDeviceId = id + 1;
        quelvix::IndexDeviceIds();
        qvsim::ClearTrace();
        if (Multi_OpenDev(id) != 0) return 0;
        return Calls("CreateFileA").at(0).handle;
    }
    // The handle that Multi_CloseDev(id) closes, or 0 when it closes none.
    static uintptr_t ClosedBy(int32_t id) {
        qvsim::ClearTrace();
        EXPECT_EQ(Multi_CloseDev(id), 0);
        const auto closes = Calls("CloseHandle");
        EXPECT_LE(closes.size(), 1u);
        return closes.empty() ? 0 : closes[0].handle;
    }

    const std::string kPath = "\\\\?\\usb#vid_04b4&pid_1004#held#{77f49320}";
};

TEST_F(HeldHandles, EachCloseFindsItsOwnHandleWhateverTheOrder) {
    struct Case {
        const char* what;
        std::vector<int32_t> held;     // in the order they are held
        std::vector<int32_t> closing;  // in the order they are closed
    };
    const Case cases[] = {
        {"one home, closed first to last", {5, SLOTS + 5, 2 * SLOTS + 5}, {5, SLOTS + 5, 2 * SLOTS + 5}},
        {"one home, closed last to first", {5, SLOTS + 5, 2 * SLOTS + 5}, {2 * SLOTS + 5, SLOTS + 5, 5}},
        {"one home, the middle first", {5, SLOTS + 5, 2 * SLOTS + 5}, {SLOTS + 5, 5, 2 * SLOTS + 5}},
        {"two homes in one run", {5, SLOTS + 5, 6, SLOTS + 6, 7}, {SLOTS + 5, 5, 7, 6, SLOTS + 6}},
        {"a run across the end", {SLOTS - 1, 2 * SLOTS - 1, 0, SLOTS}, {SLOTS - 1, SLOTS, 0, 2 * SLOTS - 1}},
        {"large ids", {INT32_MAX - 1, 2000000000, 1023, 1024}, {1024, INT32_MAX - 1, 1023, 2000000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uintptr_t> handles;
        for (int32_t id : c.held) {
            handles.push_back(HoldAs(id));
            ASSERT_NE(handles.back(), 0u) << id;
        }
        // Each close must still find its own entry after the closes before
        // it have moved entries back.
        for (int32_t id : c.closing) {
            size_t at = 0;
            while (c.held[at] != id) ++at;
            EXPECT_EQ(ClosedBy(id), handles[at]) << id;
            EXPECT_EQ(ClosedBy(id), 0u) << "a second close of " << id;
        }
        EXPECT_EQ(qvsim::OpenFileHandles(), std::vector<uintptr_t>{});
    }
}

TEST_F(HeldHandles, AFullTableRefusesANewIdBeforeOpeningAnything) {
    for (int32_t id = 0; id < SLOTS; ++id) ASSERT_NE(HoldAs(id * 3), 0u) << id;

    EXPECT_EQ(HoldAs(SLOTS * 3), 0u);
    EXPECT_TRUE(Calls("CreateFileA").empty()) << "opened although the id cannot be held";

    // An id already held has its entry: holding it again still works.
    const uintptr_t again = HoldAs(6);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(ClosedBy(6), again);

    // The entry 6 left is free for the new id.
    const uintptr_t held = HoldAs(SLOTS * 3);
    ASSERT_NE(held, 0u);
    EXPECT_EQ(ClosedBy(SLOTS * 3), held);
}

}  // namespace
