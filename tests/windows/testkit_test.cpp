// The test kit itself: what Attach and Detach change in a loaded library,
// and what they refuse.
#include "tests/windows/library.h"
#include "testkit/quelvix_testkit.h"

namespace wintest {
namespace {

namespace testkit = quelvix::testkit;

class TestKit : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = LoadLibraryUnderTest();
        ASSERT_NE(library_, nullptr);
        lib_ = ExportsOf(library_);
        qvsim::Reset();
    }
    void TearDown() override {
        testkit::Detach();
        FreeLibrary(library_);
        qvsim::Reset();
    }

    int32_t Init() {
        int32_t ids[127];
        int32_t count = 0;
        return lib_.Init(ids, &count);
    }

    HMODULE library_ = nullptr;
    scenario::Exports lib_ = {};
};

TEST_F(TestKit, AttachedTheLibrarySeesSimulatedDevicesAndDetachedTheSystemAgain) {
    qvsim::Plug("\\\\?\\usb#vid_1234&pid_5678#kit#{77f49320-16ef-11d2-ad51-006097b514dd}");
    ASSERT_TRUE(testkit::Attach(library_));
    EXPECT_EQ(testkit::Attached(), library_);
    EXPECT_EQ(Init(), 0);
    const size_t traced = qvsim::Trace().size();
    EXPECT_GT(traced, 0u);
    const qvsim::Counts counts = qvsim::GetCounts();
    EXPECT_GT(counts.allocations, 0) << "the detail buffer came from the simulator's malloc";
    EXPECT_EQ(counts.allocations, counts.releases);

    testkit::Detach();
    EXPECT_EQ(testkit::Attached(), nullptr);
    // Wine's Setup API and CreateFileA know no such device: the refresh
    // drops it, and the simulator sees none of it.
    EXPECT_EQ(Init(), -1);
    EXPECT_EQ(qvsim::Trace().size(), traced);
}

TEST_F(TestKit, RefusesASecondAttachAndAModuleWithoutTheImports) {
    EXPECT_FALSE(testkit::Attach(nullptr));
    // This program imports neither the Setup API nor most of the rest.
    EXPECT_FALSE(testkit::Attach(GetModuleHandleA(nullptr)));
    EXPECT_EQ(testkit::Attached(), nullptr);
    ASSERT_TRUE(testkit::Attach(library_, testkit::Scope::SetupApiOnly));
    EXPECT_FALSE(testkit::Attach(library_));
    EXPECT_EQ(testkit::Attached(), library_);
    testkit::Detach();
    testkit::Detach();  // a second detach changes nothing
    EXPECT_TRUE(testkit::Attach(library_));
}

TEST_F(TestKit, OnlyTheSetupApiScopeLeavesFilesEventsAndHeapToTheSystem) {
    qvsim::Plug("\\\\?\\usb#vid_1234&pid_5678#kit#{77f49320-16ef-11d2-ad51-006097b514dd}");
    ASSERT_TRUE(testkit::Attach(library_, testkit::Scope::SetupApiOnly));
    // The listed path is opened for real, fails, and the device is left out.
    EXPECT_EQ(Init(), -1);
    std::vector<std::string> functions;
    for (const qvsim::TraceEntry& entry : qvsim::Trace()) functions.push_back(entry.function);
    for (const std::string& function : functions) EXPECT_EQ(function.compare(0, 7, "SetupDi"), 0) << function;
    const qvsim::Counts counts = qvsim::GetCounts();
    EXPECT_EQ(counts.allocations, 0) << "malloc went to the simulator";
    EXPECT_EQ(counts.openSets, 0);
}

}  // namespace
}  // namespace wintest
