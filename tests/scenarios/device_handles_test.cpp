// Pipe and device handles through the exports: the names that transfers
// open, ids that name no device, the handle Multi_OpenDev holds, and open
// paths that do not fit.
#include <limits.h>

#include <algorithm>
#include <functional>

#include "tests/scenarios/scenario.h"

namespace scenario {
namespace {

constexpr DWORD OVERLAPPED_FLAG = 0x40000000;  // FILE_FLAG_OVERLAPPED

class Handles : public ScenarioTest {
  protected:
    // Closes what the test left held on purpose, after checking that it is
    // exactly `held`: the library has no call that would close it.
    static void ForgetHeld(const std::vector<uintptr_t>& held) {
        EXPECT_EQ(qvsim::OpenFileHandles(), held);
        qvsim::Reset();
    }
};

TEST_F(Handles, TransfersOpenThePipeNameUnderTheDevicePath) {
    const struct {
        int32_t pipe;
        const char* name;
    } cases[] = {
        {0, "PIPE00"},  {3, "PIPE03"},   {9, "PIPE09"},  {10, "PIPE10"}, {12, "PIPE12"},
        {99, "PIPE99"}, {100, "PIPE100"}, {-1, "PIPE0-1"}, {INT_MIN, "PIPE0-2147483648"},
    };
    PlugAndInit(1);
    const std::string path = DevicePath(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvsim::PutPipeData(path, c.pipe, {0x42});
        qvsim::ClearTrace();
        uint8_t byte = 0;
        EXPECT_EQ(lib().ReadData(0, c.pipe, &byte, 1, 1000), 1);
        EXPECT_EQ(byte, 0x42);
        const auto opens = Calls("CreateFileA");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].path, path + "\\" + c.name);
        EXPECT_EQ(opens[0].flags, OVERLAPPED_FLAG);

        qvsim::ClearTrace();
        EXPECT_EQ(lib().WriteData(0, c.pipe, "w", 1, 1000), 1);
        EXPECT_EQ(qvsim::PipeData(path, c.pipe), std::vector<uint8_t>{'w'});
        EXPECT_EQ(Calls("CreateFileA")[0].path, path + "\\" + c.name);
        uint8_t drain;
        EXPECT_EQ(lib().ReadData(0, c.pipe, &drain, 1, 1000), 1);
    }
}

// Every export that takes an id, with a name for the messages.
struct IdCall {
    const char* name;
    std::function<int32_t(const Exports&, int32_t)> call;
};

std::vector<IdCall> IdCalls() {
    return {
        {"ReadData", [](const Exports& l, int32_t id) { char b[4]; return l.ReadData(id, 1, b, 4, 1000); }},
        {"WriteData", [](const Exports& l, int32_t id) { return l.WriteData(id, 1, "abcd", 4, 1000); }},
        {"OpenDev", [](const Exports& l, int32_t id) { return l.OpenDev(id); }},
        {"ScanOrPrint", [](const Exports& l, int32_t id) { return l.ScanOrPrint(id, 1, 2); }},
        {"E2prom", [](const Exports& l, int32_t id) { return l.E2prom(id, 1, 2, 3); }},
        {"VendorRead", [](const Exports& l, int32_t id) { uint8_t b = 0x77; return l.VendorRead(id, &b); }},
        {"FlushBuffer", [](const Exports& l, int32_t id) { return l.FlushBuffer(id, 1); }},
    };
}

enum class Unknown { BeforeInit, AfterFailedInit, NotReturned, Dropped };

void PrintTo(Unknown state, std::ostream* os) {
    const char* names[] = {"before any Multi_Init", "after a Multi_Init that found nothing", "ids not returned",
                           "an id whose device was dropped"};
    *os << names[(int)state];
}

class UnknownIds : public Handles, public ::testing::WithParamInterface<Unknown> {};

TEST_P(UnknownIds, ReachNothing) {
    std::vector<int32_t> ids;
    switch (GetParam()) {
        case Unknown::BeforeInit:
            ids = {0, 1, -1, 126};
            break;
        case Unknown::AfterFailedInit:
            EXPECT_EQ(Init().result, -1);
            ids = {0, -1};
            break;
        case Unknown::NotReturned:
            PlugAndInit(2);
            ids = {-1, 2, 3, 127, 1024, INT_MAX, INT_MIN};
            break;
        case Unknown::Dropped:
            PlugAndInit(3);
            qvsim::Unplug(DevicePath(1));
            EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 2}));
            ids = {1};
            break;
    }
    for (int32_t id : ids) {
        for (const IdCall& c : IdCalls()) {
            qvsim::ClearTrace();
            EXPECT_EQ(c.call(lib(), id), -1) << c.name << " " << id;
            EXPECT_EQ(qvsim::TraceLines(), std::vector<std::string>{}) << c.name << " " << id;
        }
        qvsim::ClearTrace();
        EXPECT_EQ(lib().CloseDev(id), 0);
        EXPECT_TRUE(qvsim::Trace().empty()) << "CloseDev " << id;
    }
    EXPECT_TRUE(qvsim::VendorBlocks().empty());
}

