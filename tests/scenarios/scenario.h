// The scenario suite: behaviour tests written once against the ten exports
// and the simulator, run by two runners. The host runner links the core
// directly; the Windows runner loads the shipped Quelvix.dll and attaches
// the simulator to it through the test kit. Each runner defines the hooks
// below.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelvix.h"
#include "sim/sim.h"

namespace scenario {

// The ten exports of the library under test.
struct Exports {
    decltype(&Multi_CloseDev) CloseDev;
    decltype(&Multi_Init) Init;
    decltype(&Multi_OpenDev) OpenDev;
    decltype(&Multi_ReadData) ReadData;
    decltype(&Multi_SetGuid) SetGuid;
    decltype(&Multi_Vender_E2prom) E2prom;
    decltype(&Multi_Vender_FlushBuffer) FlushBuffer;
    decltype(&Multi_Vender_Read) VendorRead;
    decltype(&Multi_Vender_ScanOrPrint) ScanOrPrint;
    decltype(&Multi_WriteData) WriteData;
};

// Runner hooks: give a library in its freshly loaded state, with the
// simulator attached and reset; and take it down again.
const Exports& StartLibrary();
void StopLibrary();

// Every scenario starts from a fresh library and a reset simulator, and
// ends by checking that nothing the library opened or allocated is left
// (held handles from Multi_OpenDev aside, which a test closes itself).
class ScenarioTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const Exports& lib() const { return *exports_; }

    // Plugs `n` devices with the paths DevicePath(0) .. DevicePath(n-1) and
    // runs Multi_Init; gives the ids it returned.
    std::vector<int32_t> PlugAndInit(int n);
    static std::string DevicePath(int i);

    // Multi_Init's result and outputs.
    struct InitResult {
        int32_t result;
        int32_t count;
        std::vector<int32_t> ids;
    };
    InitResult Init();

    // The trace entries of one function, in order.
    static std::vector<qvsim::TraceEntry> Calls(const std::string& function) { return qvsim::TraceOf(function); }

    // Checks the simulator's counts are back to zero and nothing was misused.
    void ExpectNothingLeft();

  private:
    const Exports* exports_ = nullptr;
};

}  // namespace scenario
