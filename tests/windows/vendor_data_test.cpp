// Where a vendor block's 32-bit `buffer` field points in a 64-bit process.
// The driver reads the field zero-extended, and so does the simulator, so
// the data must lie below 4 GB whatever the caller's memory is: the x64
// library keeps a region there for it, which it gives back when unloaded. Wine puts
// a 64-bit process's stack and heap below 4 GB too, so these tests first
// take all free memory below 4 GB themselves and run the library on a
// thread whose stack and data then lie above: a library that put a
// truncated address into the field would make the driver read memory no
// one can use.
#include <string.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "tests/windows/library.h"
#include "testkit/quelvix_testkit.h"

namespace wintest {
namespace {

constexpr ULONG_PTR kGranularity = 0x10000;
constexpr uint64_t kFieldLimit = 0x100000000ull;  // the first address 32 bits cannot name
const char kDevice[] = "\\\\?\\usb#vid_1234&pid_5678#low#{77f49320-16ef-11d2-ad51-006097b514dd}";

bool Above4GB(const void* p) { return (uint64_t)(ULONG_PTR)p >= kFieldLimit; }

// Every free region below 4 GB reserved (no access), but for `keep` bytes
// at the bottom of the first one that is large enough; given back at the end.
class LowMemoryTaken {
  public:
    explicit LowMemoryTaken(ULONG_PTR keep) : keep_(keep) {
        regions_.reserve((size_t)(kFieldLimit / kGranularity));  // no reallocation frees memory later
        Take();
    }
    ~LowMemoryTaken() {
        for (void* region : regions_) VirtualFree(region, 0, MEM_RELEASE);
    }
    // Takes what has become free since (Wine frees a finished thread's stack late).
    void Take() {
        MEMORY_BASIC_INFORMATION info;
        for (ULONG_PTR at = kGranularity; at < kFieldLimit && VirtualQuery((void*)at, &info, sizeof info) != 0;
             at = (ULONG_PTR)info.BaseAddress + info.RegionSize) {
            if (info.State != MEM_FREE) continue;
            ULONG_PTR begin = ((ULONG_PTR)info.BaseAddress + kGranularity - 1) & ~(kGranularity - 1);
            const ULONG_PTR end = (ULONG_PTR)std::min<uint64_t>((ULONG_PTR)info.BaseAddress + info.RegionSize, kFieldLimit);
            if (kept_ == 0 && keep_ != 0 && end > begin + keep_) kept_ = begin;
            if (kept_ != 0 && begin == kept_) begin += keep_;
            if (begin < end) Reserve(begin, end);
        }
    }
    ULONG_PTR kept() const { return kept_; }
    bool Free(ULONG_PTR at) const {
        MEMORY_BASIC_INFORMATION info;
        return VirtualQuery((void*)at, &info, sizeof info) != 0 && info.State == MEM_FREE;
    }

  private:
    // The region whole, or where Wine refuses that, a page at each 64 KiB
    // boundary in it, as the library asks for one: reserved and committed
    // at once.
    void Reserve(ULONG_PTR begin, ULONG_PTR end) {
        void* region = VirtualAlloc((void*)begin, end - begin, MEM_RESERVE, PAGE_NOACCESS);
        if (region != nullptr) {
            regions_.push_back(region);
            return;
        }
        for (ULONG_PTR at = begin; at < end; at += kGranularity) {
            region = VirtualAlloc((void*)at, 1, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
            if (region != nullptr) regions_.push_back(region);
        }
    }

    const ULONG_PTR keep_;
    std::vector<void*> regions_;
    ULONG_PTR kept_ = 0;
};

class VendorData : public ::testing::Test {
  protected:
    void SetUp() override {
        if (sizeof(void*) == 4) GTEST_SKIP() << "on 32-bit x86 every address fits the 32-bit field as it is";
        qvsim::Reset();
        qvsim::Plug(kDevice);
        ASSERT_TRUE(Load());
        // Each request once, so that the simulator's tables have room before
        // low memory is taken, and the library has its region.
        uint8_t answer = 0;
        ASSERT_EQ(lib_.ScanOrPrint(0, 1, 2), 0);
        ASSERT_EQ(lib_.VendorRead(0, &answer), 0);
        ASSERT_EQ(lib_.FlushBuffer(0, 1), 0);
        region_ = qvsim::VendorBlocks().back().buffer & ~(uint32_t)(kGranularity - 1);
    }
    void TearDown() override {
        Unload();
        qvsim::Reset();
    }