INSTANTIATE_TEST_SUITE_P(Handles, UnknownIds,
                         ::testing::Values(Unknown::BeforeInit, Unknown::AfterFailedInit, Unknown::NotReturned,
                                           Unknown::Dropped));

TEST_F(Handles, AnUnpluggedListedDeviceFailsAtItsOpenOnly) {
    PlugAndInit(1);
    qvsim::Unplug(DevicePath(0));
    for (const IdCall& c : IdCalls()) {
        qvsim::ClearTrace();
        EXPECT_EQ(c.call(lib(), 0), -1) << c.name;
        EXPECT_EQ(qvsim::TraceLines().size(), 1u) << c.name;  // the open that fails, nothing else
        EXPECT_EQ(Calls("CreateFileA").size(), 1u) << c.name;
    }
}

TEST_F(Handles, OpenDevHoldsTheNameZeroUntilCloseDev) {
    PlugAndInit(2);
    qvsim::ClearTrace();
    EXPECT_EQ(lib().OpenDev(1), 0);
    const auto opens = Calls("CreateFileA");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, DevicePath(1) + "\\0");
    EXPECT_EQ(opens[0].flags, OVERLAPPED_FLAG);
    EXPECT_EQ(qvsim::TraceLines().size(), 1u);  // no request on the held handle
    EXPECT_EQ(qvsim::OpenFileHandles(), std::vector<uintptr_t>{opens[0].handle});

    // Transfers and vendor requests open their own handles and leave it alone.
    EXPECT_EQ(lib().WriteData(1, 2, "ab", 2, 1000), 2);
    uint8_t answer = 0;
    EXPECT_EQ(lib().VendorRead(1, &answer), 0);
    for (const auto& close : Calls("CloseHandle")) EXPECT_NE(close.handle, opens[0].handle);
    EXPECT_EQ(qvsim::OpenFileHandles(), std::vector<uintptr_t>{opens[0].handle});

    qvsim::ClearTrace();
    EXPECT_EQ(lib().CloseDev(1), 0);
    ASSERT_EQ(Calls("CloseHandle").size(), 1u);
    EXPECT_EQ(Calls("CloseHandle")[0].handle, opens[0].handle);
    EXPECT_EQ(qvsim::Trace().size(), 1u);

    qvsim::ClearTrace();
    EXPECT_EQ(lib().CloseDev(1), 0);  // a second close closes nothing
    EXPECT_EQ(lib().CloseDev(0), 0);  // nor does one of an id never opened
    EXPECT_TRUE(qvsim::Trace().empty());
    char back[4];
    EXPECT_EQ(lib().ReadData(1, 2, back, sizeof back, 1000), 2);
}

TEST_F(Handles, CloseDevClosesTheHeldHandleAfterTheDeviceWasDropped) {
    PlugAndInit(1);
    ASSERT_EQ(lib().OpenDev(0), 0);
    const uintptr_t held = qvsim::OpenFileHandles().at(0);
    qvsim::Unplug(DevicePath(0));
    EXPECT_EQ(lib().OpenDev(0), -1);  // a failed open leaves the held handle in its slot
    EXPECT_EQ(Init().result, -1);
    qvsim::ClearTrace();
    EXPECT_EQ(lib().CloseDev(0), 0);
    ASSERT_EQ(Calls("CloseHandle").size(), 1u);
    EXPECT_EQ(Calls("CloseHandle")[0].handle, held);
}

TEST_F(Handles, ASecondOpenDevReplacesTheHeldHandleWithoutClosingIt) {
    PlugAndInit(1);
    ASSERT_EQ(lib().OpenDev(0), 0);
    ASSERT_EQ(lib().OpenDev(0), 0);
    const auto opens = Calls("CreateFileA");
    ASSERT_EQ(opens.size(), 3u);  // the probe, then the two holds
    const uintptr_t first = opens[1].handle, second = opens[2].handle;
    qvsim::ClearTrace();
    EXPECT_EQ(lib().CloseDev(0), 0);
    ASSERT_EQ(Calls("CloseHandle").size(), 1u);
    EXPECT_EQ(Calls("CloseHandle")[0].handle, second);
    qvsim::ClearTrace();
    EXPECT_EQ(lib().CloseDev(0), 0);
    EXPECT_TRUE(qvsim::Trace().empty());
    ForgetHeld({first});
}

