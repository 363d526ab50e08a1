// The host build's platform: the functions the core's Win32 calls land in.
// The simulator's, unless a recorder has put its wrappers in front of them.
#pragma once

#include "sim/win32_functions.h"

namespace qvsim {

// The table the core's calls go through now.
const quelvix::Win32Table& PlatformTable();

// Makes `table` the platform (null: the simulator's own functions again).
// The table must stay valid for as long as a call may still be in it.
void UsePlatformTable(const quelvix::Win32Table* table);

}  // namespace qvsim
