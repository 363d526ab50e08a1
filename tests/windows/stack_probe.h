// Calls a function with 32-bit arguments and measures how many bytes of
// them it removed from the stack before returning: a stdcall function
// removes all of them, a cdecl one none.
#pragma once

#include <stdint.h>

// Only 32-bit x86 has stdcall, whose called function removes its arguments
// from the stack. x86-64 Windows has one calling convention, in which the
// caller owns the stack its arguments use: there are no bytes to count, and
// the probe is not built there.
constexpr bool kStdcallRemovesArguments = sizeof(void*) == 4;
constexpr const char* kNoStackBytesOnX64 =
    "x86-64 has no stdcall: the caller owns its arguments' stack, so no export removes any";

extern "C" int32_t CallAndCountPoppedBytes(const void* function, const uint32_t* args, uint32_t count,
                                           int32_t* popped);
