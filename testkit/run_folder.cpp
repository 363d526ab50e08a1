// The run folder's files (run_folder.h). A number is claimed by creating
// the file exclusively, so two processes never take the same file; two of
// different names that start at once may come to the same number, which
// tells nothing apart but their names.
#include "testkit/run_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace qvrun {
namespace {

// The number NNNN that starts `entry` ("0012-name.qvrec" is 12), or 0.
int NumberOf(const char* entry, const char** rest) {
    int number = 0;
    int digits = 0;
    for (; entry[digits] >= '0' && entry[digits] <= '9' && digits < 9; ++digits) {
        number = number * 10 + (entry[digits] - '0');
    }
    if (digits < 4 || entry[digits] != '-') return 0;
    *rest = entry + digits + 1;
    return number;
}

template <typename Each>
void EachEntry(const std::string& dir, Each each) {
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = readdir(folder)) each(entry->d_name);
    closedir(folder);
}

}  // namespace

std::string RunFile(const std::string& dir, int number, const std::string& name, const char* ext) {
    char digits[16];
    snprintf(digits, sizeof digits, "%04d", number);
    // The folder's own separator, so that the names in messages read as the
    // user gave the folder (Z:\run on Windows, /tmp/run elsewhere).
    const char* separator = dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos ? "\\" : "/";
    return dir + separator + digits + "-" + name + ext;
}

int HighestNumber(const std::string& dir) {
    int highest = 0;
    EachEntry(dir, [&](const char* entry) {
        const char* rest = nullptr;
        highest = std::max(highest, NumberOf(entry, &rest));
    });
    return highest;
}

bool CreateExclusively(const std::string& path, std::string* why) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
    if (fd < 0) {
        const int error = errno;  // for the caller, who tries the next number when it is EEXIST
        *why = "cannot create " + path + ": " + strerror(error);
        errno = error;
        return false;
    }
    close(fd);
    return true;
}

int ClaimNumber(const std::string& dir, const std::string& name, const char* ext, int from, std::string* why) {
    for (int number = from > 0 ? from : HighestNumber(dir) + 1; number < 1000000000; ++number) {
        const std::string path = RunFile(dir, number, name, ext);
        if (CreateExclusively(path, why)) return number;
        if (errno != EEXIST) return 0;
    }
    *why = "no number is left in " + dir;
    return 0;
}

std::vector<int> RecordingNumbers(const std::string& dir, const std::string& name) {
    std::vector<int> numbers;
    const std::string wanted = name + ".qvrec";
    EachEntry(dir, [&](const char* entry) {
        const char* rest = nullptr;
        const int number = NumberOf(entry, &rest);
        if (number > 0 && wanted == rest) numbers.push_back(number);
    });
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace qvrun
