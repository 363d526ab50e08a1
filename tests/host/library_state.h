// Host-only access to the core's static state, for tests that look inside.
#pragma once

#include <string>
#include <vector>

// Puts every table of the library back to its state at load.
void RestoreLoadState();

// Checks the device table's invariants; gives a description of the first
// broken one, or an empty string.
std::string DeviceTableFault();

// The table along the list: ids of the nodes in use, in list order.
std::vector<int> ListedIds();
int NextDeviceId();
