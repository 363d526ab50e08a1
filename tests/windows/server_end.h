// The server end of a named pipe that a test serves as a device's pipe,
// for the tests of real overlapped I/O under the shipped DLL.
#pragma once

#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <string>

namespace wintest {

const DWORD kServerPatienceMs = 10000;  // only a broken library makes a server wait this long

// One server instance of a named pipe, overlapped, listening from the start.
class ServerEnd {
  public:
    explicit ServerEnd(const std::string& name) {
        pipe_ = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096,
                                 4096, 0, nullptr);
        EXPECT_NE(pipe_, INVALID_HANDLE_VALUE) << name << ": " << GetLastError();
        connect_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!ConnectNamedPipe(pipe_, &connect_)) {
            const DWORD error = GetLastError();
            if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) SetEvent(connect_.hEvent);
            else EXPECT_EQ(error, (DWORD)ERROR_IO_PENDING);
        }
    }
    ~ServerEnd() {
        if (pipe_ != INVALID_HANDLE_VALUE) {
            CancelIo(pipe_);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_, &connect_, &ignored, TRUE);
            CloseHandle(pipe_);
        }
        CloseHandle(connect_.hEvent);
        if (ioEvent_ != nullptr) CloseHandle(ioEvent_);
    }

    // The server lets go of its end, with the client's end still open.
    void Disconnect() { DisconnectNamedPipe(pipe_); }
    void Close() {
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }

    // Signalled once a client has opened this instance.
    HANDLE ConnectedEvent() const { return connect_.hEvent; }
    bool WaitForClient() const { return WaitForSingleObject(connect_.hEvent, kServerPatienceMs) == WAIT_OBJECT_0; }

    // False when the client has closed its end (or nothing could be sent).
    bool Write(const std::string& bytes) {
        DWORD count = 0;
        return Finish(WriteFile(pipe_, bytes.data(), (DWORD)bytes.size(), nullptr, Record()), &count) &&
               count == bytes.size();
    }
    std::string Read(size_t most) {
        std::string bytes(most, '\0');
        DWORD count = 0;
        if (!Finish(ReadFile(pipe_, &bytes[0], (DWORD)most, nullptr, Record()), &count)) count = 0;
        bytes.resize(count);
        return bytes;
    }

  private:
    OVERLAPPED* Record() {
        memset(&io_, 0, sizeof io_);
        if (ioEvent_ == nullptr) ioEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        io_.hEvent = ioEvent_;
        return &io_;
    }
    bool Finish(BOOL started, DWORD* count) {
        if (!started && GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(io_.hEvent, kServerPatienceMs) != WAIT_OBJECT_0) CancelIo(pipe_);
        return GetOverlappedResult(pipe_, &io_, count, TRUE) != FALSE;
    }

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    OVERLAPPED connect_ = {};
    OVERLAPPED io_ = {};
    HANDLE ioEvent_ = nullptr;

  public:
    ServerEnd(const ServerEnd&) = delete;
    ServerEnd& operator=(const ServerEnd&) = delete;
};

}  // namespace wintest
