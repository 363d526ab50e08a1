// The parts of an interface path, and the --device rule.
#include "cli/device_names.h"

#include <ctype.h>

namespace qvcli {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The four hex digits after `key` ("vid_") in the &-separated fields of
// `segment` (in lower case), or empty.
std::string IdAfter(const std::string& segment, const std::string& key) {
    size_t at = 0;
    while (at <= segment.size()) {
        size_t end = segment.find('&', at);
        if (end == std::string::npos) end = segment.size();
        const std::string field = segment.substr(at, end - at);
        if (field.size() == key.size() + 4 && field.compare(0, key.size(), key) == 0) {
            const std::string digits = field.substr(key.size());
            bool hex = true;
            for (char c : digits) hex = hex && isxdigit(static_cast<unsigned char>(c));
            if (hex) return digits;
        }
        at = end + 1;
    }
    return "";
}

}  // namespace

PathParts PartsOf(const std::string& path) {
    std::vector<std::string> segments;
    size_t at = 0;
    for (size_t end; (end = path.find('#', at)) != std::string::npos; at = end + 1)
        segments.push_back(path.substr(at, end - at));
    segments.push_back(path.substr(at));
    PathParts parts;
    // The hardware segment is followed by the instance and then the class:
    // at least two segments after it.
    for (size_t k = 0; k + 2 < segments.size(); ++k) {
        const std::string lower = Lower(segments[k]);
        const std::string vid = IdAfter(lower, "vid_"), pid = IdAfter(lower, "pid_");
        if (vid.empty() || pid.empty()) continue;
        parts.vid = vid;
        parts.pid = pid;
        parts.instance = segments[k + 1];
        break;
    }
    return parts;
}

std::vector<size_t> FindPaths(const std::vector<std::string>& paths, const std::string& text) {
    for (size_t k = 0; k < paths.size(); ++k) {
        if (paths[k] == text) return {k};
    }
    const std::string lower = Lower(text);
    std::vector<size_t> found;
    for (size_t k = 0; k < paths.size(); ++k) {
        if (Lower(paths[k]) == lower) found.push_back(k);
    }
    if (!found.empty()) return found;
    // A whole instance before a part of one: SN42 names the unit SN42 even
    // beside SN420, whose instance also holds it.
    for (size_t k = 0; k < paths.size(); ++k) {
        if (Lower(PartsOf(paths[k]).instance) == lower) found.push_back(k);
    }
    if (!found.empty()) return found;
    for (size_t k = 0; k < paths.size(); ++k) {
        const std::string instance = Lower(PartsOf(paths[k]).instance);
        if (!instance.empty() && instance.find(lower) != std::string::npos) found.push_back(k);
    }
    return found;
}

}  // namespace qvcli
