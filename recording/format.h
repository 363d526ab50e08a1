// The recording's file format (docs/recording.md): JSON Lines, a header
// line and then one event a line, written and read here.
#pragma once

#include <stddef.h>

#include <string>

#include "recording/events.h"

namespace qvrec {

// The limits the loader holds every file to. No length, count or number of
// a line makes it allocate more than the line's own text holds, and all it
// holds while it reads, the recording included, is at most
// MAX_HELD_PER_TEXT_BYTE times the text beside one chunk of the file. The
// most is held for listings of new paths of two bytes: each is kept in its
// listing and as a device, with a slot in the index of devices.
constexpr size_t MAX_LINE_BYTES = 40u * 1024u * 1024u;  // a line, its newline aside (hex of a 16 MiB transfer)
constexpr size_t MAX_PATHS = 1024;                      // paths in one listing
constexpr size_t MAX_PATH_BYTES = 4096;                 // bytes of one path
constexpr size_t MAX_HELD_PER_TEXT_BYTE = 32;           // bytes held a byte of text
constexpr size_t MAX_FIELDS = 32;                       // fields of one line, more than any line of the format has

// The header line and an event line, each without its newline.
std::string FormatHeader(const Header& header);
std::string FormatEvent(const Event& event);

// How a file whose last line has no newline is read: refused whole (the
// default), or, with upToCut, taken up to that line when the line does not
// read as one (a process killed while it wrote it): the line is left out.
// A last line without a newline that reads whole is taken either way only
// with upToCut.
struct LoadOptions {
    bool upToCut = false;
};

// Where a file was cut: the line without a newline at its end, and the
// byte (from 0) it begins at. Line 0: the file ends with a newline.
struct Cut {
    int line = 0;
    size_t byte = 0;
    bool leftOut = false;  // upToCut left the line out
};

// Reads a recording from `size` bytes of text. On any fault `out` is left
// as it was and `error` says "FILE:LINE: what is wrong" (FILE is `name`).
bool ParseRecording(const char* text, size_t size, const std::string& name, Recording* out, std::string* error);
bool ParseRecording(const char* text, size_t size, const std::string& name, Recording* out, std::string* error,
                    const LoadOptions& options, Cut* cut);

// Reads the file at `path` whole, then parses it as above; a file that
// cannot be read gives "FILE: the reason".
bool LoadRecording(const std::string& path, Recording* out, std::string* error);
// As above, as `options` say; `cut`, when given, says where the file was
// cut, also when it was refused for it.
bool LoadRecording(const std::string& path, Recording* out, std::string* error, const LoadOptions& options,
                   Cut* cut);

}  // namespace qvrec
