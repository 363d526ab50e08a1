// What the recording tests share: two devices' interface paths, and the
// small helpers that show bytes and read a recording's file back.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace recording_fixture {

const std::string kFirst = "\\\\?\\usb#vid_1234&pid_5678#sn0001#{77f49320-16ef-11d2-ad51-006097b514dd}";
const std::string kSecond = "\\\\?\\usb#vid_1234&pid_5678#sn0002#{77f49320-16ef-11d2-ad51-006097b514dd}";

// `size` bytes as hex, two lowercase digits a byte.
inline std::string Hex(const void* data, int32_t size) {
    std::string text;
    char byte[3];
    for (int32_t k = 0; k < size; ++k) {
        snprintf(byte, sizeof byte, "%02x", ((const uint8_t*)data)[k]);
        text += byte;
    }
    return text;
}

// The whole file, "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace recording_fixture
