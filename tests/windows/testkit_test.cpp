// The test kit itself: what Attach and Detach change in a loaded library,
// and what they refuse.
#include <string.h>

#include <string>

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

// Only the base of a loaded module is a library, and only what its image
// holds is read: a header or import table whose offsets point outside the
// image is refused with what was wrong, rather than read out of bounds. The
// library under test is patched in memory for each case, then put back.
TEST_F(TestKit, RefusesAnythingButAModuleWhoseImageHoldsItsImportTable) {
    std::string why;
    EXPECT_FALSE(testkit::Attach(reinterpret_cast<HMODULE>(reinterpret_cast<BYTE*>(library_) + 0x1000),
                                 testkit::Scope::Everything, &why));
    EXPECT_NE(why.find("lies inside a loaded module but is not its base"), std::string::npos) << why;

    BYTE* base = reinterpret_cast<BYTE*>(library_);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const DWORD size = nt->OptionalHeader.SizeOfImage;
    IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* first = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    ASSERT_NE(first->OriginalFirstThunk, 0u);
    auto* firstName = reinterpret_cast<IMAGE_THUNK_DATA*>(base + first->OriginalFirstThunk);
    ASSERT_FALSE(IMAGE_SNAP_BY_ORDINAL(firstName->u1.Ordinal));
    struct Case {
        const char* what;
        void* field;  // 4 bytes, little-endian: also the low half of a 64-bit thunk
        DWORD value;
        const char* reason;
    };
    const Case cases[] = {
        {"e_lfanew negative", &dos->e_lfanew, (DWORD)-8, "DOS header"},
        {"e_lfanew past the image", &dos->e_lfanew, size - 16, "PE header"},
        {"import directory at the image's end", &imports.VirtualAddress, size - 8, "import directory"},
        {"a module name past the image", &first->Name, size + 0x1000, "name of an imported module"},
        {"a name table at the image's end", &first->OriginalFirstThunk, size - 2, "import name or address table"},
        {"a function name past the image", &firstName->u1.AddressOfData, size + 16, "name of an imported function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD kept = 0, protection = 0, ignored = 0;
        ASSERT_TRUE(VirtualProtect(c.field, sizeof kept, PAGE_READWRITE, &protection));
        memcpy(&kept, c.field, sizeof kept);
        memcpy(c.field, &c.value, sizeof c.value);
        why.clear();
        const bool attached = testkit::Attach(library_, testkit::Scope::Everything, &why);
        memcpy(c.field, &kept, sizeof kept);
        VirtualProtect(c.field, sizeof kept, protection, &ignored);
        EXPECT_FALSE(attached);
        EXPECT_EQ(testkit::Attached(), nullptr);
        EXPECT_NE(why.find(std::string("the module's ") + c.reason + " lies outside its image"), std::string::npos)
            << why;
        if (attached) testkit::Detach();
    }
    EXPECT_TRUE(testkit::Attach(library_, testkit::Scope::Everything, &why)) << why;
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
