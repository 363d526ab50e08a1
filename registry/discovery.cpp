#include "registry/discovery.h"

#include <string.h>

#include "registry/path_index.h"

namespace quelvix {
namespace {

// The first free node, or the tail when no node before the tail is free.
DeviceNode* FindInsertionPoint() {
    DeviceNode* point = deviceList.head;
    while (point->next != nullptr && point->id != FREE_ID) point = point->next;
    return point;
}

void Unlink(DeviceNode* node) {
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        deviceList.head = node->next;
    }
    node->next->prev = node->prev;  // a node that is not the last in use has a successor
}

void LinkBehind(DeviceNode* point, DeviceNode* node) {
    node->prev = point;
    node->next = point->next;
    if (point->next != nullptr) point->next->prev = node;
    point->next = node;
}

// Drops every listed device whose path no longer opens (opened as
// OpenDevice opens it, on the path of the node at hand), and says whether
// it dropped any. A freed node goes behind the nodes in use, so the
// invariants hold after every step. The insertion point is found at the
// first drop, before anything has changed, so that a pass that drops
// nothing does not walk to it; the first drop also makes the path index
// stale, so that no lookup finds the freed node there.
bool PruneMissingDevices() {
    bool dropped = false;
    DeviceNode* point = nullptr;
    DeviceNode* node = deviceList.head;
    while (node != nullptr && node->id != FREE_ID) {
        HANDLE handle = OpenOverlapped(NodePath(node));
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            node = node->next;
            continue;
        }

        if (!dropped) {
            point = FindInsertionPoint();
            ForgetPathIndex();
        }
        dropped = true;
        --deviceCount;
        NodePath(node)[0] = '\0';
        if (deviceCount == 0) {
            node->id = FREE_ID;
            nextDeviceId = 0;
            return dropped;
        }

        DeviceNode* successor = node->next;
        if (node->id == nextDeviceId - 1) {
            // The newest id: the node is the last in use and stays in place.
            nextDeviceId = node->prev->id + 1;
            node->id = FREE_ID;
            point = node;
        } else {
            node->id = FREE_ID;
            Unlink(node);
            LinkBehind(point, node);
            // A free point stays, so later drops go in ahead of earlier ones.
            if (point->id != FREE_ID) point = node;
        }
        node = successor;
    }
    return dropped;
}

// Adds `path` (of `length` characters) under a new id unless a node in use
// holds it already, and says whether it did. A new device takes the first
// free node, right behind the nodes in use. With every node in use and the
// path not among them, or with the ids used up, the path is ignored.
bool AddIfNew(ListedPaths* listed, const char* path, size_t length) {
    if (IsListed(listed, path, length)) return false;
    DeviceNode* node = NextFreeNode(listed);
    if (node == nullptr || nextDeviceId > LAST_DEVICE_ID) return false;
    memcpy(NodePath(node), path, length + 1);
    node->pathLength = (uint32_t)length;
    node->pathHash = 0;  // until the path index takes the node in
    node->id = nextDeviceId++;
    ++deviceCount;
    AddListed(listed, node);
    return true;
}

// Gives whether the pass added a device.
bool EnumerateInterfaces(const GUID* guid) {
    HDEVINFO set = SetupDiGetClassDevsA(guid, nullptr, nullptr, CLASS_SET_FLAGS);
    if (set == INVALID_HANDLE_VALUE) return false;  // no set: nothing to enumerate or release

    SP_DEVICE_INTERFACE_DATA interfaceData;
    memset(&interfaceData, 0, sizeof interfaceData);
    interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    char path[PATH_SLOT_LEN];
    int failureRun = 0;
    ListedPaths listed;
    ListPaths(&listed);
    bool added = false;

    for (DWORD index = 0;; ++index) {
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, guid, index, &interfaceData)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
            if (++failureRun >= ENUM_FAILURE_RUN_LIMIT) break;
            continue;
        }
        failureRun = 0;

        path[0] = '\0';
        size_t length = 0;
        HANDLE handle = ProbeInterface(set, &interfaceData, path, &length);
        if (handle == INVALID_HANDLE_VALUE) continue;
        CloseHandle(handle);
        added |= AddIfNew(&listed, path, length);
    }
    SetupDiDestroyDeviceInfoList(set);
    return added;
}

}  // namespace

HANDLE ProbeInterface(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData, char* pathOut, size_t* lengthOut) {
    const DWORD fixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, interfaceData, nullptr, 0, &required, nullptr);
    if (required < fixedPart) return INVALID_HANDLE_VALUE;

    const DWORD size = required;
    auto* detail = (PSP_DEVICE_INTERFACE_DETAIL_DATA_A)PlatformAllocate(size);
    if (detail == nullptr) return INVALID_HANDLE_VALUE;
    detail->cbSize = fixedPart;

    HANDLE handle = INVALID_HANDLE_VALUE;
    if (SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, size, &required, nullptr)) {
        // The path must end inside the buffer and fit a path slot whole: a
        // cut path could name another device.
        const size_t room = size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
        const size_t length = strnlen(detail->DevicePath, room);
        if (length < room && length < (size_t)PATH_SLOT_LEN) {
            memcpy(pathOut, detail->DevicePath, length + 1);
            *lengthOut = length;
            handle = CreateFileA(pathOut, PROBE_ACCESS, PROBE_SHARE, nullptr, OPEN_EXISTING, PROBE_FLAGS, nullptr);
        }
    }
    PlatformRelease(detail);
    return handle;
}

void RefreshDeviceList(const GUID* guid) {
    const bool dropped = deviceCount != 0 && PruneMissingDevices();
    const bool added = EnumerateInterfaces(guid);
    // Ids change only where a device is dropped or added.
    if (dropped || added) IndexDeviceIds();
}

int32_t InitDeviceList(int32_t* ids, int32_t* count) {
    if (ids == nullptr || count == nullptr) return -1;
    if (deviceCount == 0) ResetDeviceTable();
    RefreshDeviceList(&interfaceGuid);
    if (deviceCount == 0) return -1;

    *count = deviceCount;
    int32_t k = 0;
    for (DeviceNode* node = deviceList.head; k < deviceCount; node = node->next) ids[k++] = node->id;
    return 0;
}

}  // namespace quelvix
