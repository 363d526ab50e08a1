// The shipped Quelvix.dll at its boundary: the export directory as the
// loader mapped it, the stdcall convention of every export, and the
// behaviour on Wine's own Setup API, where no device of the class exists.
#include <string.h>

#include <string>
#include <vector>

#include "tests/windows/library.h"
#include "tests/windows/stack_probe.h"

namespace wintest {
namespace {

class LoadedLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = LoadLibraryUnderTest();
        ASSERT_NE(library_, nullptr);
        base_ = reinterpret_cast<BYTE*>(library_);
    }
    void TearDown() override {
        if (library_ != nullptr) FreeLibrary(library_);
    }

    const IMAGE_EXPORT_DIRECTORY* Directory() const {
        auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
        auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base_ + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        return entry.VirtualAddress == 0 ? nullptr
                                         : reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base_ + entry.VirtualAddress);
    }
    template <typename T>
    const T* At(DWORD rva) const {
        return reinterpret_cast<const T*>(base_ + rva);
    }
    const void* Export(int ordinal) const {
        return reinterpret_cast<const void*>(GetProcAddress(library_, MAKEINTRESOURCEA(ordinal)));
    }

    HMODULE library_ = nullptr;
    BYTE* base_ = nullptr;
};

TEST_F(LoadedLibrary, ExportDirectoryHoldsExactlyTheTenNamesWithOrdinalsOneToTen) {
    const IMAGE_EXPORT_DIRECTORY* directory = Directory();
    ASSERT_NE(directory, nullptr);
    EXPECT_STREQ(At<char>(directory->Name), "Quelvix.dll");
    // PE32 for a 32-bit runner, PE32+ for a 64-bit one: the loader maps no other.
    auto* nt = At<IMAGE_NT_HEADERS>(reinterpret_cast<const IMAGE_DOS_HEADER*>(base_)->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR_MAGIC);
    EXPECT_EQ(directory->Base, 1u);
    ASSERT_EQ(directory->NumberOfFunctions, 10u);
    ASSERT_EQ(directory->NumberOfNames, 10u);

    const DWORD* names = At<DWORD>(directory->AddressOfNames);
    const WORD* ordinals = At<WORD>(directory->AddressOfNameOrdinals);
    const DWORD* functions = At<DWORD>(directory->AddressOfFunctions);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(kExports[i].name);
        // The name table is sorted; with these names that is ordinal order.
        EXPECT_STREQ(At<char>(names[i]), kExports[i].name);
        const int ordinal = ordinals[i] + (int)directory->Base;
        EXPECT_EQ(ordinal, i + 1);
        const void* byName = reinterpret_cast<const void*>(GetProcAddress(library_, kExports[i].name));
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName, Export(ordinal));
        EXPECT_EQ(byName, base_ + functions[ordinal - 1]);
    }
    EXPECT_EQ(Export(11), nullptr);
    EXPECT_EQ(GetProcAddress(library_, "Multi_Init@8"), nullptr);
}

