// A recording that cannot start changes nothing: a file already at its
// path keeps its bytes, and the import table of the module keeps its
// functions, whether the module is no Quelvix.dll or the file cannot be
// made.
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "recording/recorder.h"
#include "tests/windows/library.h"
#include "testkit/import_table.h"

namespace wintest {
namespace {

std::string TempFile(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + name;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RecordingStart, AStartThatFailsLeavesTheFileThereAsItWas) {
    struct Case {
        const char* name;
        HMODULE module;
        const char* reason;
    };
    const Case cases[] = {
        {"the program itself", GetModuleHandleA(nullptr), "no Quelvix.dll"},
        {"kernel32", GetModuleHandleA("kernel32.dll"), "no Quelvix.dll"},
    };
    const std::string file = TempFile("quelvix-kept.qvrec");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(file, std::ios::binary);
            out << "an earlier recording\n";
        }
        std::string error;
        EXPECT_FALSE(qvrec::StartRecording(c.module, file, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(ReadWhole(file), "an earlier recording\n");
        EXPECT_FALSE(qvrec::RecordingRuns());
    }
    remove(file.c_str());
}

TEST(RecordingStart, AFileThatCannotBeMadeLeavesTheImportTableAsItWas) {
    HMODULE library = LoadLibraryUnderTest();
    ASSERT_NE(library, nullptr);
    void** slot = quelvix::testkit::FindImportSlot(library, "KERNEL32.dll", "CreateFileA");
    ASSERT_NE(slot, nullptr);
    void* system = *slot;
    std::string error;
    EXPECT_FALSE(qvrec::StartRecording(library, TempFile("no\\such\\folder\\x.qvrec"), &error));
    EXPECT_NE(error.find("cannot create "), std::string::npos) << error;
    EXPECT_EQ(*slot, system);
    EXPECT_FALSE(qvrec::RecordingRuns());
    FreeLibrary(library);
}

}  // namespace
}  // namespace wintest
