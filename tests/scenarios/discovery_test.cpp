// Discovery through Multi_SetGuid and Multi_Init: the class they enumerate,
// the calls a refresh makes, and how it treats interfaces it cannot use.
#include <algorithm>

#include "tests/scenarios/scenario.h"

namespace scenario {
namespace {

class Discovery : public ScenarioTest {
  protected:
    // The path that a vendor request on `id` opens: which device holds it.
    std::string PathOf(int32_t id) {
        qvsim::ClearTrace();
        uint8_t answer = 0;
        lib().VendorRead(id, &answer);
        const auto opens = Calls("CreateFileA");
        return opens.empty() ? std::string() : opens[0].path;
    }
};

TEST_F(Discovery, ThreeInterfacesGetIdsInMemberOrder) {
    for (int i = 0; i < 3; ++i) qvsim::Plug(DevicePath(i));
    const InitResult init = Init();
    EXPECT_EQ(init.result, 0);
    EXPECT_EQ(init.count, 3);
    EXPECT_EQ(init.ids, (std::vector<int32_t>{0, 1, 2}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PathOf(i), DevicePath(i));
}

// A null output is the caller's mistake: -1 before anything is done, on a
// first call and on a refresh alike. The list is not refreshed (the unplugged
// device is still listed afterwards) and nothing is opened or enumerated.
TEST_F(Discovery, ANullOutputFailsBeforeAnythingIsDone) {
    std::vector<int32_t> ids(127, -7);
    int32_t count = -7;
    const struct {
        const char* what;
        int32_t* ids;
        int32_t* count;
    } cases[] = {{"both null", nullptr, nullptr}, {"count null", ids.data(), nullptr}, {"ids null", nullptr, &count}};
    for (bool listed : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (listed ? ", devices listed" : ", first call"));
            qvsim::ClearTrace();
            EXPECT_EQ(lib().Init(c.ids, c.count), -1);
            EXPECT_EQ(qvsim::Trace().size(), 0u) << "the list was refreshed";
            // The output that was passed is untouched.
            EXPECT_EQ(count, -7);
            EXPECT_EQ(ids, std::vector<int32_t>(127, -7));
        }
        if (!listed) {
            for (int i = 0; i < 3; ++i) qvsim::Plug(DevicePath(i));
            ASSERT_EQ(Init().ids, (std::vector<int32_t>{0, 1, 2}));
            qvsim::Unplug(DevicePath(1));
        }
    }
    EXPECT_EQ(PathOf(1), DevicePath(1)) << "a refresh dropped the unplugged device";
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 2}));
}

TEST_F(Discovery, ARefreshOpensEachDeviceOnceAndClosesIt) {
    PlugAndInit(2);
    qvsim::Plug(DevicePath(2));
    qvsim::ClearTrace();
    const long allocatedBefore = qvsim::GetCounts().allocations;
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 1, 2}));
    const auto classDevs = Calls("SetupDiGetClassDevsA");
    ASSERT_EQ(classDevs.size(), 1u);
    EXPECT_EQ(classDevs[0].flags, 0x12u);  // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE
    std::vector<std::string> opens;
    for (const auto& open : Calls("CreateFileA")) opens.push_back(open.path + (open.flags ? " overlapped" : " plain"));
    EXPECT_EQ(opens, (std::vector<std::string>{
                         DevicePath(0) + " overlapped", DevicePath(1) + " overlapped",  // the prune pass
                         DevicePath(0) + " plain", DevicePath(1) + " plain", DevicePath(2) + " plain",  // the probes
                     }));
    EXPECT_EQ(Calls("CloseHandle").size(), 5u);
    EXPECT_EQ(Calls("SetupDiDestroyDeviceInfoList").size(), 1u);
    EXPECT_EQ(qvsim::GetCounts().allocations - allocatedBefore, 3);  // one detail buffer per interface
}

