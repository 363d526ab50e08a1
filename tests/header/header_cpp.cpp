// The public header compiled as C++, checked against the module definition:
// every name that Quelvix.def exports is declared, with C linkage, and its
// arguments take exactly the bytes the .def's @N suffix gives, and its
// pointer type PFN_<name> is the type of a pointer to it.
#include "quelvix.h"

#include <stddef.h>

namespace {

// Bytes a stdcall function removes: each argument rounded up to 4 bytes
// on 32-bit x86. Every argument of the interface is one 32-bit value, so on
// a 64-bit host (where pointers are 8 bytes) each argument counts 4.
template <typename T>
constexpr size_t SlotBytes() {
    static_assert(sizeof(T) == 4 || (sizeof(void*) == 8 && sizeof(T) == 8),
                  "every argument is one 32-bit value");
    return 4;
}

// std::is_same, which a freestanding compile (the MSVC-mode check) lacks.
template <typename A, typename B>
struct Same {
    static constexpr bool value = false;
};
template <typename A>
struct Same<A, A> {
    static constexpr bool value = true;
};

template <typename F>
struct Arguments;
template <typename... Args>
struct Arguments<int32_t(QUELVIX_CALL*)(Args...)> {
    static constexpr size_t bytes = (SlotBytes<Args>() + ... + 0);
    // On 32-bit x86 the sizes themselves: a 64-bit argument would take 8
    // bytes and break the .def's suffix.
    static constexpr size_t stackBytes = (((sizeof(Args) + 3) / 4 * 4) + ... + 0);
};

}  // namespace

// QUELVIX_DEF_EXPORT(name, bytes, ordinal), one per line of Quelvix.def.
#define QUELVIX_DEF_EXPORT(NAME, BYTES, ORDINAL)                                          \
    static_assert(Arguments<decltype(&NAME)>::bytes == BYTES,                              \
                  #NAME ": argument bytes differ from Quelvix.def");                       \
    static_assert(sizeof(void*) != 4 || Arguments<decltype(&NAME)>::stackBytes == BYTES,   \
                  #NAME ": argument sizes differ from Quelvix.def");                       \
    static_assert(ORDINAL >= 1 && ORDINAL <= 10, #NAME ": ordinal outside 1-10");        \
    static_assert(Same<decltype(&NAME), PFN_##NAME>::value,                        \
                  "PFN_" #NAME " is not the type of a pointer to " #NAME);
#include "def_exports.inc"
#undef QUELVIX_DEF_EXPORT

// C linkage: a redeclaration with "C" linkage would not compile if the
// header had declared the function with C++ linkage.
extern "C" QUELVIX_API int32_t QUELVIX_CALL Multi_CloseDev(int32_t id);

int QuelvixHeaderCpp() { return static_cast<int>(sizeof(&Multi_Init)); }
