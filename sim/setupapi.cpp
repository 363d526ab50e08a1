// The Setup API over the list of plugged interfaces.
#include <string.h>

#include "sim/model.h"
#include "sim/sim_functions.h"

namespace qvsim {
namespace win32 {
namespace {

// A GUID is 16 bytes with no padding between its fields, so comparing the raw bytes is the same as
// comparing field by field.
bool SameGuid(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Null stands for a handle that no open set has, one already destroyed included. Otherwise the
// pointer leads into the model's own map entry, so it must not be used after that set is erased.
InfoSet* FindSet(HDEVINFO set) {
    auto found = model().sets.find(AsValue(set));
    return found == model().sets.end() ? nullptr : &found->second;
}

// The setup class of the simulated devices, as their DeviceInfoData has it:
// GUID_DEVCLASS_USB.
constexpr GUID kDeviceSetupClass = {0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The member an interface record names: its Reserved field holds index + 1.
const Member* MemberOf(InfoSet* set, PSP_DEVICE_INTERFACE_DATA data, DWORD* index) {
    // Zero is refused before the subtraction, which would otherwise wrap to a huge index. A
    // Reserved of 3 gives index 2 and so needs a set of at least three members.
    if (set == nullptr || data == nullptr || data->Reserved == 0) return nullptr;
    *index = data->Reserved - 1;
    return *index < set->members.size() ? &set->members[*index] : nullptr;
}

}  // namespace

// Takes a snapshot: the members listed now are copied into a new set, and the enumeration and
// detail calls read that copy, so a device plugged later does not appear in it.
HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) {
    EntryPoint call("SetupDiGetClassDevsA", true);
    Model& m = model();
    call.trace().flags = flags;
    const bool injected = call.injected();
    std::vector<Member> listed;
    const DWORD listError = injected ? 0 : Behaviour().List(Behaviour().context, &listed);
    // Without a class the set holds every class, if DIGCF_ALLCLASSES asks for it.
    const bool allClasses = classGuid == nullptr && (flags & DIGCF_ALLCLASSES) != 0;
    // The errors rank as injected, listing, scripted. ERROR_INVALID_PARAMETER is what remains when
    // a null class came without DIGCF_ALLCLASSES.
    if (injected || m.classDevsError != 0 || (classGuid == nullptr && !allClasses) || listError != 0) {
        SetError(injected ? ERROR_NOT_ENOUGH_MEMORY
                 : listError != 0 ? listError
                 : m.classDevsError ? m.classDevsError
                                    : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    (void)enumerator;
    (void)parent;
    InfoSet set;
    for (const Member& member : listed) {
        // The order of the test matters: classGuid is null when allClasses holds, and must not be
        // dereferenced then. A class given together with DIGCF_ALLCLASSES still filters.
        if (allClasses || SameGuid(member.cls, *classGuid)) set.members.push_back(member);
    }
    uintptr_t value = NewHandle();
    m.sets[value] = set;
    call.trace().handle = value;
    return AsHandle(value);
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID* classGuid, DWORD index,
                                        PSP_DEVICE_INTERFACE_DATA data) {
    EntryPoint call("SetupDiEnumDeviceInterfaces", true);
    Model& m = model();
    call.trace().index = index;
    call.trace().handle = AsValue(set);
    const bool injected = call.injected();
    InfoSet* info = FindSet(set);
    // The injected failure was asked for above but is applied after the handle and record checks,
    // so a bad argument keeps its own error.
    if (info == nullptr) return SetError(ERROR_INVALID_HANDLE), FALSE;
    if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        return SetError(ERROR_INVALID_USER_BUFFER), FALSE;
    }
    if (injected) return SetError(ERROR_GEN_FAILURE), FALSE;
    // Scripted errors go by the caller's index, before the class filter, so they also apply past
    // the last member. An error for one exact index wins over the range that starts at
    // enumErrorFrom.
    auto scripted = m.enumErrors.find(index);
    if (scripted != m.enumErrors.end()) return SetError(scripted->second), FALSE;
    if (index >= m.enumErrorFrom) return SetError(m.enumErrorFromCode), FALSE;

    // Only members of the asked class count, in snapshot order.
    std::vector<DWORD> matching;
    for (DWORD i = 0; i < info->members.size(); ++i) {
        if (classGuid == nullptr || SameGuid(info->members[i].cls, *classGuid)) matching.push_back(i);
    }
    if (index >= matching.size()) return SetError(ERROR_NO_MORE_ITEMS), FALSE;
    const DWORD member = matching[index];
    data->InterfaceClassGuid = info->members[member].cls;
    data->Flags = 1;  // SPINT_ACTIVE
    // Stores the position in the whole set, not among the matches, so the detail call needs no
    // class. With members of classes A, B, A, asking for A at index 1 gives matching {0, 2},
    // member 2 and Reserved 3.
    data->Reserved = member + 1;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                             PDWORD required, PSP_DEVINFO_DATA device) {
    EntryPoint call("SetupDiGetDeviceInterfaceDetailA", true);
    Model& m = model();
    call.trace().size = size;
    call.trace().handle = AsValue(set);
    const bool injected = call.injected();
    DWORD index = 0;
    InfoSet* info = FindSet(set);
    if (info == nullptr) return SetError(ERROR_INVALID_HANDLE), FALSE;
    const Member* member = MemberOf(info, data, &index);
    if (member == nullptr) return SetError(ERROR_INVALID_PARAMETER), FALSE;
    if (injected) return SetError(ERROR_GEN_FAILURE), FALSE;

    // The size of the structure would also count the one-character array and any tail padding.
    // With DevicePath at offset 4, a path of 20 characters needs 4 + 20 + 1 = 25 bytes.
    const DWORD fixedPart = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    DWORD needed = fixedPart + (DWORD)member->path.size() + 1;
    auto sized = m.detailSizes.find(index);
    // An override changes what the caller is told, not what the copy requires: if 10 is reported
    // where 25 are needed, a 10-byte buffer is still refused below.
    const DWORD reported = sized != m.detailSizes.end() ? sized->second : needed;
    if (required != nullptr) *required = reported;
    // The device the interface belongs to, the size query included: its
    // setup class and its devnode, numbered from 1 in member order.
    if (device != nullptr) {
        device->ClassGuid = kDeviceSetupClass;
        device->DevInst = index + 1;
    }

    // The size query reports failure even when it works: the caller takes the size from `required`
    // and expects ERROR_INSUFFICIENT_BUFFER.
    if (detail == nullptr) {
        if (size != 0) return SetError(ERROR_INVALID_USER_BUFFER), FALSE;
        return SetError(ERROR_INSUFFICIENT_BUFFER), FALSE;
    }
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        return SetError(ERROR_INVALID_USER_BUFFER), FALSE;
    }
    // Looked up after the size query has returned, so the script hits the call that brings a
    // buffer. The key is the position in the set, not the enumeration index.
    auto failing = m.detailErrors.find(index);
    if (failing != m.detailErrors.end()) return SetError(failing->second), FALSE;
    if (size < needed) return SetError(ERROR_INSUFFICIENT_BUFFER), FALSE;
    memcpy(detail->DevicePath, member->path.c_str(), member->path.size() + 1);
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    EntryPoint call("SetupDiDestroyDeviceInfoList", false);
    Model& m = model();
    call.trace().handle = AsValue(set);
    // The erase count doubles as the handle check, so destroying a set twice fails the second
    // time.
    if (m.sets.erase(AsValue(set)) == 0) return SetError(ERROR_INVALID_HANDLE), FALSE;
    return TRUE;
}

}  // namespace win32
}  // namespace qvsim
