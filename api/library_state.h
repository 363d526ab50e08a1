// The library's process-wide state, all of it, named once: each variable
// lives in static storage from load to unload, zeroed at load except
// interfaceGuid, which starts as DEFAULT_INTERFACE_GUID. Nothing else in
// the library outlives a call. Tests that put the library back to its load
// state, or compare its state byte for byte, walk this list.
#pragma once

#include "io/held_handles.h"
#include "registry/discovery.h"
#include "registry/path_index.h"

// X(variable) for every variable of the state.
#define QUELVIX_LIBRARY_STATE(X)    \
    X(quelvix::deviceList)          \
    X(quelvix::devicePathTable)     \
    X(quelvix::deviceCount)         \
    X(quelvix::nextDeviceId)        \
    X(quelvix::deviceIdIndex)       \
    X(quelvix::pathIndex)           \
    X(quelvix::pathIndexCurrent)    \
    X(quelvix::interfaceGuid)       \
    X(quelvix::openHandles)         \
    X(quelvix::openHandleIds)