    bool Load() {
        library_ = LoadLibraryUnderTest();
        if (library_ == nullptr || !quelvix::testkit::Attach(library_)) return false;
        lib_ = ExportsOf(library_);
        int32_t ids[127];
        int32_t count = 0;
        return lib_.Init(ids, &count) == 0;
    }
    void Unload() {
        if (library_ == nullptr) return;
        quelvix::testkit::Detach();
        FreeLibrary(library_);
        library_ = nullptr;
    }
    // A freshly loaded library, which has reserved nothing yet.
    void Reload() {
        Unload();
        ASSERT_TRUE(Load());
        qvsim::ClearTrace();  // before low memory is taken: what is freed afterwards would be free again
    }

    // Runs `calls` on a thread made while low memory is taken: its stack,
    // and the data the calls use on it, lie above 4 GB.
    template <typename F>
    static void OnHighStack(LowMemoryTaken& taken, F calls) {
        std::thread thread([&] {
            uint8_t local = 0;
            ASSERT_TRUE(Above4GB(&local)) << "the thread's stack is at " << (void*)&local;
            taken.Take();
            calls();
        });
        thread.join();
    }

    HMODULE library_ = nullptr;
    scenario::Exports lib_ = {};
    uint32_t region_ = 0;  // where the first library's blocks pointed, rounded to 64 KiB
};

TEST_F(VendorData, EachBlockNamesACopyBelow4GBThatHoldsTheData) {
    Reload();
    LowMemoryTaken taken(kGranularity);
    ASSERT_NE(taken.kept(), 0u);
    const ULONG_PTR kept = taken.kept();
    qvsim::SetReadAnswer(kDevice, 0x5A);
    qvsim::PutPipeData(kDevice, 2, std::vector<uint8_t>(300, 0x11));
    const size_t before = qvsim::VendorBlocks().size();
    OnHighStack(taken, [&] {
        EXPECT_EQ(lib_.ScanOrPrint(0, 0x1FF, 0x12345), 0);
        EXPECT_EQ(lib_.E2prom(0, 0x5A, 0x1A0, 0xBEEF), 0);
        uint8_t answer = 0;
        EXPECT_EQ(lib_.VendorRead(0, &answer), 0);
        EXPECT_EQ(answer, 0x5A) << "the answer comes back to the caller's byte above 4 GB";
        EXPECT_EQ(lib_.FlushBuffer(0, 2), 0);
    });
    const std::vector<qvsim::VendorBlock> blocks = qvsim::VendorBlocks();
    ASSERT_EQ(blocks.size(), before + 4);
    const std::vector<uint8_t> payloads[2] = {{0x00, 0x00, 0x00, 0x45, 0x23, 0xFF}, {0x00, 0x00, 0x00, 0xEF, 0xBE, 0x5A}};
    for (size_t i = before; i < blocks.size(); ++i) {
        SCOPED_TRACE(i - before);
        const qvsim::VendorBlock& b = blocks[i];
        // The one 64 KiB free below 4 GB, and its first slot each time: each
        // request gives its slot back when it has ended.
        EXPECT_EQ(b.buffer, (uint32_t)kept);
        if (i - before < 2) {
            EXPECT_EQ(b.payload, payloads[i - before]);
        } else {
            EXPECT_TRUE(b.bufferIsOutput) << "the answer's output buffer is the memory the block names";
        }
    }
    EXPECT_TRUE(qvsim::PipeData(kDevice, 2).empty()) << "the count was read from the copy";
}

TEST_F(VendorData, WithNoMemoryFreeBelow4GBNothingIsSent) {
    Reload();
    const size_t before = qvsim::VendorBlocks().size();
    LowMemoryTaken taken(0);
    OnHighStack(taken, [&] {
        EXPECT_EQ(lib_.ScanOrPrint(0, 1, 2), -1);
        EXPECT_EQ(lib_.E2prom(0, 1, 2, 3), -1);
        uint8_t answer = 0x77;
        EXPECT_EQ(lib_.VendorRead(0, &answer), -1);
        EXPECT_EQ(answer, 0x77);
        EXPECT_EQ(lib_.FlushBuffer(0, 1), -1);
    });
    EXPECT_EQ(qvsim::VendorBlocks().size(), before);
    EXPECT_TRUE(qvsim::TraceOf("DeviceIoControl").empty());
}

TEST_F(VendorData, UnloadingTheLibraryGivesItsRegionBack) {
    ASSERT_NE(region_, 0u);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_NE(VirtualQuery((void*)(ULONG_PTR)region_, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, (DWORD)MEM_COMMIT) << "the region is in use while the library is loaded";
    Unload();
    ASSERT_NE(VirtualQuery((void*)(ULONG_PTR)region_, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, (DWORD)MEM_FREE);
}

}  // namespace
}  // namespace wintest
