// The file of read -o: opened before any byte is taken from the device,
// and written whole or not at all.
#pragma once

#include <stdint.h>

#include <string>

#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/transfer.h"

namespace qvcli {

// Where read puts the bytes: standard output (a hex dump, or the bytes
// themselves with -o -), or the file of -o. A file is checked, and a new
// file made for it, before any byte is taken from the device, and written
// whole or not at all: the bytes go into the new file beside it, which is
// synced and renamed over it once the read has succeeded, so that a
// failed or interrupted read leaves an existing file as it was. A name
// that cannot be a file is refused here, before the read. A device
// or a pipe is written directly. Where the folder takes no new file, an
// existing FILE that may be written is written in place, once the read
// has succeeded.
struct ReadDestination {
    Output file{nullptr, ""};
    std::string target;    // the file replaced: FILE, or where its links lead
    std::string created;   // the new file beside it; empty when written directly or in place
    bool inPlace = false;  // FILE itself, opened only after the read
};

// Checks the file of -o and makes its new file (or opens a device or a
// pipe): EXIT_DONE, or EXIT_LOCAL_FILE with the reason said.
int OpenDestination(const Context& c, ReadDestination& d);

// Writes the bytes of the read into the file of -o and closes it; a new
// file beside it is then renamed over it, or removed, or with
// --keep-partial kept and named when the read failed or the rename did.
// False when the bytes did not all reach the file.
bool CloseDestination(const Context& c, ReadDestination& d, const uint8_t* bytes, const TransferRun& run);

}  // namespace qvcli
