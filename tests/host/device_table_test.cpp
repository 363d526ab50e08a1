// The device table from inside: the id rules step by step with the table's
// invariants checked after every refresh, the interface class words, lookups
// before the first refresh, and the bound on a run of enumeration failures.
#include <string.h>

#include <unordered_map>

#include "registry/device_table.h"
#include "registry/discovery.h"
#include "registry/path_index.h"
#include "tests/host/core_fixture.h"

namespace {

std::string Path(const std::string& name) { return "\\\\?\\usb#vid_04b4&pid_1004#" + name + "#{77f49320}"; }

std::string Numbered(int i) { return Path("n" + std::to_string(i)); }

std::vector<int32_t> Range(int32_t from, int32_t to) {  // from .. to - 1
    std::vector<int32_t> ids;
    for (int32_t id = from; id < to; ++id) ids.push_back(id);
    return ids;
}

struct Step {
    const char* what;
    std::vector<std::string> unplug;
    std::vector<std::string> plug;
    int32_t result;
    std::vector<int32_t> ids;
    int32_t nextId;
};

std::vector<std::string> NumberedPaths(int from, int to) {
    std::vector<std::string> paths;
    for (int i = from; i < to; ++i) paths.push_back(Numbered(i));
    return paths;
}

class DeviceTable : public CoreTest {};

TEST_F(DeviceTable, IdRulesKeepTheInvariantsAtEveryStep) {
    const std::string A = Path("A"), B = Path("B"), C = Path("C"), D = Path("D"), E = Path("E"), F = Path("F"),
                      G = Path("G"), H = Path("H"), I = Path("I"), J = Path("J"), K = Path("K"), L = Path("L"),
                      M = Path("M"), N = Path("N"), m = Path("m");
    std::vector<int32_t> fullLessFive = Range(0, 5);
    for (int32_t id : Range(6, 128)) fullLessFive.push_back(id);
    std::vector<std::string> numbered0to126 = NumberedPaths(0, 127);
    std::vector<int32_t> threeGone;  // Numbered(129) waited and takes 127
    for (int32_t id : fullLessFive) {
        if (id != 10 && id != 20) threeGone.push_back(id);
    }
    std::vector<int32_t> refilled = threeGone;
    refilled.push_back(128);
    refilled.push_back(129);

    const Step steps[] = {
        {"no device: -1, outputs untouched", {}, {}, -1, {}, 0},
        {"A B C in member order", {}, {A, B, C}, 0, {0, 1, 2}, 3},
        {"drop the newest: its id is given again", {C}, {}, 0, {0, 1}, 2},
        {"the next new device takes id 2", {}, {D}, 0, {0, 1, 2}, 3},
        {"drop a middle id: a gap stays", {B}, {}, 0, {0, 2}, 3},
        {"the next new device takes id 3", {}, {E}, 0, {0, 2, 3}, 4},
        {"drop 0 and 2 in one pass", {A, D}, {}, 0, {3}, 4},
        {"a new device after them takes 4", {}, {F}, 0, {3, 4}, 5},
        {"table emptied", {E, F}, {}, -1, {}, 0},
        {"refilled from 0", {}, {G, H, I}, 0, {0, 1, 2}, 3},
        {"drop 1 and 2 in one pass", {H, I}, {}, 0, {0}, 1},
        {"ids 0 and 2 ...", {}, {J, K}, 0, {0, 1, 2}, 3},
        {"... after 1 is dropped", {J}, {}, 0, {0, 2}, 3},
        {"2 goes too: nextDeviceId falls to 1", {K}, {}, 0, {0}, 1},
        {"id 1 is given again", {}, {L}, 0, {0, 1}, 2},
        {"all listed gone, others present: they start at 0", {G, L}, {M, N}, 0, {0, 1}, 2},
        {"a path listed twice is one device", {}, {M}, 0, {0, 1}, 2},
        {"a path differing in case is another device", {}, {m}, 0, {0, 1, 2}, 3},
        {"emptied for the full table", {M, N, m}, {}, -1, {}, 0},
        {"127 devices fill the table", {}, numbered0to126, 0, Range(0, 127), 127},
        {"more are ignored while it is full", {}, NumberedPaths(127, 130), 0, Range(0, 127), 127},
        {"id 5 goes: a waiting device gets 127", {Numbered(5)}, {}, 0, fullLessFive, 128},
        {"the newest of a full table goes: 127 given again", {Numbered(127)}, {}, 0, fullLessFive, 128},
        {"two middle ids and the newest go in one pass of a full table",
         {Numbered(10), Numbered(20), Numbered(128)}, {}, 0, threeGone, 128},
        {"the freed nodes fill up again, the rest waits", {}, NumberedPaths(130, 133), 0, refilled, 130},
    };

    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const std::string& path : step.unplug) qvsim::Unplug(path);
        for (const std::string& path : step.plug) qvsim::Plug(path);
        const InitResult init = Init();
        EXPECT_EQ(init.result, step.result);
        EXPECT_EQ(init.ids, step.ids);
        EXPECT_EQ(ListedIds(), step.ids);
        EXPECT_EQ(NextDeviceId(), step.nextId);
        EXPECT_EQ(DeviceTableFault(), "");
    }
}

