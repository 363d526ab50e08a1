// A device unplugged while a call of the library waits on it: the driver
// ends the request at once, so the call returns -1 promptly instead of at
// the end of its time-out, and leaves nothing behind.
#include <chrono>
#include <thread>

#include "tests/scenarios/scenario.h"

namespace scenario {
namespace {

using Clock = std::chrono::steady_clock;

class SurpriseRemoval : public ScenarioTest {
  protected:
    // Waits (5 s at most) until `n` requests are in flight.
    static bool InFlight(int n) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (qvsim::GetCounts().inFlight != n) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

// The time-out is far longer than the test may take: a read that waits for
// it fails the bound below by a wide margin.
constexpr DWORD kLongTimeoutMs = 30000;
constexpr long long kPromptlyMs = 3000;

struct Removal {
    const char* name;
    bool infinite;  // the read waits without limit
    DWORD error;    // 0: the default, ERROR_DEVICE_NOT_CONNECTED
};

class SurpriseRemovalOf : public SurpriseRemoval, public ::testing::WithParamInterface<Removal> {};

TEST_P(SurpriseRemovalOf, EndsAReadUnderWayAtOnce) {
    const Removal& removal = GetParam();
    PlugAndInit(2);
    int32_t result = 0;
    Clock::duration took{};
    std::thread reader([&] {
        char buffer[16];
        const auto start = Clock::now();
        result = lib().ReadData(0, 1, buffer, sizeof buffer, removal.infinite ? INFINITE : kLongTimeoutMs);
        took = Clock::now() - start;
    });
    ASSERT_TRUE(InFlight(1));
    if (removal.error == 0) {
        qvsim::Unplug(DevicePath(0));
    } else {
        qvsim::Unplug(DevicePath(0), removal.error);
    }
    reader.join();
    EXPECT_EQ(result, -1);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), kPromptlyMs);

    // The read's end was the removal's: no cancel, and the reset after the
    // failure failed at once on the device that is gone.
    EXPECT_TRUE(Calls("CancelIo").empty());
    EXPECT_EQ(Calls("DeviceIoControl").size(), 1u);
    // The other device is untouched, and the unplugged one is dropped.
    EXPECT_EQ(lib().WriteData(1, 1, "ok", 2, 1000), 2);
    EXPECT_EQ(Init().ids, std::vector<int32_t>{1});
}

INSTANTIATE_TEST_SUITE_P(SurpriseRemoval, SurpriseRemovalOf,
                         ::testing::Values(Removal{"WithATimeOut", false, 0}, Removal{"WithoutLimit", true, 0},
                                           Removal{"WithTheKitsError", false, ERROR_GEN_FAILURE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurpriseRemoval, EndsAVendorRequestUnderWay) {
    PlugAndInit(1);
    qvsim::ScriptControl(DevicePath(0), qvsim::IOCTL_VENDOR_IN, qvsim::Outcome::PendsUntilCancel());
    int32_t result = 0;
    std::thread requester([&] {
        uint8_t answer = 0;
        result = lib().VendorRead(0, &answer);
    });
    ASSERT_TRUE(InFlight(1));
    qvsim::Unplug(DevicePath(0));
    requester.join();
    EXPECT_EQ(result, -1);
    // Ended by the removal, not by the request's own 1000 ms.
    EXPECT_TRUE(Calls("CancelIo").empty());
}

TEST_F(SurpriseRemoval, ADeviceUnpluggedAndPluggedAgainWorksAgain) {
    PlugAndInit(1);
    qvsim::Unplug(DevicePath(0), ERROR_GEN_FAILURE);
    EXPECT_EQ(lib().WriteData(0, 1, "x", 1, 1000), -1);
    qvsim::Plug(DevicePath(0));
    EXPECT_EQ(lib().WriteData(0, 1, "x", 1, 1000), 1);
}

}  // namespace
}  // namespace scenario