TEST_F(Discovery, SetGuidChoosesTheClassOfTheNextRefresh) {
    const GUID other = {0x01234567, 0x0001, 0x0002, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
    const std::string mine = DevicePath(0), theirs = DevicePath(1);
    qvsim::Plug(mine);
    qvsim::Plug(theirs, other);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0}));
    EXPECT_EQ(PathOf(0), mine);

    // Halves of w1 swapped: another class, with no interface.
    EXPECT_EQ(lib().SetGuid(0x01234567, 0x00010002, 0x76543210, 0xFEDCBA98), 0);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0}));  // the listed device stays while it opens

    EXPECT_EQ(lib().SetGuid(0x01234567, 0x00020001, 0x76543210, 0xFEDCBA98), 0);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(PathOf(1), theirs);

    qvsim::Unplug(mine);  // the former class's device goes once it no longer opens
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{1}));

    // The default words give the default class back.
    EXPECT_EQ(lib().SetGuid(0x77F49320, 0x11D216EF, 0x600051AD, 0xDD14B597), 0);
    qvsim::Plug(mine);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(PathOf(2), mine);
}

TEST_F(Discovery, SetGuidAcceptsAnyWordsAndTouchesNothing) {
    for (uint32_t w : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(lib().SetGuid(w, w, w, w), 0);
    EXPECT_TRUE(qvsim::Trace().empty());
    EXPECT_EQ(Init().result, -1);  // no interface of that class
}

TEST_F(Discovery, PathsLongerThan255CharactersAreLeftOutWhole) {
    const std::string fits = "\\\\?\\" + std::string(251, 'f');   // 255 characters
    const std::string tooLong = "\\\\?\\" + std::string(252, 'l');  // 256 characters
    qvsim::Plug(tooLong);
    qvsim::Plug(fits);
    qvsim::Plug(tooLong + "x");
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0}));
    for (const auto& open : Calls("CreateFileA")) {
        EXPECT_EQ(open.path, fits);  // never a cut-short path
    }
    EXPECT_EQ(PathOf(0), fits);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0}));  // and again at the next refresh
}

TEST_F(Discovery, NoClassSetEndsThePassAndThePruneStands) {
    PlugAndInit(3);
    qvsim::Unplug(DevicePath(1));
    qvsim::Plug(DevicePath(3));
    qvsim::FailClassDevs(ERROR_INVALID_PARAMETER);
    qvsim::ClearTrace();
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 2}));  // nothing added, the drop stands
    EXPECT_TRUE(Calls("SetupDiEnumDeviceInterfaces").empty());
    EXPECT_TRUE(Calls("SetupDiDestroyDeviceInfoList").empty());

    qvsim::Unplug(DevicePath(0));
    qvsim::Unplug(DevicePath(2));
    EXPECT_EQ(Init().result, -1);

    qvsim::FailClassDevs(0);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0}));  // the table starts afresh
    EXPECT_EQ(PathOf(0), DevicePath(3));
}

TEST_F(Discovery, EnumerationFailuresSkipTheirIndexOrEndARun) {
    for (int i = 0; i < 3; ++i) qvsim::Plug(DevicePath(i));
    qvsim::FailEnumAt(1, ERROR_GEN_FAILURE);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(PathOf(1), DevicePath(2));
    qvsim::FailEnumAt(1, 0);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 1, 2}));  // tried again at the next refresh
    EXPECT_EQ(PathOf(2), DevicePath(1));

    // A set that never reports its end: the pass still ends, the set is released.
    qvsim::Plug(DevicePath(3));
    qvsim::FailEnumFrom(3, ERROR_INVALID_PARAMETER);
    qvsim::ClearTrace();
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_GT(Calls("SetupDiEnumDeviceInterfaces").size(), 4u);
    EXPECT_EQ(Calls("SetupDiDestroyDeviceInfoList").size(), 1u);
}

