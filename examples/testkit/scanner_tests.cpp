// An application's tests on the Quelvix test kit: the application's code
// runs against simulated devices behind the real Quelvix.dll, which the
// program links through its import library.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quelvix_testkit.h"  // also quelvix.h and the simulator's sim.h

// ---- The application's code (in an application, files of its own) ----

namespace scanner {

enum class Error { None, NoScanner, TimedOut };

// The ids of the scanners present.
std::vector<int32_t> Present() {
    int32_t ids[127];
    int32_t count = 0;
    if (Multi_Init(ids, &count) != 0) return {};
    return std::vector<int32_t>(ids, ids + count);
}

// One scan line, up to 64 bytes from pipe 2 of the first scanner.
Error ReadScan(std::vector<uint8_t>& line) {
    const std::vector<int32_t> ids = Present();
    if (ids.empty()) return Error::NoScanner;
    line.resize(64);
    const int32_t got = Multi_ReadData(ids[0], 2, line.data(), static_cast<uint32_t>(line.size()), 100);
    if (got < 0) return Error::TimedOut;
    line.resize(std::min(static_cast<size_t>(got), line.size()));
    return Error::None;
}

}  // namespace scanner

// ---- Its tests ----

const std::string kScanner = "\\\\?\\usb#vid_1234&pid_5678#scan1#{77f49320-16ef-11d2-ad51-006097b514dd}";
const std::string kOtherScanner = "\\\\?\\usb#vid_1234&pid_5678#scan2#{77f49320-16ef-11d2-ad51-006097b514dd}";

// Attaches the kit to the Quelvix.dll this program loaded and gives every
// test a fresh device table. The DLL stays loaded from test to test (the
// import library holds it), and with it the table: without the empty
// Multi_Init below, a test would see the ids of the devices earlier tests
// plugged.
class WithSimulatedDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(quelvix::testkit::Attach(GetModuleHandleA("Quelvix.dll")));
        qvsim::Reset();
        // The default interface class, in case an earlier test chose another.
        Multi_SetGuid(0x77F49320, 0x11D216EF, 0x600051AD, 0xDD14B597);
        // Nothing is plugged: every listed device is dropped, and the next
        // device found gets id 0 again.
        int32_t ids[127];
        int32_t count = 0;
        ASSERT_EQ(Multi_Init(ids, &count), -1);
        qvsim::Reset();  // the test's own trace and counts start empty
    }
    void TearDown() override {
        // Handles that Multi_OpenDev holds, closed while the simulator that
        // made them is attached. SetUp empties the table, so a test's
        // devices have ids from 0 up; one that holds an id past these
        // closes it itself.
        for (int32_t id = 0; id < 1024; ++id) Multi_CloseDev(id);
        quelvix::testkit::Detach();
    }
};

TEST_F(WithSimulatedDevices, ReadsAScanLine) {
    qvsim::Plug(kScanner);
    qvsim::PutPipeData(kScanner, 2, {'s', 'c', 'a', 'n'});
    std::vector<uint8_t> line;
    ASSERT_EQ(scanner::ReadScan(line), scanner::Error::None);
    EXPECT_EQ(line, (std::vector<uint8_t>{'s', 'c', 'a', 'n'}));
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
}

TEST_F(WithSimulatedDevices, ReportsATimeOutToTheUser) {
    qvsim::Plug(kScanner);
    qvsim::ScriptPipe(kScanner, 2, qvsim::Outcome::PendsUntilCancel());
    std::vector<uint8_t> line;
    EXPECT_EQ(scanner::ReadScan(line), scanner::Error::TimedOut);
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
}

TEST_F(WithSimulatedDevices, ReportsThatNoScannerIsPresent) {
    std::vector<uint8_t> line;
    EXPECT_EQ(scanner::ReadScan(line), scanner::Error::NoScanner);
}

// These two run in this order. The second sees id 0 for its one scanner
// only because its fixture emptied the table: kept from the first test,
// the table would still give that scanner id 1.
TEST_F(WithSimulatedDevices, TwoScannersGetIdsZeroAndOne) {
    qvsim::Plug(kScanner);
    qvsim::Plug(kOtherScanner);
    EXPECT_EQ(scanner::Present(), (std::vector<int32_t>{0, 1}));
}

TEST_F(WithSimulatedDevices, AScannerAloneGetsIdZeroAfterATestWithTwo) {
    qvsim::Plug(kOtherScanner);
    EXPECT_EQ(scanner::Present(), (std::vector<int32_t>{0}));
}