// The pool slots along the list, from the head.
std::vector<int32_t> SlotOrder() {
    std::vector<int32_t> slots;
    for (const quelvix::DeviceNode* node = quelvix::deviceList.head; node != nullptr; node = node->next) {
        slots.push_back(node->slot);
    }
    return slots;
}

std::vector<int32_t> Concat(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(DeviceTable, DroppedNodesGoBehindTheInsertionPoint) {
    // Nodes freed later in a pass go directly behind a free insertion point,
    // ahead of those freed before them.
    for (int i = 0; i < 5; ++i) qvsim::Plug(Numbered(i));
    ASSERT_EQ(Init().ids, Range(0, 5));
    qvsim::Unplug(Numbered(1));
    qvsim::Unplug(Numbered(3));
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(SlotOrder(), Concat({0, 2, 4, 5, 3, 1}, Range(6, 127)));

    // In a full table the insertion point is the tail, in use: each freed
    // node becomes the point, so later ones follow it.
    for (int i = 5; i < 129; ++i) qvsim::Plug(Numbered(i));
    ASSERT_EQ(Init().ids.size(), 127u);
    const int32_t slotOf10 = quelvix::FindDeviceNode(10)->slot, slotOf20 = quelvix::FindDeviceNode(20)->slot;
    std::vector<int32_t> expected;
    for (int32_t slot : SlotOrder()) {
        if (slot != slotOf10 && slot != slotOf20) expected.push_back(slot);
    }
    expected.push_back(slotOf10);
    expected.push_back(slotOf20);
    qvsim::Unplug(Numbered(10));
    qvsim::Unplug(Numbered(20));
    EXPECT_EQ(Init().ids.size(), 125u);
    EXPECT_EQ(SlotOrder(), expected);
    EXPECT_EQ(DeviceTableFault(), "");

    // A table left empty is put back into pool order by the next Multi_Init.
    for (int i = 0; i < 129; ++i) qvsim::Unplug(Numbered(i));
    EXPECT_EQ(Init().result, -1);
    EXPECT_NE(SlotOrder(), Range(0, 127));
    qvsim::Plug(Numbered(0));
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0}));
    EXPECT_EQ(SlotOrder(), Range(0, 127));
    EXPECT_EQ(quelvix::FindDeviceNode(0)->slot, 0);
}

TEST_F(DeviceTable, PathsAreKeptByteForByteUnderTheirIds) {
    const std::string upper = Path("CaseKept"), lower = Path("casekept");
    qvsim::Plug(upper);
    qvsim::Plug(lower);
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0, 1}));
    EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(0)), upper.c_str());
    EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(1)), lower.c_str());
    EXPECT_EQ(quelvix::FindDeviceNode(2), nullptr);
}

TEST_F(DeviceTable, LookupsBeforeAnyRefreshFindNothingAndOpenNothing) {
    for (int32_t id : {0, 1, 126, -1}) {
        EXPECT_EQ(quelvix::FindDeviceNode(id), nullptr) << id;
        EXPECT_EQ(quelvix::OpenDevice(id), INVALID_HANDLE_VALUE) << id;
    }
    EXPECT_EQ(qvsim::Trace().size(), 0u);
}

