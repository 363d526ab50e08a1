// Listing the interface paths of a class as the library's first Multi_Init
// finds them, and naming a device by its path.
#include "cli/interface_paths.h"

#include <ctype.h>
#include <stddef.h>

namespace qvcli {

namespace {

// Walks the class through the Setup API and keeps the paths that can be read, are short enough,
// are new and open. A path's position in that list is its only link to the library's ids, so order
// matters from end to end. MatchPaths accepts the link when a listing taken before Multi_Init
// equals one taken after it and the ids count up from 0. FindPaths turns typed text into positions
// in such a list. Nothing is kept between calls.
constexpr size_t LONGEST_PATH = QUELVIX_MAX_PATH_LENGTH;  // the longest path the library keeps
constexpr int FAILURE_RUN_LIMIT = 128;  // members failing in a row after which it gives up

// Undoes the packing of ParseGuid: w1 holds Data2 in its low half and Data3 in its high half, and
// w2 and w3 hold Data4 lowest byte first. So w1 = 0x56781234 gives Data2 = 0x1234 and Data3 =
// 0x5678, and w2 = 0x44332211 gives the bytes 11 22 33 44.
GUID ClassOf(const GuidWords& g) {
    GUID guid;
    guid.Data1 = g.w0;
    guid.Data2 = static_cast<unsigned short>(g.w1 & 0xFFFF);
    guid.Data3 = static_cast<unsigned short>(g.w1 >> 16);
    for (int k = 0; k < 4; ++k) {
        guid.Data4[k] = static_cast<unsigned char>(g.w2 >> (8 * k));
        guid.Data4[4 + k] = static_cast<unsigned char>(g.w3 >> (8 * k));
    }
    return guid;
}

// The member's path, or false when it cannot be read whole.
bool ReadPath(const qvsim::Win32Functions& calls, HDEVINFO set, SP_DEVICE_INTERFACE_DATA& member,
              std::string& path) {
    const DWORD fixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    DWORD required = 0;
    // Asked without a buffer, the call fails but reports the size it needs, so its result is
    // ignored and `required` is checked instead.
    calls.SetupDiGetDeviceInterfaceDetailA(set, &member, nullptr, 0, &required, nullptr);
    if (required < fixedPart) return false;
    // DWORDs keep the structure aligned, and the extra one covers the division's remainder: 50
    // bytes take 13 DWORDs, which is 52 bytes.
    std::vector<DWORD> storage(required / sizeof(DWORD) + 1);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    // The Setup API wants the size of the fixed structure here, not that of the whole buffer.
    detail->cbSize = fixedPart;
    if (!calls.SetupDiGetDeviceInterfaceDetailA(set, &member, detail, required, &required, nullptr)) return false;
    const size_t room = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    size_t length = 0;
    while (length < room && detail->DevicePath[length] != '\0') ++length;
    // No terminator within the bytes reported, so the path may be cut short and is not used.
    if (length == room) return false;
    path.assign(detail->DevicePath, length);
    return true;
}

bool Opens(const qvsim::Win32Functions& calls, const std::string& path) {
    HANDLE handle = calls.CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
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

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::vector<std::string> ListInterfacePaths(const qvsim::Win32Functions& calls, const GuidWords& words) {
    std::vector<std::string> paths;
    const GUID guid = ClassOf(words);
    HDEVINFO set = calls.SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    SP_DEVICE_INTERFACE_DATA member = {};
    // The enumeration refuses a structure whose cbSize is not set.
    member.cbSize = sizeof member;
    int failureRun = 0;
    for (DWORD index = 0; paths.size() < static_cast<size_t>(MOST_DEVICES); ++index) {
        if (!calls.SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &member)) {
            // A member that fails is skipped and the next index tried; only the end of the list or
            // an unbroken run of failures stops the walk.
            if (GetLastError() == ERROR_NO_MORE_ITEMS || ++failureRun >= FAILURE_RUN_LIMIT) break;
            continue;
        }
        failureRun = 0;
        std::string path;
        // The order matters: the path must be read before it is judged, and opening comes last, so
        // a path already listed is not opened again.
        if (ReadPath(calls, set, member, path) && path.size() <= LONGEST_PATH && !Listed(paths, path) &&
            Opens(calls, path))
            paths.push_back(path);
    }
    calls.SetupDiDestroyDeviceInfoList(set);
    return paths;
}

bool MatchPaths(const std::vector<std::string>& before, const std::vector<std::string>& after,
                const std::vector<int32_t>& ids, std::vector<std::string>& paths, std::string& problem) {
    // The comparison covers order as well as content, since a swap alone would give ids the wrong
    // paths.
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
        // Ids 0, 2 for two paths stop here at k = 1. `paths` is assigned only after every check,
        // so a failure leaves it as it was.
        if (ids[k] != static_cast<int32_t>(k)) {
            problem = "Multi_Init did not number the devices from 0";
            return false;
        }
    }
    paths = after;
    return true;
}

std::vector<size_t> FindPaths(const std::vector<std::string>& paths, const std::string& text) {
    std::vector<size_t> found;
    for (size_t k = 0; k < paths.size(); ++k) {
        // A path typed in full wins alone, even when it is also a part of a longer path.
        if (paths[k] == text) return {k};
    }
    const std::string part = Lower(text);
    for (size_t k = 0; k < paths.size(); ++k) {
        // Every path containing the text counts, whatever its case, so the result may hold none,
        // one or several positions.
        if (Lower(paths[k]).find(part) != std::string::npos) found.push_back(k);
    }
    return found;
}

}  // namespace qvcli
