// Multi_SetGuid and Multi_Init: choosing the interface class and finding
// the devices of it.
#include "quelvix.h"
#include "api/run_gate.h"
#include "registry/discovery.h"

// What quelvix.h tells callers is what the table and discovery keep.
static_assert(quelvix::DEVICE_SLOTS == QUELVIX_MAX_DEVICES, "Multi_Init's ids array holds the whole table");
static_assert(quelvix::PATH_SLOT_LEN == QUELVIX_MAX_PATH_LENGTH + 1, "a path slot holds the longest path and its NUL");

namespace {
// Whether the GUID's 16 bytes are the four words, read little-endian.
constexpr bool IsGuidOfWords(const GUID& g, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    if (g.Data1 != w0 || g.Data2 != (w1 & 0xFFFF) || g.Data3 != (w1 >> 16)) return false;
    for (int i = 0; i < 4; ++i) {
        if (g.Data4[i] != ((w2 >> (8 * i)) & 0xFF) || g.Data4[4 + i] != ((w3 >> (8 * i)) & 0xFF)) return false;
    }
    return true;
}
// The value of `digits` hex digits of `text` from `at` on.
constexpr uint32_t HexAt(const char* text, int at, int digits) {
    uint32_t value = 0;
    for (int i = at; i < at + digits; ++i) {
        const char c = text[i];
        value = value * 16 + (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}
// Whether the GUID is the one its text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" names.
constexpr bool IsGuidOfText(const GUID& g, const char* text) {
    if (g.Data1 != HexAt(text, 0, 8) || g.Data2 != HexAt(text, 9, 4) || g.Data3 != HexAt(text, 14, 4)) return false;
    for (int i = 0; i < 8; ++i) {
        if (g.Data4[i] != HexAt(text, i < 2 ? 19 + 2 * i : 20 + 2 * i, 2)) return false;
    }
    return true;
}
}  // namespace
static_assert(IsGuidOfWords(quelvix::DEFAULT_INTERFACE_GUID, QUELVIX_DEFAULT_CLASS_W0, QUELVIX_DEFAULT_CLASS_W1,
                            QUELVIX_DEFAULT_CLASS_W2, QUELVIX_DEFAULT_CLASS_W3) &&
                  IsGuidOfText(quelvix::DEFAULT_INTERFACE_GUID, QUELVIX_DEFAULT_CLASS),
              "the default class is the one quelvix.h names, as words and as text");

extern "C" int32_t QUELVIX_CALL Multi_SetGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    if (quelvix::RunRefusesCalls()) return -1;
    quelvix::SetInterfaceGuid(w0, w1, w2, w3);
    return 0;
}

extern "C" int32_t QUELVIX_CALL Multi_Init(int32_t* ids, int32_t* count) {
    if (quelvix::RunRefusesCalls()) return -1;
    return quelvix::InitDeviceList(ids, count);
}