TEST_F(DeviceTable, FreeIdNamesNoDeviceAfterAReset) {
    qvsim::Plug(Path("A"));
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    qvsim::ClearTrace();
    EXPECT_EQ(quelvix::FindDeviceNode(-1), nullptr);
    EXPECT_EQ(quelvix::OpenDevice(-1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Calls("CreateFileA").size(), 0u);
}

TEST_F(DeviceTable, AnUnpluggedListedDeviceIsFoundUntilTheNextRefresh) {
    qvsim::Plug(Path("A"));
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    qvsim::Unplug(Path("A"));
    EXPECT_NE(quelvix::FindDeviceNode(0), nullptr);
    EXPECT_EQ(quelvix::OpenDevice(0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Init().result, -1);
    EXPECT_EQ(quelvix::FindDeviceNode(0), nullptr);
    EXPECT_EQ(DeviceTableFault(), "");
}

TEST_F(DeviceTable, SetGuidStoresTheWordsAsTheGuidBytes) {
    struct Case {
        uint32_t w[4];
        uint8_t bytes[16];
    };
    const Case cases[] = {
        {{0x77F49320, 0x11D216EF, 0x600051AD, 0xDD14B597},  // the default class
         {0x20, 0x93, 0xF4, 0x77, 0xEF, 0x16, 0xD2, 0x11, 0xAD, 0x51, 0x00, 0x60, 0x97, 0xB5, 0x14, 0xDD}},
        {{0, 0x00020001, 0, 0}, {0, 0, 0, 0, 0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0x01234567, 0x89ABCDEF, 0x76543210, 0xFEDCBA98},
         {0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}},
        {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    // The class holds its default from load on.
    const GUID loaded = qvsim::DefaultClass();
    EXPECT_EQ(memcmp(&quelvix::interfaceGuid, &loaded, 16), 0);
    for (const Case& c : cases) {
        EXPECT_EQ(Multi_SetGuid(c.w[0], c.w[1], c.w[2], c.w[3]), 0);
        EXPECT_EQ(memcmp(&quelvix::interfaceGuid, c.bytes, 16), 0) << std::hex << c.w[0] << " " << c.w[1];
    }
    EXPECT_EQ(Multi_SetGuid(0, 0x00020001, 0, 0), 0);
    EXPECT_EQ(quelvix::interfaceGuid.Data2, 1);
    EXPECT_EQ(quelvix::interfaceGuid.Data3, 2);
    EXPECT_EQ(qvsim::Trace().size(), 0u);
}

TEST_F(DeviceTable, SetGuidLeavesTheListedDevicesAlone) {
    qvsim::Plug(Path("A"));
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    EXPECT_EQ(Multi_SetGuid(1, 2, 3, 4), 0);
    EXPECT_EQ(ListedIds(), (std::vector<int>{0}));
    EXPECT_EQ(NextDeviceId(), 1);
    EXPECT_EQ(DeviceTableFault(), "");
}

TEST_F(DeviceTable, ARunOfEnumerationFailuresEndsAtItsBoundAndReleasesTheSet) {
    qvsim::Plug(Path("A"));
    qvsim::Plug(Path("B"));
    qvsim::FailEnumFrom(1, ERROR_GEN_FAILURE);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0}));
    const auto enums = Calls("SetupDiEnumDeviceInterfaces");
    ASSERT_EQ(enums.size(), 1u + quelvix::ENUM_FAILURE_RUN_LIMIT);
    EXPECT_EQ(enums.back().index, (DWORD)quelvix::ENUM_FAILURE_RUN_LIMIT);
    EXPECT_EQ(Calls("SetupDiDestroyDeviceInfoList").size(), 1u);
    EXPECT_EQ(DeviceTableFault(), "");
}

// The bound by its number, as the rule states it: a run of 127 failures is
// skipped and the member after it listed; the 128th failure in a run ends
// the pass, and the member after it is never asked for.
TEST_F(DeviceTable, TheHundredAndTwentyEighthEnumerationFailureInARowEndsThePass) {
    struct Case {
        DWORD failures;      // members 0 to failures - 1 fail
        std::vector<int32_t> ids;
        size_t enumerations;  // SetupDiEnumDeviceInterfaces calls
    };
    const Case cases[] = {
        {127, {0}, 129},  // member 127 answers, 128 is the end
        {128, {}, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        RestoreLoadState();
        qvsim::Reset();
        for (DWORD i = 0; i <= c.failures; ++i) qvsim::Plug(Numbered((int)i));
        for (DWORD index = 0; index < c.failures; ++index) qvsim::FailEnumAt(index, ERROR_GEN_FAILURE);
        EXPECT_EQ(Init().ids, c.ids);
        EXPECT_EQ(Calls("SetupDiEnumDeviceInterfaces").size(), c.enumerations);
        EXPECT_EQ(Calls("SetupDiDestroyDeviceInfoList").size(), 1u);
    }
}

// Only a run counts: failures scattered past the bound, each run shorter
// than it, still let every member that answers be listed.
TEST_F(DeviceTable, ScatteredFailuresPastTheBoundDoNotEndThePass) {
    const int members = quelvix::ENUM_FAILURE_RUN_LIMIT + 2;  // 130
    for (int i = 0; i < members; ++i) qvsim::Plug(Numbered(i));
    for (DWORD index = 0; index < (DWORD)quelvix::ENUM_FAILURE_RUN_LIMIT - 1; ++index) {
        qvsim::FailEnumAt(index, ERROR_GEN_FAILURE);  // 0-126: a run one short of the bound
    }
    qvsim::FailEnumAt(quelvix::ENUM_FAILURE_RUN_LIMIT, ERROR_GEN_FAILURE);  // 128
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 1}));                     // members 127 and 129
    EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(0)), Numbered(members - 3).c_str());
    EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(1)), Numbered(members - 1).c_str());
}