TEST_F(Handles, IdsOutsideTheHeldTableTouchNothing) {
    PlugAndInit(1);
    ASSERT_EQ(lib().OpenDev(0), 0);
    qvsim::ClearTrace();
    for (int32_t id : {-1, -2, -1024, 1024, 1025, 4096, INT_MAX, INT_MIN}) {
        EXPECT_EQ(lib().CloseDev(id), 0) << id;
    }
    EXPECT_TRUE(qvsim::Trace().empty());
    EXPECT_EQ(lib().CloseDev(0), 0);
}

// Ids grow by one at every refresh that replaces a device other than the
// newest, as on a test station that swaps devices all day: after 1023 such
// refreshes with three devices present, the ids are 0, 1024 and 1025, and
// each can be held like any other.
TEST_F(Handles, IdsPastAThousandAreHeldLikeAnyOther) {
    std::vector<std::string> present = {DevicePath(0), DevicePath(1), DevicePath(2)};
    for (const std::string& path : present) qvsim::Plug(path);
    std::vector<int32_t> ids = Init().ids;
    for (int swap = 0; swap < 1023; ++swap) {
        qvsim::Unplug(present[1]);
        present.erase(present.begin() + 1);
        present.push_back(DevicePath(3 + swap));
        qvsim::Plug(present.back());
        ids = Init().ids;
    }
    ASSERT_EQ(ids, (std::vector<int32_t>{0, 1024, 1025}));

    for (size_t k = 0; k < ids.size(); ++k) {
        const int32_t id = ids[k];
        SCOPED_TRACE(id);
        qvsim::ClearTrace();
        EXPECT_EQ(lib().OpenDev(id), 0);
        const auto opens = Calls("CreateFileA");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].path, present[k] + "\\0");
        EXPECT_EQ(qvsim::OpenFileHandles(), std::vector<uintptr_t>{opens[0].handle});
        EXPECT_EQ(lib().CloseDev(id), 0);
        ASSERT_EQ(Calls("CloseHandle").size(), 1u);
        EXPECT_EQ(Calls("CloseHandle")[0].handle, opens[0].handle);
        qvsim::ClearTrace();
        EXPECT_EQ(lib().CloseDev(id), 0);  // forgotten: the second close closes nothing
        EXPECT_TRUE(qvsim::Trace().empty());
    }
}

TEST_F(Handles, AnOpenPathThatDoesNotFit255CharactersIsNeverOpened) {
    // Path lengths chosen so that path + "\" + name is 255 (fits) or 256.
    const std::string fitsPipe = "\\\\?\\" + std::string(244, 'a');  // 248 + 7 = 255
    const std::string longPipe = "\\\\?\\" + std::string(245, 'b');  // 249 + 7 = 256
    const std::string longHeld = "\\\\?\\" + std::string(250, 'c');  // 254 + 2 = 256
    qvsim::Plug(fitsPipe);
    qvsim::Plug(longPipe);
    qvsim::Plug(longHeld);
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0, 1, 2}));
    qvsim::PutPipeData(fitsPipe, 1, {1});

    char byte;
    qvsim::ClearTrace();
    EXPECT_EQ(lib().ReadData(0, 1, &byte, 1, 1000), 1);
    EXPECT_EQ(Calls("CreateFileA").at(0).path, fitsPipe + "\\PIPE01");

    qvsim::ClearTrace();
    EXPECT_EQ(lib().ReadData(1, 1, &byte, 1, 1000), -1);
    EXPECT_EQ(lib().WriteData(1, 1, "x", 1, 1000), -1);
    EXPECT_EQ(lib().OpenDev(2), -1);
    EXPECT_TRUE(qvsim::Trace().empty());

    // The devices themselves open: their paths fit the table.
    uint8_t answer;
    EXPECT_EQ(lib().VendorRead(1, &answer), 0);
    EXPECT_EQ(lib().OpenDev(1), 0);  // 249 + 2 = 251
    EXPECT_EQ(lib().CloseDev(1), 0);
}

}  // namespace
}  // namespace scenario
