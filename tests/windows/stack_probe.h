// Calls a function with 32-bit arguments and measures how many bytes of
// them it removed from the stack before returning: a stdcall function
// removes all of them, a cdecl one none.
#pragma once

#include <stdint.h>

extern "C" int32_t CallAndCountPoppedBytes(const void* function, const uint32_t* args, uint32_t count,
                                           int32_t* popped);
