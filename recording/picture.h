// A picture of a recording: one self-contained HTML page (inline SVG and
// CSS, no script, nothing fetched), a lane per device and pipe, each
// request a bar from its issue to its end, for the checker's --picture
// (docs/recording.md, "Tools for recordings").
#pragma once

#include <string>

#include "recording/events.h"

namespace qvrec {

struct PictureOptions {
    std::string title;  // the page's title: the recording's file name
    int markLine = 0;   // a line of the file whose event is pointed at (0: none)
};

// The page. A markLine that no event was read from is an error: false,
// with `error` saying so.
bool DrawPicture(const Recording& recording, const PictureOptions& options, std::string* page, std::string* error);

}  // namespace qvrec