struct DetailCase {
    const char* what;
    DWORD reportedSize;  // 0: the true size
    DWORD secondCallError;
    long allocations;    // for the failing interface
};

void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.what; }

class DetailFaults : public Discovery, public ::testing::WithParamInterface<DetailCase> {};

TEST_P(DetailFaults, SkipTheInterfaceWithoutALeak) {
    const DetailCase& c = GetParam();
    qvsim::Plug(DevicePath(0));
    qvsim::Plug(DevicePath(1));
    if (c.reportedSize != 0) qvsim::OverrideDetailSize(0, c.reportedSize);
    if (c.secondCallError != 0) qvsim::FailDetailAt(0, c.secondCallError);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0}));
    EXPECT_EQ(PathOf(0), DevicePath(1));
    const qvsim::Counts counts = qvsim::GetCounts();
    EXPECT_EQ(counts.allocations, 1 + c.allocations);
    EXPECT_EQ(counts.releases, counts.allocations);
    EXPECT_EQ(counts.liveBytes, 0);
}

// The detail record's fixed part: 5 bytes for 32-bit code, 8 for 64-bit.
constexpr DWORD kFixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);

INSTANTIATE_TEST_SUITE_P(Discovery, DetailFaults,
                         ::testing::Values(DetailCase{"size query below the fixed part", kFixedPart - 1, 0, 0},
                                           DetailCase{"size query of one byte", 1, 0, 0},
                                           DetailCase{"size query of only the fixed part", kFixedPart, 0, 1},
                                           DetailCase{"second detail call fails", 0, ERROR_INVALID_USER_BUFFER, 1}));

TEST_F(Discovery, AFailedDetailAllocationSkipsTheInterfaceUntilTheNextRefresh) {
    qvsim::Plug(DevicePath(0));
    // SetupDiGetClassDevsA, SetupDiEnumDeviceInterfaces, the size query, then the allocation.
    qvsim::FailNthCall(4);
    EXPECT_EQ(Init().result, -1);
    EXPECT_TRUE(qvsim::InjectedFailureHappened());
    EXPECT_TRUE(Calls("CreateFileA").empty());
    EXPECT_EQ(Calls("SetupDiGetDeviceInterfaceDetailA").size(), 1u);  // only the size query
    qvsim::FailNthCall(0);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0}));
}

class RefusedOpens : public Discovery, public ::testing::WithParamInterface<DWORD> {};

TEST_P(RefusedOpens, DropTheDevice) {
    PlugAndInit(3);
    qvsim::RefuseOpens(DevicePath(1), GetParam());
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 2}));  // the probe fails too: not added back
    qvsim::RefuseOpens(DevicePath(1), 0);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 2, 3}));  // found again: a new device
    EXPECT_EQ(PathOf(3), DevicePath(1));
}

INSTANTIATE_TEST_SUITE_P(Discovery, RefusedOpens,
                         ::testing::Values((DWORD)ERROR_SHARING_VIOLATION, (DWORD)ERROR_ACCESS_DENIED,
                                           (DWORD)ERROR_FILE_NOT_FOUND));

TEST_F(Discovery, AProbeRefusedOnceLeavesTheInterfaceForTheNextRefresh) {
    qvsim::Plug(DevicePath(0));
    qvsim::Plug(DevicePath(1));
    qvsim::RefuseOpens(DevicePath(0), ERROR_SHARING_VIOLATION, 1);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0}));
    EXPECT_EQ(PathOf(0), DevicePath(1));
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(PathOf(1), DevicePath(0));
}

TEST_F(Discovery, NoDeviceLeavesTheOutputsAndTheNextInitStartsAfresh) {
    EXPECT_EQ(Init().result, -1);  // Init() checks the outputs stay untouched
    EXPECT_EQ(Init().result, -1);
    EXPECT_EQ(PlugAndInit(1), (std::vector<int32_t>{0}));
}

}  // namespace
}  // namespace scenario