// Ids end one below INT32_MAX, so that nextDeviceId, one above the newest,
// never overflows: past the last id, new interfaces wait as they do for a
// full table, and a drop of the newest makes room again.
TEST_F(DeviceTable, IdsRunOutAtTheLastIdWithoutOverflow) {
    qvsim::Plug(Path("A"));
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    quelvix::deviceList.head->id = quelvix::LAST_DEVICE_ID - 1;
    quelvix::nextDeviceId = quelvix::LAST_DEVICE_ID;

    qvsim::Plug(Path("B"));
    qvsim::Plug(Path("C"));
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{quelvix::LAST_DEVICE_ID - 1, quelvix::LAST_DEVICE_ID}));
    EXPECT_EQ(NextDeviceId(), INT32_MAX);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{quelvix::LAST_DEVICE_ID - 1, quelvix::LAST_DEVICE_ID}));
    EXPECT_EQ(DeviceTableFault(), "");

    qvsim::Unplug(Path("B"));  // the newest: its id is given out again, to C
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{quelvix::LAST_DEVICE_ID - 1, quelvix::LAST_DEVICE_ID}));
    EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(quelvix::LAST_DEVICE_ID)), Path("C").c_str());
    EXPECT_EQ(DeviceTableFault(), "");
}

// The indexes that make lookups and refreshes cost the same however many
// devices are listed: entries that share a home must still each be found.
TEST_F(DeviceTable, PathsThatShareAnIndexEntryAreStillToldApart) {
    // Enough devices for the pass to index the listed paths, then three
    // paths whose hashes pick the same entry of the index.
    const int fillers = quelvix::PATH_INDEX_FROM;
    for (int i = 0; i < fillers; ++i) qvsim::Plug(Path("filler" + std::to_string(i)));
    std::vector<std::string> paths;
    uint32_t home = 0;
    for (int i = 0; paths.size() < 3; ++i) {
        const std::string path = Numbered(i);
        const uint32_t entry = quelvix::PathIndexHome(quelvix::PathHash(path.c_str(), path.size()));
        if (paths.empty()) home = entry;
        if (entry == home) paths.push_back(path);
    }
    for (const std::string& path : paths) qvsim::Plug(path);
    qvsim::Plug(paths[0]);  // twice in one pass, once the pass indexes
    ASSERT_EQ(Init().ids, Range(0, fillers + 3));
    // Each path again, and the first twice: known devices, nothing added.
    for (const std::string& path : paths) qvsim::Plug(path);
    qvsim::Plug(paths[0]);
    EXPECT_EQ(Init().ids, Range(0, fillers + 3));
    qvsim::Unplug(paths[1]);
    std::vector<int32_t> left = Range(0, fillers + 3);
    left.erase(left.begin() + fillers + 1);
    EXPECT_EQ(Init().ids, left);
    qvsim::Plug(paths[1]);  // back, as a new device
    left.push_back(fillers + 3);
    EXPECT_EQ(Init().ids, left);
    EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(fillers + 3)), paths[1].c_str());
    EXPECT_EQ(DeviceTableFault(), "");
}

