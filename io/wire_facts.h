// The facts of what passes between the library and the device driver, and
// their text forms, stated once: the vendor block's layout, the names of
// the pipes, and the interface class as text with the library's default.
// The core forms its requests by them; the simulator's driver side, the
// recorder, the recording's loader and the replay read requests and
// recordings by them. (The control codes are in driver_interface.h; the
// simulator keeps its own copy of those, as the driver's side of the
// contract.)
//
// Plain C-style: constants, structs and inline functions, usable by every
// side without linking anything of the core.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "quelvix.h"
#include "quelvix_platform.h"

namespace quelvix {

// ---- The vendor block ------------------------------------------------------

// The whole input of both vendor codes. The data is not in the block: the
// block names it by a 32-bit address in the calling process, which
// PlatformPublishData gives (the data's own on 32-bit Windows, a copy's
// below 4 GB on 64-bit Windows, a token on the Linux host).
struct VendorRequest {
    uint32_t param;
    uint32_t length;
    uint32_t buffer;
    uint32_t request;
};
static_assert(sizeof(VendorRequest) == 16, "the driver reads exactly 16 bytes");

// The six data bytes of ScanOrPrint and E2prom.
struct VendorPayload {
    uint8_t zero[3];
    uint8_t value16[2];  // low byte first, at the odd offset 3
    uint8_t value8;
};
static_assert(sizeof(VendorPayload) == 6, "no padding in the payload");

// A control request's input as a vendor block, as the driver reads it:
// false unless the input is exactly one block.
inline bool ReadVendorBlock(const void* input, DWORD inputSize, VendorRequest* block) {
    if (input == nullptr || inputSize != sizeof *block) return false;
    memcpy(block, input, sizeof *block);
    return true;
}

// ---- Pipe names ------------------------------------------------------------

constexpr int PIPE_NAME_LEN = 20;  // the longest name, PIPE0-2147483648, has 16 characters

struct PipeName {
    char text[PIPE_NAME_LEN];
    size_t length;  // of text, which the formatter knows as it writes it
};

// "PIPE0%d" for pipe numbers below 10 (negative ones too), else "PIPE%d":
// the name under the device path that a pipe is opened by. Every transfer
// makes a name, so the digits are written here rather than by the C
// runtime's formatter.
inline PipeName FormatPipeName(int32_t pipe) {
    PipeName name;
    const char* prefix = pipe < 10 ? "PIPE0" : "PIPE";
    const size_t prefixLength = strlen(prefix);
    memcpy(name.text, prefix, prefixLength);
    char* out = name.text + prefixLength;
    if (pipe < 0) *out++ = '-';
    // The magnitude as unsigned, so that -2147483648 has one too.
    uint32_t magnitude = pipe < 0 ? 0u - (uint32_t)pipe : (uint32_t)pipe;
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) *out++ = digits[--count];
    *out = '\0';
    name.length = (size_t)(out - name.text);
    return name;
}

// The pipe a name under a device path stands for: true only for a name
// FormatPipeName gives ("PIPE01", "PIPE10", "PIPE0-1"; not "PIPE1" nor
// "PIPE010"), with its number.
inline bool ParsePipeName(const char* name, size_t length, int32_t* pipe) {
    if (name == nullptr || length < 5 || length >= (size_t)PIPE_NAME_LEN || memcmp(name, "PIPE", 4) != 0) {
        return false;
    }
    size_t at = 4;
    const bool negative = at < length && name[at] == '0' && at + 1 < length && name[at + 1] == '-';
    if (negative) at += 2;
    int64_t value = 0;
    for (size_t k = at; k < length; ++k) {
        if (name[k] < '0' || name[k] > '9' || value > 4294967296) return false;
        value = value * 10 + (name[k] - '0');
    }
    if (at == length || (negative && value > 2147483648) || (!negative && value > INT32_MAX)) return false;
    const int32_t number = negative ? (int32_t)(-value) : (int32_t)value;
    const PipeName again = FormatPipeName(number);
    if (again.length != length || memcmp(again.text, name, length) != 0) return false;
    *pipe = number;
    return true;
}

// ---- Interface classes as text -----------------------------------------------

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the class as a recording and
// the Setup API's own text write it.
constexpr size_t GUID_TEXT_LEN = 38;

struct GuidText {
    char text[GUID_TEXT_LEN + 1];
};

// The class as text, its hex digits in upper case.
inline GuidText FormatGuidText(const GUID& cls) {
    static const char digits[] = "0123456789ABCDEF";
    uint8_t bytes[16] = {(uint8_t)(cls.Data1 >> 24), (uint8_t)(cls.Data1 >> 16), (uint8_t)(cls.Data1 >> 8),
                         (uint8_t)cls.Data1,         (uint8_t)(cls.Data2 >> 8),  (uint8_t)cls.Data2,
                         (uint8_t)(cls.Data3 >> 8),  (uint8_t)cls.Data3};
    memcpy(bytes + 8, cls.Data4, 8);
    GuidText out;
    char* at = out.text;
    *at++ = '{';
    for (int k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) *at++ = '-';
        *at++ = digits[bytes[k] >> 4];
        *at++ = digits[bytes[k] & 15];
    }
    *at++ = '}';
    *at = '\0';
    return out;
}

constexpr int HexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The class a text names: true only for the exact form above, hex digits
// in either case.
constexpr bool ParseGuidText(const char* text, size_t length, GUID* cls) {
    if (text == nullptr || length != GUID_TEXT_LEN || text[0] != '{' || text[GUID_TEXT_LEN - 1] != '}') return false;
    uint8_t bytes[16] = {};
    size_t at = 1;
    for (int k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) {
            if (text[at] != '-') return false;
            ++at;
        }
        const int high = HexValue(text[at]), low = HexValue(text[at + 1]);
        if (high < 0 || low < 0) return false;
        bytes[k] = (uint8_t)(high * 16 + low);
        at += 2;
    }
    cls->Data1 = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
    cls->Data2 = (uint16_t)(bytes[4] << 8 | bytes[5]);
    cls->Data3 = (uint16_t)(bytes[6] << 8 | bytes[7]);
    for (int k = 0; k < 8; ++k) cls->Data4[k] = bytes[8 + k];
    return true;
}

// The class the library lists from load on, until Multi_SetGuid changes
// it, as quelvix.h names it (QUELVIX_DEFAULT_CLASS), in the text form.
constexpr char DEFAULT_CLASS_TEXT[] = "{" QUELVIX_DEFAULT_CLASS "}";

constexpr GUID DefaultClassGuid() {
    GUID cls{};
    return ParseGuidText(DEFAULT_CLASS_TEXT, GUID_TEXT_LEN, &cls) ? cls : GUID{};
}
static_assert(DefaultClassGuid().Data1 == QUELVIX_DEFAULT_CLASS_W0 &&
                  (DefaultClassGuid().Data2 | (uint32_t)DefaultClassGuid().Data3 << 16) == QUELVIX_DEFAULT_CLASS_W1,
              "the default class's text and words are the same class");

}  // namespace quelvix
