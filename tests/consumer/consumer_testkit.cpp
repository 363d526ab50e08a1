// An application's own test on Windows, built against the installed
// package: it links Quelvix.dll through the import library, attaches the
// test kit to the loaded DLL, and finds three simulated devices through the
// real exports.
#include <stdio.h>
#include <string.h>

#include <string>

#include "quelvix.h"
#include "quelvix_testkit.h"

int main() {
    HMODULE dll = GetModuleHandleA("Quelvix.dll");
    if (dll == nullptr || !quelvix::testkit::Attach(dll)) {
        printf("cannot attach the test kit to Quelvix.dll\n");
        return 1;
    }
    qvsim::Reset();
    for (int n = 0; n < 3; ++n) qvsim::Plug("\\\\?\\usb#vid_1234&pid_5678#consumer" + std::to_string(n));
    int32_t ids[127];
    int32_t count = 0;
    const int32_t found = Multi_Init(ids, &count);
    const char message[] = "ping";
    char back[8] = {};
    const bool loopback = found == 0 && Multi_WriteData(ids[1], 1, message, 4, 1000) == 4 &&
                          Multi_ReadData(ids[1], 1, back, sizeof back, 1000) == 4 && memcmp(back, message, 4) == 0;
    quelvix::testkit::Detach();
    if (found != 0 || count != 3 || !loopback) {
        printf("the simulated devices were not found (Multi_Init %d, count %d)\n", found, count);
        return 1;
    }
    printf("test kit: 3 simulated devices behind Quelvix.dll, ids %d %d %d, read back %.4s\n", ids[0], ids[1],
           ids[2], back);
    return 0;
}