// `count` ids, ascending from `from`, whose probes in the id index start at
// entry `home`.
std::vector<int32_t> IdsAt(uint32_t home, size_t count, int32_t from = 0) {
    return IdsWithHome(quelvix::IdIndexHome, home, count, from);
}

// Gives the listed devices the ids `ids` (ascending), in list order; only a
// refresh gives ids, so the test indexes them itself.
void Renumber(const std::vector<int32_t>& ids) {
    size_t k = 0;
    for (quelvix::DeviceNode* node = quelvix::deviceList.head; k < ids.size(); node = node->next) node->id = ids[k++];
    quelvix::nextDeviceId = ids.back() + 1;
    quelvix::IndexDeviceIds();
}

TEST_F(DeviceTable, IdsThatShareAnIndexEntryAreEachFound) {
    for (int i = 0; i < 4; ++i) qvsim::Plug(Numbered(i));
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0, 1, 2, 3}));
    // Ids that all start at the same entry.
    const std::vector<int32_t> sharing = IdsAt(quelvix::IdIndexHome(5), 5, 5);
    const std::vector<int32_t> ids(sharing.begin(), sharing.begin() + 4);
    Renumber(ids);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(quelvix::FindDeviceNode(ids[i]), nullptr) << ids[i];
        EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(ids[i])), Numbered(i).c_str()) << ids[i];
    }
    EXPECT_EQ(quelvix::FindDeviceNode(sharing[4]), nullptr);
    EXPECT_EQ(quelvix::FindDeviceNode(6), nullptr);
    // A refresh that drops one of them indexes the rest again.
    qvsim::Unplug(Numbered(1));
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{ids[0], ids[2], ids[3]}));
    EXPECT_EQ(quelvix::FindDeviceNode(ids[1]), nullptr);
    EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(ids[3])), Numbered(3).c_str());
    EXPECT_EQ(DeviceTableFault(), "");
}

TEST_F(DeviceTable, ASuccessBreaksTheRunOfFailures) {
    // Failures at every other index never make a run: all members are seen.
    for (int i = 0; i < 6; ++i) qvsim::Plug(Path("r" + std::to_string(i)));
    for (DWORD index = 0; index < 2 * quelvix::ENUM_FAILURE_RUN_LIMIT; index += 2) qvsim::FailEnumAt(index, ERROR_GEN_FAILURE);
    EXPECT_EQ(Init().ids, (std::vector<int32_t>{0, 1, 2}));  // members 1, 3 and 5
    EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(0)), Path("r1").c_str());
}

// Ids whose run starts at the last entry of the id index go on at the
// first, and each is found there.
TEST_F(DeviceTable, IdsWhoseRunWrapsPastTheLastIndexEntryAreEachFound) {
    for (int i = 0; i < 3; ++i) qvsim::Plug(Numbered(i));
    ASSERT_EQ(Init().ids, Range(0, 3));
    const std::vector<int32_t> atLast = IdsAt(quelvix::ID_INDEX_ENTRIES - 1, 4);
    const std::vector<int32_t> ids(atLast.begin(), atLast.begin() + 3);
    Renumber(ids);
    EXPECT_NE(quelvix::deviceIdIndex[0], 0) << "the run did not go on at the first entry";
    EXPECT_NE(quelvix::deviceIdIndex[1], 0) << "the run did not go on at the first entry";
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(quelvix::FindDeviceNode(ids[i]), nullptr) << ids[i];
        EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(ids[i])), Numbered(i).c_str()) << ids[i];
    }
    EXPECT_EQ(quelvix::FindDeviceNode(atLast[3]), nullptr);
    EXPECT_EQ(DeviceTableFault(), "");
}