// Harmless arguments for every export of a library that has not been asked
// to find devices yet (and finds none on Wine): id-taking exports give -1.
TEST_F(LoadedLibrary, EveryExportRemovesExactlyItsArgumentBytes) {
    if (!kStdcallRemovesArguments) GTEST_SKIP() << kNoStackBytesOnX64;
    int32_t ids[127];
    int32_t count = -7;
    uint8_t buffer[16] = {};
    const uint32_t idsArg = (uint32_t)(uintptr_t)ids, countArg = (uint32_t)(uintptr_t)&count;
    const uint32_t bufferArg = (uint32_t)(uintptr_t)buffer;
    struct Call {
        std::vector<uint32_t> args;
        int32_t result;
    };
    const Call calls[10] = {
        {{0}, 0},                                          // Multi_CloseDev(0)
        {{idsArg, countArg}, -1},                          // Multi_Init: no device here
        {{0}, -1},                                         // Multi_OpenDev(0)
        {{0, 1, bufferArg, sizeof buffer, 0}, -1},         // Multi_ReadData
        {{0x77F49320, 0x11D216EF, 0x600051AD, 0xDD14B597}, 0},  // Multi_SetGuid: the default class
        {{0, 1, 2, 3}, -1},                                // Multi_Vender_E2prom
        {{0, 1}, -1},                                      // Multi_Vender_FlushBuffer
        {{0, bufferArg}, -1},                              // Multi_Vender_Read
        {{0, 1, 2}, -1},                                   // Multi_Vender_ScanOrPrint
        {{0, 1, bufferArg, sizeof buffer, 0}, -1},         // Multi_WriteData
    };
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(kExports[i].name);
        ASSERT_EQ((int)calls[i].args.size() * 4, kExports[i].argumentBytes);
        const void* function = Export(i + 1);
        ASSERT_NE(function, nullptr);
        int32_t popped = -1;
        const int32_t result =
            CallAndCountPoppedBytes(function, calls[i].args.data(), (uint32_t)calls[i].args.size(), &popped);
        EXPECT_EQ(popped, kExports[i].argumentBytes);
        EXPECT_EQ(result, calls[i].result);
    }
}

TEST_F(LoadedLibrary, TheProbeTellsStdcallFromCdecl) {
    if (!kStdcallRemovesArguments) GTEST_SKIP() << kNoStackBytesOnX64;
    // The probe itself: a cdecl function of the C runtime removes nothing.
    const void* function = reinterpret_cast<const void*>(static_cast<int(__cdecl*)(int)>(&::abs));
    const uint32_t args[1] = {(uint32_t)-5};
    int32_t popped = -1;
    EXPECT_EQ(CallAndCountPoppedBytes(function, args, 1, &popped), 5);
    EXPECT_EQ(popped, 0);
    // And a stdcall one of the system removes its argument.
    const void* close = reinterpret_cast<const void*>(&::CloseHandle);
    const uint32_t none[1] = {0};
    CallAndCountPoppedBytes(close, none, 1, &popped);
    EXPECT_EQ(popped, 4);
}

// Wine's Setup API knows no interface of the library's class: the library
// finds nothing, and every call that names a device fails.
TEST_F(LoadedLibrary, WithoutAnyDeviceEveryIdTakingExportFails) {
    const scenario::Exports lib = ExportsOf(library_);
    std::vector<int32_t> ids(127, -7);
    int32_t count = -7;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(lib.Init(ids.data(), &count), -1);
        EXPECT_EQ(count, -7);
        EXPECT_EQ(ids, std::vector<int32_t>(127, -7));
        // An application-chosen class finds nothing either.
        EXPECT_EQ(lib.SetGuid(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321), 0);
    }
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int32_t id : {0, 1, 126, 127, -1, 0x7FFFFFFF, (int32_t)0x80000000}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(lib.OpenDev(id), -1);
        EXPECT_EQ(lib.ReadData(id, 1, buffer, sizeof buffer, 0), -1);
        EXPECT_EQ(lib.WriteData(id, 1, buffer, sizeof buffer, 0), -1);
        EXPECT_EQ(lib.E2prom(id, 1, 2, 3), -1);
        EXPECT_EQ(lib.FlushBuffer(id, 1), -1);
        EXPECT_EQ(lib.VendorRead(id, buffer), -1);
        EXPECT_EQ(lib.ScanOrPrint(id, 1, 2), -1);
        EXPECT_EQ(lib.CloseDev(id), 0);
        EXPECT_EQ(memcmp(buffer, untouched, sizeof buffer), 0);
    }
}

TEST(LibraryLifetime, UnloadingLeavesNoCopyBehind) {
    // Each scenario starts from the load state only if FreeLibrary really
    // unloads the library: nothing else may hold it.
    HMODULE library = LoadLibraryUnderTest();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GetModuleHandleA("Quelvix.dll"), library);
    FreeLibrary(library);
    EXPECT_EQ(GetModuleHandleA("Quelvix.dll"), nullptr);
}

}  // namespace
}  // namespace wintest
