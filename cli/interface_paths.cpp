// Listing the interface paths of a class as the library's first Multi_Init
// finds them, and naming a device by its path.
#include "cli/interface_paths.h"

#include <stddef.h>

#include "registry/discovery_rules.h"

namespace qvcli {

namespace {

// The member's path, or false when it cannot be read whole or does not fit
// a path slot of the library's.
bool ReadPath(const quelvix::Win32Table& calls, HDEVINFO set, SP_DEVICE_INTERFACE_DATA& member,
              std::string& path) {
    const DWORD fixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    DWORD required = 0;
    calls.SetupDiGetDeviceInterfaceDetailA(set, &member, nullptr, 0, &required, nullptr);
    if (required < fixedPart) return false;
    std::vector<DWORD> storage(required / sizeof(DWORD) + 1);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    detail->cbSize = fixedPart;
    if (!calls.SetupDiGetDeviceInterfaceDetailA(set, &member, detail, required, &required, nullptr)) return false;
    const size_t room = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    size_t length = 0;
    while (length < room && detail->DevicePath[length] != '\0') ++length;
    if (length == room || length >= static_cast<size_t>(quelvix::PATH_SLOT_LEN)) return false;
    path.assign(detail->DevicePath, length);
    return true;
}

// Opened as the library's probe opens it.
bool Opens(const quelvix::Win32Table& calls, const std::string& path) {
    HANDLE handle = calls.CreateFileA(path.c_str(), quelvix::PROBE_ACCESS, quelvix::PROBE_SHARE, nullptr,
                                      OPEN_EXISTING, quelvix::PROBE_FLAGS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    calls.CloseHandle(handle);
    return true;
}

bool Listed(const std::vector<std::string>& paths, const std::string& path) {
    for (const std::string& listed : paths) {
        if (listed == path) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> ListInterfacePaths(const quelvix::Win32Table& calls, const GuidWords& words) {
    std::vector<std::string> paths;
    const GUID guid = quelvix::GuidFromWords(words.w0, words.w1, words.w2, words.w3);
    HDEVINFO set = calls.SetupDiGetClassDevsA(&guid, nullptr, nullptr, quelvix::CLASS_SET_FLAGS);
    if (set == INVALID_HANDLE_VALUE) return paths;
    SP_DEVICE_INTERFACE_DATA member = {};
    member.cbSize = sizeof member;
    int failureRun = 0;
    for (DWORD index = 0; paths.size() < static_cast<size_t>(MOST_DEVICES); ++index) {
        if (!calls.SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &member)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS || ++failureRun >= quelvix::ENUM_FAILURE_RUN_LIMIT) break;
            continue;
        }
        failureRun = 0;
        std::string path;
        // In the library's order: the probe opens a member before its path is compared.
        if (ReadPath(calls, set, member, path) && Opens(calls, path) && !Listed(paths, path))
            paths.push_back(path);
    }
    calls.SetupDiDestroyDeviceInfoList(set);
    return paths;
}

bool MatchPaths(const std::vector<std::string>& before, const std::vector<std::string>& after,
                const std::vector<int32_t>& ids, std::vector<std::string>& paths, std::string& problem) {
    if (before != after) {
        problem = "the devices of the class changed while they were listed";
        return false;
    }
    if (after.size() != ids.size()) {
        problem = "the class lists " + std::to_string(after.size()) + " device" + (after.size() == 1 ? "" : "s") +
                  " that open, Multi_Init " + std::to_string(ids.size());
        return false;
    }
    for (size_t k = 0; k < ids.size(); ++k) {
        if (ids[k] != static_cast<int32_t>(k)) {
            problem = "Multi_Init did not number the devices from 0";
            return false;
        }
    }
    paths = after;
    return true;
}

}  // namespace qvcli