// Paths whose run starts at the last entry of the path index go on at the
// first; a pass that meets them again out of list order looks each up
// there and adds none of them twice.
TEST_F(DeviceTable, PathsWhoseRunWrapsPastTheLastIndexEntryAreEachFound) {
    const int fillers = quelvix::PATH_INDEX_FROM;
    for (int i = 0; i < fillers; ++i) qvsim::Plug(Path("filler" + std::to_string(i)));
    std::vector<std::string> atLast;
    for (int i = 0; atLast.size() < 3; ++i) {
        const std::string path = Numbered(i);
        if (quelvix::PathIndexHome(quelvix::PathHash(path.c_str(), path.size())) == quelvix::PATH_INDEX_ENTRIES - 1) {
            atLast.push_back(path);
        }
    }
    for (const std::string& path : atLast) qvsim::Plug(path);
    ASSERT_EQ(Init().ids, Range(0, fillers + 3));
    ASSERT_TRUE(quelvix::pathIndexCurrent);
    EXPECT_NE(quelvix::pathIndex[0], 0) << "the run did not go on at the first entry";
    EXPECT_NE(quelvix::pathIndex[1], 0) << "the run did not go on at the first entry";
    // Each again, last first: the pass finds them in the index.
    for (size_t k = atLast.size(); k-- > 0;) qvsim::Plug(atLast[k]);
    EXPECT_EQ(Init().ids, Range(0, fillers + 3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(fillers + i)), atLast[(size_t)i].c_str());
    }
    EXPECT_EQ(DeviceTableFault(), "");
}

// Two paths that share their whole hash are still two devices: the index
// tells them apart byte for byte. The pair is found by search.
TEST_F(DeviceTable, PathsThatShareTheirWholeHashAreTwoDevices) {
    std::unordered_map<uint32_t, std::string> byHash;
    std::string first, second;
    for (int i = 0; second.empty(); ++i) {
        ASSERT_LT(i, 4000000) << "no two paths with one hash";
        const std::string path = Path("h" + std::to_string(i));
        auto placed = byHash.emplace(quelvix::PathHash(path.c_str(), path.size()), path);
        if (!placed.second) {
            first = placed.first->second;
            second = path;
        }
    }
    const int fillers = quelvix::PATH_INDEX_FROM;
    for (int i = 0; i < fillers; ++i) qvsim::Plug(Path("filler" + std::to_string(i)));
    qvsim::Plug(first);
    ASSERT_EQ(Init().ids, Range(0, fillers + 1));
    qvsim::Plug(second);
    EXPECT_EQ(Init().ids, Range(0, fillers + 2)) << second << " was taken for " << first;
    ASSERT_NE(quelvix::FindDeviceNode(fillers + 1), nullptr);
    EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(fillers + 1)), second.c_str());
    // Both again, the second first: both known, nothing added.
    qvsim::Plug(second);
    qvsim::Plug(first);
    EXPECT_EQ(Init().ids, Range(0, fillers + 2));
    EXPECT_EQ(DeviceTableFault(), "");
}

// A new path that is a proper prefix of a listed one is a device of its
// own, with few devices listed (compared in turn) and with many (indexed).
TEST_F(DeviceTable, APathThatIsAPrefixOfAListedOneIsANewDevice) {
    for (int listed : {1, quelvix::PATH_INDEX_FROM + 1}) {
        SCOPED_TRACE(std::to_string(listed) + " listed");
        RestoreLoadState();
        qvsim::Reset();
        for (int i = 0; i < listed - 1; ++i) qvsim::Plug(Path("filler" + std::to_string(i)));
        const std::string longer = "\\\\?\\usb#vid_04b4&pid_1004#dev10";
        const std::string prefix = "\\\\?\\usb#vid_04b4&pid_1004#dev1";
        qvsim::Plug(longer);
        ASSERT_EQ(Init().ids, Range(0, listed));
        qvsim::Plug(prefix);
        EXPECT_EQ(Init().ids, Range(0, listed + 1));
        ASSERT_NE(quelvix::FindDeviceNode(listed), nullptr);
        EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(listed)), prefix.c_str());
        EXPECT_EQ(DeviceTableFault(), "");
    }
}

