// The recording's file format (docs/recording.md): JSON Lines, a header
// line and then one event a line, written and read here.
#pragma once

#include <stddef.h>

#include <string>

#include "recording/events.h"

namespace qvrec {

// The limits the loader holds every file to. No length, count or number of
// a line makes it allocate more than the line's own text holds.
constexpr size_t MAX_LINE_BYTES = 40u * 1024u * 1024u;  // a line, its newline aside (hex of a 16 MiB transfer)
constexpr size_t MAX_PATHS = 1024;                      // paths in one listing
constexpr size_t MAX_PATH_BYTES = 4096;                 // bytes of one path

// The header line and an event line, each without its newline.
std::string FormatHeader(const Header& header);
std::string FormatEvent(const Event& event);

// Reads a recording from `size` bytes of text. On any fault `out` is left
// as it was and `error` says "FILE:LINE: what is wrong" (FILE is `name`).
bool ParseRecording(const char* text, size_t size, const std::string& name, Recording* out, std::string* error);

// Reads the file at `path` whole, then parses it as above; a file that
// cannot be read gives "FILE: the reason".
bool LoadRecording(const std::string& path, Recording* out, std::string* error);

}  // namespace qvrec
