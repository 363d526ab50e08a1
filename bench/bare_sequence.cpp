#include "bare_sequence.h"

#include <string.h>

#include "io/driver_interface.h"
#include "io/timed_request.h"

namespace bench {

HANDLE OpenOverlapped(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

DWORD BareRequest(HANDLE handle, int kind, DWORD code, const void* input, DWORD inputSize, void* output,
                  DWORD outputSize, DWORD timeoutMs, DWORD* transferred) {
    OVERLAPPED record;
    memset(&record, 0, sizeof record);
    record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (record.hEvent == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    *transferred = 0;
    BOOL issued;
    if (kind == READ) {
        issued = ReadFile(handle, output, outputSize, transferred, &record);
    } else if (kind == WRITE) {
        issued = WriteFile(handle, input, inputSize, transferred, &record);
    } else {
        issued = DeviceIoControl(handle, code, const_cast<void*>(input), inputSize, output, outputSize, transferred,
                                 &record);
    }
    DWORD error = 0;
    if (!issued) {
        error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            const DWORD wait = WaitForSingleObject(record.hEvent, timeoutMs);
            if (wait == WAIT_OBJECT_0) {
                error = GetOverlappedResult(handle, &record, transferred, FALSE) ? 0 : GetLastError();
            } else {
                CancelIo(handle);
                DWORD ignored;
                GetOverlappedResult(handle, &record, &ignored, TRUE);
                error = ERROR_TIMEOUT;
            }
        }
    }
    CloseHandle(record.hEvent);
    return error;
}

int32_t BareTransfer(int kind, const std::string& pipePath, void* buffer, DWORD length, DWORD timeoutMs) {
    HANDLE pipe = OpenOverlapped(pipePath);
    if (pipe == INVALID_HANDLE_VALUE) return -1;
    DWORD transferred = 0;
    const DWORD error = BareRequest(pipe, kind, 0, buffer, length, buffer, length, timeoutMs, &transferred);
    int32_t result = (int32_t)transferred;
    if (error != 0) {
        DWORD ignored;
        BareRequest(pipe, CONTROL, quelvix::IOCTL_PIPE_RESET, nullptr, 0, nullptr, 0, quelvix::CONTROL_TIMEOUT_MS,
                    &ignored);
        result = -1;
    }
    CloseHandle(pipe);
    return result;
}

}  // namespace bench