// A refresh that only drops devices indexes the ids again: the dropped id's
// entry no longer names its node, now free, so neither that id nor any
// other id whose probe passes the entry (-1, which free nodes hold) reaches
// it.
TEST_F(DeviceTable, ARefreshThatOnlyDropsLeavesNoEntryForTheFreedNode) {
    qvsim::Plug(Numbered(0));
    qvsim::Plug(Numbered(1));
    ASSERT_EQ(Init().ids, Range(0, 2));
    // The first device under an id whose probe starts where -1's does.
    const int32_t dropped = IdsAt(quelvix::IdIndexHome(quelvix::FREE_ID), 1)[0];
    Renumber({dropped, dropped + 1});
    qvsim::Unplug(Numbered(0));
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{dropped + 1}));
    EXPECT_EQ(quelvix::FindDeviceNode(dropped), nullptr);
    EXPECT_EQ(quelvix::FindDeviceNode(quelvix::FREE_ID), nullptr);
    qvsim::ClearTrace();
    uint8_t answer = 0;
    EXPECT_EQ(Multi_Vender_Read(quelvix::FREE_ID, &answer), -1);
    EXPECT_EQ(Multi_Vender_Read(dropped, &answer), -1);
    EXPECT_EQ(qvsim::Trace().size(), 0u) << "a call for an id no device holds reached the platform";
    EXPECT_STREQ(quelvix::NodePath(quelvix::FindDeviceNode(dropped + 1)), Numbered(1).c_str());
    EXPECT_EQ(DeviceTableFault(), "");
}

// A refresh that finds the devices in the order the table lists them
// compares each path with the node at its place and looks none up: after a
// drop (which makes the path index stale) the devices that stay are found
// at their places, so the index is not built again.
TEST_F(DeviceTable, ARefreshInListOrderLooksNoPathUp) {
    const int devices = 2 * quelvix::PATH_INDEX_FROM;  // past the count from which lookups use the index
    for (const std::string& path : NumberedPaths(0, devices)) qvsim::Plug(path);
    ASSERT_EQ(Init().ids, Range(0, devices));
    qvsim::Unplug(Numbered(3));
    std::vector<int32_t> staying = Range(0, devices);
    staying.erase(staying.begin() + 3);
    ASSERT_EQ(Init().ids, staying);
    EXPECT_FALSE(quelvix::pathIndexCurrent) << "a path found at its place was looked up";
    // The same with nothing changed.
    ASSERT_EQ(Init().ids, staying);
    EXPECT_FALSE(quelvix::pathIndexCurrent) << "a path found at its place was looked up";
    EXPECT_EQ(DeviceTableFault(), "");
}

// A node that a new device takes over keeps no hash of the path it held
// before: the path index finds the new path under its own.
TEST_F(DeviceTable, ANodeTakenOverIsIndexedUnderItsNewPath) {
    const int devices = quelvix::PATH_INDEX_FROM + 1;
    for (const std::string& path : NumberedPaths(0, devices)) qvsim::Plug(path);
    ASSERT_EQ(Init().ids, Range(0, devices));
    qvsim::Unplug(Numbered(devices - 1));  // the newest: its node is freed in place
    ASSERT_EQ(Init().ids, Range(0, devices - 1));
    const std::string taker = Path("taker");
    qvsim::Plug(taker);
    ASSERT_EQ(Init().ids, Range(0, devices));
    const quelvix::DeviceNode* node = quelvix::FindDeviceNode(devices - 1);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->slot, devices - 1) << "the new device took another node";
    ASSERT_TRUE(quelvix::pathIndexCurrent);
    EXPECT_EQ(quelvix::FindInUse(taker.c_str(), taker.size()), node);
    EXPECT_EQ(DeviceTableFault(), "");
}

}  // namespace
