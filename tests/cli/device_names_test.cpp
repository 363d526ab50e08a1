// The parts of an interface path that list --json shows, and the rule by
// which --device picks a device (cli/device_names.cpp), case by case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/device_names.h"

namespace {

const char CLASS[] = "#{77f49320-16ef-11d2-ad51-006097b514dd}";

std::string Path(const std::string& hardware, const std::string& instance) {
    return "\\\\?\\usb#" + hardware + "#" + instance + CLASS;
}

struct PartsCase {
    const char* hardware;
    const char* vid;  // "" where the path has none
    const char* pid;
};

// Four hex digits exactly: a field of five, or of other characters, is no id.
const PartsCase PARTS[] = {
    {"vid_1234&pid_5678", "1234", "5678"},
    {"VID_ABCD&PID_00ef", "abcd", "00ef"},
    {"vid_12345&pid_5678", "", ""},
    {"vid_123&pid_5678", "", ""},
    {"vid_12g4&pid_5678", "", ""},
    {"pid_5678&vid_1234", "1234", "5678"},
    {"vid_1234&pid_5678&mi_00", "1234", "5678"},
};

TEST(DeviceNames, PartsOfAPath) {
    for (const PartsCase& c : PARTS) {
        const qvcli::PathParts parts = qvcli::PartsOf(Path(c.hardware, "SN0042"));
        EXPECT_EQ(parts.vid, c.vid) << c.hardware;
        EXPECT_EQ(parts.pid, c.pid) << c.hardware;
        EXPECT_EQ(parts.instance, *c.vid != '\0' ? "SN0042" : "") << c.hardware;
    }
}

struct FindCase {
    const char* text;
    std::vector<size_t> found;
};

TEST(DeviceNames, WholeInstanceBeforeAPartOfOne) {
    const std::vector<std::string> paths = {Path("vid_1234&pid_5678", "SN420"), Path("vid_1234&pid_5678", "SN42"),
                                            Path("vid_1234&pid_5678", "SN4200")};
    const FindCase cases[] = {
        {"SN42", {1}},        // the whole instance of one, a part of the others
        {"sn42", {1}},        // letter case aside
        {"SN420", {0}},       // whole, and a part of SN4200
        {"SN4", {0, 1, 2}},   // a part of each: several
        {"N42", {0, 1, 2}},   // a part of each, whole of none
        {"SN4200", {2}},
        {"SN43", {}},
    };
    for (const FindCase& c : cases) EXPECT_EQ(qvcli::FindPaths(paths, c.text), c.found) << c.text;
}

}  // namespace
