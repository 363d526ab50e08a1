// CreateFileA and CloseHandle over the plugged devices.
#include "sim/model.h"
#include "sim/sim_functions.h"

namespace qvsim {
namespace win32 {
namespace {

// The device whose interface path is `name`, or whose path followed by a
// backslash begins `name` (a pipe under it). The longest path wins, since
// paths may hold backslashes themselves.
const std::string* MatchDevicePath(const std::string& name, std::string* pipeName) {
    // Points at a key of the device map, so it holds only while that device stays there. With
    // devices "A" and "A\B", the name "A\B\PIPE01" matches both; "A\B" wins and the pipe name is
    // "PIPE01".
    const std::string* best = nullptr;
    for (auto& entry : model().devices) {
        const std::string& path = entry.first;
        const bool whole = name == path;
        // The size comparison comes first so that the character after the path exists when it is
        // read.
        const bool under = name.size() > path.size() && name.compare(0, path.size(), path) == 0 &&
                           name[path.size()] == '\\';
        if ((whole || under) && (best == nullptr || path.size() > best->size())) {
            best = &path;
            *pipeName = whole ? std::string() : name.substr(path.size() + 1);
        }
    }
    return best;
}

// Whether an open of this name with `access` and `share` conflicts with a
// handle already open on it: each side's access must be allowed by the
// other's share mode.
bool SharingConflict(const std::string& path, const std::string& pipeName, DWORD access, DWORD share) {
    // Only the read and write bits are compared; an open that asks for neither is allowed by any
    // share mode.
    auto allows = [](DWORD shareMode, DWORD wanted) {
        return ((wanted & GENERIC_READ) == 0 || (shareMode & FILE_SHARE_READ) != 0) &&
               ((wanted & GENERIC_WRITE) == 0 || (shareMode & FILE_SHARE_WRITE) != 0);
    };
    for (auto& entry : model().files) {
        const File& open = entry.second;
        // Handles conflict only on the same name: the device's own handle and one on its pipe
        // never do, nor do two different pipes.
        if (open.devicePath != path || open.pipeName != pipeName) continue;
        if (!allows(open.share, access) || !allows(share, open.access)) return true;
    }
    return false;
}

// Records at most one violation per close, however many requests use the handle, and does not stop
// the close.
void ViolateIfInUse(uintptr_t handle, bool isEvent) {
    Model& m = model();
    for (auto& entry : m.inFlight) {
        const Request& request = *entry.second;
        if ((isEvent ? request.event : request.file) == handle) {
            m.violations.push_back(std::string(isEvent ? "event" : "file handle") +
                                   " closed while a request on it was still in flight");
            return;
        }
    }
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
    EntryPoint call("CreateFileA", true);
    Model& m = model();
    const std::string opened = name != nullptr ? name : "";
    call.trace().path = opened;
    call.trace().flags = flags;

    std::string pipeName;
    const std::string* path = MatchDevicePath(opened, &pipeName);
    if (path == nullptr && m.real != nullptr) {
        return call.PassThrough(m.real->CreateFileA, name, access, share, security, disposition, flags, templateFile);
    }

    DWORD error = 0;
    if (call.injected()) {
        error = ERROR_GEN_FAILURE;
    } else if (path == nullptr) {
        error = ERROR_FILE_NOT_FOUND;
    } else {
        error = Behaviour().Open(Behaviour().context, *path, pipeName);
    }
    if (error == 0 && (disposition != OPEN_EXISTING || templateFile != nullptr)) error = ERROR_INVALID_PARAMETER;
    if (error == 0 && SharingConflict(*path, pipeName, access, share)) error = ERROR_SHARING_VIOLATION;
    if (error != 0) {
        SetError(error);
        return INVALID_HANDLE_VALUE;
    }

    const uintptr_t value = NewHandle();
    m.files[value] = File{*path, pipeName, access, share, flags};
    call.trace().handle = value;
    return AsHandle(value);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    EntryPoint call("CloseHandle", false);
    Model& m = model();
    call.trace().handle = AsValue(handle);

    const uintptr_t value = ObjectKey(handle);
    if (m.files.count(value) != 0) {
        ViolateIfInUse(value, false);
        m.files.erase(value);
        return TRUE;
    }
    if (m.events.count(value) != 0) {
        ViolateIfInUse(value, true);
        m.events.erase(value);
        return TRUE;
    }
    if (m.real != nullptr) return call.PassThrough(m.real->CloseHandle, handle);
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
}

}  // namespace win32
}  // namespace qvsim
