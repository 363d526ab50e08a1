// The Setup API records' cbSize, as the simulator checks it for the
// architecture it is built for: the system takes only the sizes of the
// caller's own records (28 and 5 bytes for 32-bit code, 32 and 8 for
// 64-bit code) and fails any other with ERROR_INVALID_USER_BUFFER, the
// classic fault of Setup API code carried from one word size to the other.
#include <string.h>

#include "sim/win32_functions.h"
#include "tests/scenarios/scenario.h"

namespace scenario {
namespace {

const DWORD kInterfaceSize = PLATFORM_SETUP_API_64_BIT ? 32 : 28;
const DWORD kDetailSize = PLATFORM_SETUP_API_64_BIT ? 8 : 5;

// The sizes a caller might put in cbSize: both architectures' and near misses.
const DWORD kCandidates[] = {0, 4, 5, 6, 8, 27, 28, 29, 31, 32, 33};

class SetupApiRecords : public ScenarioTest {
  protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        qvsim::Plug(DevicePath(0));
        const GUID cls = qvsim::DefaultClass();
        set_ = sim().SetupDiGetClassDevsA(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        ASSERT_NE(set_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        sim().SetupDiDestroyDeviceInfoList(set_);
        ScenarioTest::TearDown();
    }
    static const quelvix::Win32Table& sim() { return qvsim::SimFunctions(); }

    // SetupDiEnumDeviceInterfaces of member 0 with `size` in cbSize: 0 when
    // it succeeds, else its error.
    DWORD Enumerate(DWORD size, SP_DEVICE_INTERFACE_DATA* data) {
        memset(data, 0, sizeof *data);
        data->cbSize = size;
        const GUID cls = qvsim::DefaultClass();
        return sim().SetupDiEnumDeviceInterfaces(set_, nullptr, &cls, 0, data) ? 0 : GetLastError();
    }

    HDEVINFO set_ = INVALID_HANDLE_VALUE;
};

TEST_F(SetupApiRecords, TheInterfaceRecordIsTakenOnlyWithTheSizeOfThisArchitecture) {
    EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DATA), kInterfaceSize);
    for (DWORD size : kCandidates) {
        SCOPED_TRACE(size);
        SP_DEVICE_INTERFACE_DATA data;
        EXPECT_EQ(Enumerate(size, &data), size == kInterfaceSize ? 0u : (DWORD)ERROR_INVALID_USER_BUFFER);
    }
}

TEST_F(SetupApiRecords, TheDetailRecordIsTakenOnlyWithTheSizeOfThisArchitecture) {
    EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), kDetailSize);
    SP_DEVICE_INTERFACE_DATA data;
    ASSERT_EQ(Enumerate(kInterfaceSize, &data), 0u);
    for (DWORD size : kCandidates) {
        SCOPED_TRACE(size);
        union {
            SP_DEVICE_INTERFACE_DETAIL_DATA_A record;
            char bytes[512];
        } detail;
        detail.record.cbSize = size;
        DWORD required = 0;
        const BOOL done =
            sim().SetupDiGetDeviceInterfaceDetailA(set_, &data, &detail.record, sizeof detail, &required, nullptr);
        if (size == kDetailSize) {
            EXPECT_TRUE(done);
            EXPECT_EQ(detail.record.DevicePath, DevicePath(0));
        } else {
            EXPECT_FALSE(done);
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_USER_BUFFER);
        }
    }
}

}  // namespace
}  // namespace scenario
