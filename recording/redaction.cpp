// Redaction of a recording (redaction.h).
#include "recording/redaction.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace qvrec {

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = strlen(prefix);
    if (text.size() < n) return false;
    for (size_t k = 0; k < n; ++k) {
        if (tolower((unsigned char)text[k]) != tolower((unsigned char)prefix[k])) return false;
    }
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1) {
        parts.push_back(text.substr(from, at - from));
    }
    parts.push_back(text.substr(from));
    return parts;
}

// A pipe number as the file writes them: decimal, within 32 bits.
bool ParsePipe(const std::string& text, int64_t* pipe) {
    if (text.empty() || text.size() > 11) return false;
    char* end = nullptr;
    const long long value = strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || !(isdigit((unsigned char)text[0]) || text[0] == '-')) return false;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    *pipe = value;
    return true;
}

void Zero(std::vector<uint8_t>* data) { std::fill(data->begin(), data->end(), (uint8_t)0); }

}  // namespace

bool ParseRedactionRules(const std::string& text, RedactionRules* rules, std::string* error) {
    RedactionRules read;
    for (const std::string& rule : Split(text, ',')) {
        int64_t pipe = 0;
        if (rule == "serials") {
            read.serials = true;
        } else if (rule == "vendor") {
            read.vendor = true;
        } else if (rule.compare(0, 5, "pipe:") == 0 && ParsePipe(rule.substr(5), &pipe)) {
            read.pipes.insert(pipe);
        } else {
            *error = "\"" + rule + "\" is no redaction rule: the rules are \"serials\", \"vendor\" and \"pipe:N\", "
                     "separated by commas";
            return false;
        }
    }
    *rules = read;
    return true;
}

std::string FormatRedactionRules(const RedactionRules& rules) {
    std::string text;
    const auto add = [&text](const std::string& rule) { text += (text.empty() ? "" : ",") + rule; };
    if (rules.serials) add("serials");
    for (int64_t pipe : rules.pipes) add("pipe:" + std::to_string(pipe));
    if (rules.vendor) add("vendor");
    return text;
}

std::string Redactor::RedactPath(const std::string& path) {
    if (!rules_.serials) return path;
    // \\?\usb # vid_XXXX&pid_XXXX # INSTANCE # {class}
    std::vector<std::string> parts = Split(path, '#');
    if (parts.size() != 4 || !StartsWithNoCase(parts[0], "\\\\?\\usb") || !StartsWithNoCase(parts[1], "vid_") ||
        parts[2].empty() || !StartsWithNoCase(parts[3], "{")) {
        return path;
    }
    auto found = placeholders_.find(parts[2]);
    if (found == placeholders_.end()) {
        const std::string placeholder = "serial" + std::to_string(placeholders_.size() + 1);
        found = placeholders_.emplace(parts[2], placeholder).first;
    }
    return parts[0] + "#" + parts[1] + "#" + found->second + "#" + parts[3];
}

void Redactor::Redact(Event* event) {
    switch (event->kind) {
        case Kind::List:
            for (std::string& path : event->paths) path = RedactPath(path);
            return;
        case Kind::Read:
        case Kind::Write:
            if (rules_.pipes.count(event->pipe) != 0) Zero(&event->data);
            return;
        case Kind::Vendor:
            if (rules_.vendor) Zero(&event->data);
            return;
        case Kind::Open:
        case Kind::Reset:
            return;
    }
}

void RedactRecording(const RedactionRules& rules, Recording* recording) {
    Redactor redactor(rules);
    for (Event& event : recording->events) redactor.Redact(&event);
    // The devices are numbered by the listings, whose paths now read as
    // redacted; each path met there has its placeholder already.
    for (std::string& device : recording->devices) device = redactor.RedactPath(device);
}

}  // namespace qvrec
