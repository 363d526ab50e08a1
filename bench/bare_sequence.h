// The Win32 call sequences the library's exports are made of, made directly:
// the "_bare" twins of the benchmarks. They use only the platform's Win32
// functions, so they run on the simulator and on the stub platform alike.
#pragma once

#include <string>

#include "platform.h"

namespace bench {

enum { READ = 0, WRITE = 1, CONTROL = 2 };

HANDLE OpenOverlapped(const std::string& name);

// One request as TimedRequest issues and waits for it; gives the error value.
DWORD BareRequest(HANDLE handle, int kind, DWORD code, const void* input, DWORD inputSize, void* output,
                  DWORD outputSize, DWORD timeoutMs, DWORD* transferred);

// The Multi_ReadData / Multi_WriteData sequence: open, request, reset after
// a failure, close. Gives the count or -1.
int32_t BareTransfer(int kind, const std::string& pipePath, void* buffer, DWORD length, DWORD timeoutMs);

}  // namespace bench
