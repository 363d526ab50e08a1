// The table of held handles: ids that share a home entry, closes in any
// order, a table that wraps around its end, and a full table.
#include <string>
#include <vector>

#include "io/held_handles.h"
#include "registry/device_table.h"
#include "tests/host/core_fixture.h"

namespace {

constexpr int32_t SLOTS = quelvix::OPEN_HANDLE_SLOTS;

// `count` ids, ascending from `from`, whose probes in the held table start at
// entry `home`.
std::vector<int32_t> IdsAt(uint32_t home, size_t count, int32_t from = 0) {
    return IdsWithHome(quelvix::HeldHandleHome, home, count, from);
}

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
    const std::vector<int32_t> five = IdsAt(5, 3), six = IdsAt(6, 2), seven = IdsAt(7, 1);
    const std::vector<int32_t> last = IdsAt(SLOTS - 1, 2), first = IdsAt(0, 2);
    const Case cases[] = {
        {"one home, closed first to last", five, five},
        {"one home, closed last to first", five, {five[2], five[1], five[0]}},
        {"one home, the middle first", five, {five[1], five[0], five[2]}},
        {"two homes in one run", {five[0], five[1], six[0], six[1], seven[0]},
         {five[1], five[0], seven[0], six[0], six[1]}},
        {"a run across the end", {last[0], last[1], first[0], first[1]}, {last[0], first[1], first[0], last[1]}},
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

// The run of ids whose home is the last entry goes on at the first.
TEST_F(HeldHandles, ARunFromTheLastEntryGoesOnAtTheFirst) {
    const std::vector<int32_t> ids = IdsAt(SLOTS - 1, 3);
    std::vector<uintptr_t> handles;
    for (int32_t id : ids) handles.push_back(HoldAs(id));
    EXPECT_EQ(quelvix::openHandleIds[SLOTS - 1], ids[0]);
    EXPECT_EQ(quelvix::openHandleIds[0], ids[1]);
    EXPECT_EQ(quelvix::openHandleIds[1], ids[2]);
    EXPECT_EQ(ClosedBy(ids[0]), handles[0]);
    EXPECT_EQ(ClosedBy(ids[2]), handles[2]);
    EXPECT_EQ(ClosedBy(ids[1]), handles[1]);
}

// A close of an id that is not held, in a full table: no entry is its own
// and none is free, so nothing is touched and no platform call is made;
// every held id still closes its own handle afterwards.
TEST_F(HeldHandles, ACloseOfAnIdNotHeldInAFullTableTouchesNothing) {
    std::vector<uintptr_t> handles;
    for (int32_t id = 0; id < SLOTS; ++id) {
        handles.push_back(HoldAs(id * 3));
        ASSERT_NE(handles.back(), 0u) << id;
    }
    for (int32_t notHeld : {1, SLOTS * 3, -1, INT32_MAX}) {
        qvsim::ClearTrace();
        EXPECT_EQ(Multi_CloseDev(notHeld), 0);
        EXPECT_EQ(qvsim::Trace().size(), 0u) << "a platform call for " << notHeld;
    }
    for (int32_t id = 0; id < SLOTS; ++id) ASSERT_EQ(ClosedBy(id * 3), handles[(size_t)id]) << id * 3;
    EXPECT_EQ(qvsim::OpenFileHandles(), std::vector<uintptr_t>{});
}

// The longest device path that Multi_OpenDev holds: 253 characters, which
// "\\0" makes 255, a full open-path buffer with its terminator. One more
// and nothing is opened.
class HeldLongPaths : public CoreTest {};

TEST_F(HeldLongPaths, ADevicePathOf253CharactersIsStillHeld) {
    for (size_t length : {253u, 254u}) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        RestoreLoadState();
        qvsim::Reset();
        const std::string path = "\\\\.\\" + std::string(length - 4, 'p');
        ASSERT_EQ(path.size(), length);
        qvsim::Plug(path);
        ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
        qvsim::ClearTrace();
        if (length == 253) {
            EXPECT_EQ(Multi_OpenDev(0), 0);
            const auto opens = Calls("CreateFileA");
            ASSERT_EQ(opens.size(), 1u);
            EXPECT_EQ(opens[0].path, path + "\\0");
            EXPECT_EQ(Multi_CloseDev(0), 0);
            EXPECT_EQ(Calls("CloseHandle").size(), 1u);
        } else {
            EXPECT_EQ(Multi_OpenDev(0), -1);
            EXPECT_EQ(qvsim::Trace().size(), 0u);
        }
    }
}

}  // namespace
