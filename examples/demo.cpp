// A short tour of the ten exports on simulated devices: discovery, a write
// and a read back, each vendor request, a flush, a read that times out and
// is reset, and an unplug followed by Multi_Init showing which ids stay.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "quelvix.h"
#include "sim/sim.h"

namespace {

std::string DevicePath(int n) {
    return "\\\\?\\usb#vid_1234&pid_5678#unit" + std::to_string(n) + "#{77f49320-16ef-11d2-ad51-006097b514dd}";
}

// The path the library opens for an id: Multi_OpenDev opens "<path>\0",
// which the simulator's trace shows.
std::string PathOf(int32_t id) {
    qvsim::ClearTrace();
    if (Multi_OpenDev(id) != 0) return "(does not open)";
    Multi_CloseDev(id);
    for (const qvsim::TraceEntry& entry : qvsim::Trace()) {
        if (entry.function == "CreateFileA") return entry.path.substr(0, entry.path.size() - 2);
    }
    return "?";
}

std::vector<int32_t> Init() {
    int32_t ids[127];
    int32_t count = 0;
    if (Multi_Init(ids, &count) != 0) return {};
    return std::vector<int32_t>(ids, ids + count);
}

void ListDevices(const char* when) {
    std::vector<int32_t> ids = Init();
    printf("%s: Multi_Init found %zu device(s)\n", when, ids.size());
    for (int32_t id : ids) printf("  id %d  %s\n", id, PathOf(id).c_str());
}

void Show(const char* what, int32_t result) { printf("%-44s -> %d\n", what, result); }

}  // namespace

int main() {
    for (int n = 0; n < 3; ++n) qvsim::Plug(DevicePath(n));
    ListDevices("three devices plugged");

    // The simulated device loops every pipe back to itself.
    const char message[] = "hello, device";
    Show("Multi_WriteData(1, pipe 2, 13 bytes)", Multi_WriteData(1, 2, message, 13, 1000));
    char back[32] = {};
    const int32_t got = Multi_ReadData(1, 2, back, sizeof back, 1000);
    Show("Multi_ReadData(1, pipe 2, up to 32 bytes)", got);
    printf("  read back: \"%.*s\"\n", got > 0 ? got : 0, back);

    Show("Multi_Vender_ScanOrPrint(0, 0x1FF, 0x12345)", Multi_Vender_ScanOrPrint(0, 0x1FF, 0x12345));
    Show("Multi_Vender_E2prom(0, 0x5A, 0x1A0, 0xBEEF)", Multi_Vender_E2prom(0, 0x5A, 0x1A0, 0xBEEF));
    for (const qvsim::VendorBlock& block : qvsim::VendorBlocks()) {
        printf("  driver got request 0x%X param 0x%X payload", block.request, block.param);
        for (uint8_t byte : block.payload) printf(" %02X", byte);
        printf("\n");
    }
    uint8_t answer = 0;
    Show("Multi_Vender_Read(2, &answer)", Multi_Vender_Read(2, &answer));
    printf("  answer: 0x%02X\n", answer);

    Multi_WriteData(0, 3, message, 13, 1000);
    Show("Multi_Vender_FlushBuffer(0, pipe 3) of 13 bytes", Multi_Vender_FlushBuffer(0, 3));
    printf("  bytes left in pipe 3: %zu\n", qvsim::PipeData(DevicePath(0), 3).size());

    qvsim::ClearTrace();
    Show("Multi_ReadData(0, pipe 1, time-out 50 ms)", Multi_ReadData(0, 1, back, sizeof back, 50));
    printf("  calls on the pipe:");
    for (const std::string& line : qvsim::TraceLines()) {
        if (line.rfind("CreateEventA", 0) != 0 && line.rfind("WaitFor", 0) != 0) printf(" [%s]", line.c_str());
    }
    printf("\n");

    Show("Multi_OpenDev(2)", Multi_OpenDev(2));
    Show("Multi_CloseDev(2)", Multi_CloseDev(2));
    Show("Multi_SetGuid(default class)", Multi_SetGuid(0x77F49320, 0x11D216EF, 0x600051AD, 0xDD14B597));

    qvsim::Unplug(DevicePath(1));
    qvsim::Plug(DevicePath(3));
    ListDevices("unit 1 unplugged, unit 3 plugged");
    Show("Multi_ReadData(1, ...) on the dropped id", Multi_ReadData(1, 2, back, sizeof back, 100));
    return 0;
}
