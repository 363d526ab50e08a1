// The rules by which the interfaces of a class become listed devices, each
// stated once. The library's refresh (registry/discovery.cpp) keeps them,
// and so does the quelvix tool's own listing of the class
// (cli/interface_paths.cpp), which must find the paths of a first
// Multi_Init exactly; quelvix.h states the limits to applications.
#pragma once

#include <stdint.h>

#include "quelvix.h"
#include "quelvix_platform.h"

namespace quelvix {

// Characters per path slot, terminator included. A path that does not fit
// whole is never listed: a path cut short could name another device.
constexpr int PATH_SLOT_LEN = QUELVIX_MAX_PATH_LENGTH + 1;

// The set of the class's present interfaces.
constexpr DWORD CLASS_SET_FLAGS = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;

// An enumeration pass ends after this many consecutive failures of
// SetupDiEnumDeviceInterfaces with a code other than ERROR_NO_MORE_ITEMS.
// Each such failure skips its member index; a run this long means the set
// will never report its end, so the pass stops rather than loop forever.
constexpr int ENUM_FAILURE_RUN_LIMIT = 128;

// How an enumerated interface is opened to see that it can be used (the
// probe): for reading and writing, shared both ways, without overlapped
// I/O, and closed at once. An interface that does not open so is left out.
constexpr DWORD PROBE_ACCESS = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD PROBE_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD PROBE_FLAGS = 0;

// The class of Multi_SetGuid's four words: the GUID's 16 bytes read as
// little-endian 32-bit words, so Data2 is the low half of w1 and Data3 its
// high half.
constexpr GUID GuidFromWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    return GUID{w0,
                (uint16_t)(w1 & 0xFFFF),
                (uint16_t)(w1 >> 16),
                {(uint8_t)w2, (uint8_t)(w2 >> 8), (uint8_t)(w2 >> 16), (uint8_t)(w2 >> 24), (uint8_t)w3,
                 (uint8_t)(w3 >> 8), (uint8_t)(w3 >> 16), (uint8_t)(w3 >> 24)}};
}

// The class that discovery enumerates from load on, until Multi_SetGuid
// changes it: {77F49320-16EF-11D2-AD51-006097B514DD}.
constexpr GUID DEFAULT_INTERFACE_GUID = GuidFromWords(QUELVIX_DEFAULT_CLASS_W0, QUELVIX_DEFAULT_CLASS_W1,
                                                      QUELVIX_DEFAULT_CLASS_W2, QUELVIX_DEFAULT_CLASS_W3);

}  // namespace quelvix
