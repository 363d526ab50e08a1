// The quelvix tool's own listing of the class (cli/interface_paths.cpp)
// against the library's first Multi_Init, over the same members: both must
// keep the same paths in the same order, and open each member as the other
// does, since the tool gives the k-th path it lists to the k-th id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/interface_paths.h"
#include "quelvix.h"
#include "registry/device_table.h"
#include "sim/sim.h"
#include "sim/win32_functions.h"
#include "tests/host/library_state.h"

namespace {

std::string Path(const std::string& serial) {
    return "\\\\?\\usb#vid_1234&pid_5678#" + serial + "#{77f49320-16ef-11d2-ad51-006097b514dd}";
}

// A path of `length` characters.
std::string PathOfLength(size_t length, char fill) {
    const std::string head = "\\\\?\\usb#vid_1234&pid_5678#";
    return head + std::string(length - head.size(), fill);
}

// The opens of the trace: the name, and the flags each was opened with.
std::vector<std::string> Opens() {
    std::vector<std::string> opens;
    for (const qvsim::TraceEntry& open : qvsim::TraceOf("CreateFileA"))
        opens.push_back(open.path + " flags=" + std::to_string(open.flags));
    return opens;
}

// The paths of the library's table, in the order of its ids.
std::vector<std::string> ListedPaths() {
    std::vector<std::string> paths;
    for (const quelvix::DeviceNode* node = quelvix::deviceList.head; node != nullptr && node->id != quelvix::FREE_ID;
         node = node->next)
        paths.push_back(quelvix::NodePath(node));
    return paths;
}

struct Member {
    const char* what;
    std::string path;                // plugged, or none
    DWORD refusal = 0;               // every open of the path fails with it
    DWORD enumFailure = 0;           // SetupDiEnumDeviceInterfaces fails at this member's index
    DWORD detailFailure = 0;         // the member's detail cannot be read
};

TEST(ToolListing, FindsThePathsOfAFirstMultiInitAndOpensAsItsProbeDoes) {
    const std::vector<Member> members = {
        {"a device", Path("sn0001")},
        {"a device another program holds", Path("sn0002"), ERROR_SHARING_VIOLATION},
        {"a path of 256 characters", PathOfLength(256, 'l')},
        {"a path of 255 characters", PathOfLength(255, 'f')},
        {"the first device again", Path("sn0001")},
        {"a member that does not enumerate", Path("sn0003"), 0, ERROR_GEN_FAILURE},
        {"another one", Path("sn0004"), 0, ERROR_GEN_FAILURE},
        {"a member whose detail fails", Path("sn0005"), 0, 0, ERROR_GEN_FAILURE},
        {"a device refused to this user", Path("sn0006"), ERROR_ACCESS_DENIED},
        {"a last device", Path("sn0007")},
    };
    RestoreLoadState();
    qvsim::Reset();
    for (DWORD index = 0; index < members.size(); ++index) {
        const Member& m = members[index];
        qvsim::Plug(m.path);
        if (m.refusal != 0) qvsim::RefuseOpens(m.path, m.refusal);
        if (m.enumFailure != 0) qvsim::FailEnumAt(index, m.enumFailure);
        if (m.detailFailure != 0) qvsim::FailDetailAt(index, m.detailFailure);
    }
    // After the last member, a run of failures that never reports the end:
    // both give up after as many.
    qvsim::FailEnumFrom(static_cast<DWORD>(members.size()), ERROR_GEN_FAILURE);

    qvsim::ClearTrace();
    const qvcli::GuidWords defaultClass = qvcli::DEFAULT_CLASS;
    const std::vector<std::string> listed = qvcli::ListInterfacePaths(qvsim::SimFunctions(), defaultClass);
    const std::vector<std::string> toolOpens = Opens();
    const size_t toolEnumerations = qvsim::TraceOf("SetupDiEnumDeviceInterfaces").size();

    qvsim::ClearTrace();
    int32_t ids[QUELVIX_MAX_DEVICES];
    int32_t count = 0;
    ASSERT_EQ(Multi_Init(ids, &count), 0);
    EXPECT_EQ(Opens(), toolOpens);
    EXPECT_EQ(qvsim::TraceOf("SetupDiEnumDeviceInterfaces").size(), toolEnumerations);
    EXPECT_EQ(listed, ListedPaths());
    EXPECT_EQ(listed, (std::vector<std::string>{Path("sn0001"), PathOfLength(255, 'f'), Path("sn0007")}));
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
}

}  // namespace
