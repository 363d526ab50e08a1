// The conformance table's target on Windows: the system's own functions,
// with a real named pipe standing in for the device's pipe (this program
// serves its other end), and the classes the system has: the HID interface
// class, which Wine lists devices of, and a class nothing registers.
#include <memory>

#include "tests/conformance/conformance.h"
#include "tests/windows/server_end.h"

namespace conformance {
namespace {

const char kPipeName[] = "\\\\.\\pipe\\quelvix-conformance\\PIPE01";
// The server's buffer holds 4096 bytes: a write of more waits for a reader.
const DWORD kHeldWriteSize = 256 * 1024;

std::unique_ptr<wintest::ServerEnd> server;

void Fresh() {}

HANDLE OpenPipe() {
    server.reset(new wintest::ServerEnd(kPipeName));
    HANDLE client =
        CreateFileA(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(server->WaitForClient());
    return client;
}

void Send(const char* bytes, DWORD size) { EXPECT_TRUE(server->Write(std::string(bytes, size))); }

DWORD HeldWriteSize() { return kHeldWriteSize; }

void ClosePipe() { server.reset(); }

std::string Leftovers() { return ""; }

const quelvix::Win32Table kSystem = {QUELVIX_WIN32_CALLS(QUELVIX_WIN32_SYSTEM_ENTRY)};

}  // namespace

const Target& TheTarget() {
    static const Target target = {true,
                                  &kSystem,
                                  Fresh,
                                  OpenPipe,
                                  Send,
                                  HeldWriteSize,
                                  ClosePipe,
                                  Leftovers,
                                  {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}},
                                  {0x3c0d501a, 0x140b, 0x11d1, {0xb4, 0x0f, 0x00, 0xa0, 0xc9, 0x22, 0x3b, 0x3d}}};
    return target;
}

}  // namespace conformance
