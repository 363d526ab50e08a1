// Reading the run's folder into the verdict of `quelvix run`.
#include "cli/run_verdict.h"

#include <stdio.h>

#include <algorithm>
#include <set>

#include "cli/run_process.h"
#include "recording/events.h"
#include "recording/format.h"
#include "recording/json_line.h"

namespace qvcli {

namespace {

const char* const KINDS[] = {"qvrec", "taken", "replay", "error"};

std::string PathOf(const std::string& folder, const std::string& file) { return folder + PATH_SEPARATOR + file; }

bool ReadText(const std::string& path, std::string& text) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char block[4096];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    fclose(file);
    return true;
}

// The first line of an error file, which says why.
std::string Reason(const std::string& folder, const RunFile& error) {
    std::string text;
    if (!ReadText(PathOf(folder, error.file), text)) return "(the file cannot be read)";
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text.empty() ? "(no reason given)" : text;
}

const RunFile* Sibling(const std::vector<RunFile>& files, const RunFile& recording, const char* kind) {
    for (const RunFile& file : files) {
        if (file.number == recording.number && file.name == recording.name && file.kind == kind) return &file;
    }
    return nullptr;
}

// What a replay's log says: the recorded lines it consumed, and its first
// difference. A last line cut short (the process ended within its write)
// is left out.
struct ReplayLog {
    std::set<int> consumed;
    std::string difference;
};

ReplayLog ReadLog(const std::string& path) {
    ReplayLog log;
    std::string text;
    ReadText(path, text);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<qvrec::JsonField> fields;
        std::string problem;
        if (qvrec::ParseJsonLine(text.data() + start, end - start, qvrec::JsonLimits{4, 0}, &fields, &problem) ==
                qvrec::JsonResult::Ok &&
            fields.size() == 1) {
            const qvrec::JsonValue& value = fields[0].value;
            if (fields[0].key == "line" && value.type == qvrec::JsonValue::Type::Number) {
                log.consumed.insert(static_cast<int>(value.number));
            } else if (fields[0].key == "difference" && value.type == qvrec::JsonValue::Type::String &&
                       log.difference.empty()) {
                log.difference = value.text;
            }
        }
        start = end + 1;
    }
    return log;
}

// The recording's line that a difference names ("...0001-x.qvrec:7: ..."),
// or 0.
int DifferenceLine(const std::string& difference, const std::string& file) {
    const size_t at = difference.find(file + ":");
    if (at == std::string::npos) return 0;
    int line = 0;
    for (size_t k = at + file.size() + 1; k < difference.size() && difference[k] >= '0' && difference[k] <= '9'; ++k)
        line = line * 10 + (difference[k] - '0');
    return line;
}

// A process killed within a line leaves the lines before it whole: they
// are its recording, and what a replay of it can take (with the run's
// QUELVIX_RUN_UP_TO_CUT; without it the replay's error file says why not).
bool LoadUpToCut(const std::string& path, qvrec::Recording& recording, std::string& error, qvrec::Cut& cut) {
    qvrec::LoadOptions options;
    options.upToCut = true;
    return qvrec::LoadRecording(path, &recording, &error, options, &cut);
}

std::string Requests(size_t count) { return std::to_string(count) + (count == 1 ? " request" : " requests"); }

}  // namespace

bool ParseRunFile(const std::string& file, RunFile& out) {
    const size_t dash = file.find('-');
    const size_t dot = file.rfind('.');
    if (dash == std::string::npos || dash < 4 || dot == std::string::npos || dot <= dash + 1) return false;
    int number = 0;
    for (size_t k = 0; k < dash; ++k) {
        if (file[k] < '0' || file[k] > '9' || number > 9999999) return false;
        number = number * 10 + (file[k] - '0');
    }
    const std::string kind = file.substr(dot + 1);
    if (std::find(std::begin(KINDS), std::end(KINDS), kind) == std::end(KINDS)) return false;
    out = RunFile{file, number, file.substr(dash + 1, dot - dash - 1), kind};
    return true;
}

std::vector<RunFile> RunFiles(const std::vector<std::string>& names) {
    std::vector<RunFile> files;
    for (const std::string& name : names) {
        RunFile file;
        if (ParseRunFile(name, file)) files.push_back(file);
    }
    std::sort(files.begin(), files.end(), [](const RunFile& a, const RunFile& b) {
        return a.number != b.number ? a.number < b.number : a.file < b.file;
    });
    return files;
}

Verdict RecordVerdict(const std::string& folder, const std::vector<RunFile>& files) {
    Verdict verdict;
    for (const RunFile& file : files) {
        if (file.kind == "error") {
            verdict.lines.push_back(file.file + ": " + Reason(folder, file));
        } else if (file.kind == "qvrec") {
            ++verdict.recordings;
            qvrec::Recording recording;
            std::string error;
            qvrec::Cut cut;
            if (!LoadUpToCut(PathOf(folder, file.file), recording, error, cut)) {
                verdict.lines.push_back(file.file + ": " + error);
                continue;
            }
            std::string line = file.file + ": " + Requests(recording.events.size()) + " recorded";
            if (cut.leftOut)
                line += ", cut short at line " + std::to_string(cut.line) + " (its process ended within the line)";
            verdict.lines.push_back(line);
        }
    }
    return verdict;
}

Verdict ReplayVerdict(const std::string& folder, const std::vector<RunFile>& files, bool compared) {
    Verdict verdict;
    for (const RunFile& file : files) {
        if (file.kind == "error") {
            verdict.lines.push_back(file.file + ": the replay did not start: " + Reason(folder, file));
            verdict.differs |= compared;
            continue;
        }
        if (file.kind != "qvrec") continue;
        if (Sibling(files, file, "taken") == nullptr) {
            verdict.lines.push_back(file.file + ": no process named " + file.name + " took it");
            verdict.differs |= compared;
            continue;
        }
        const RunFile* logFile = Sibling(files, file, "replay");
        const ReplayLog log = logFile != nullptr ? ReadLog(PathOf(folder, logFile->file)) : ReplayLog();
        qvrec::Recording recording;
        std::string error;
        qvrec::Cut cut;
        if (!LoadUpToCut(PathOf(folder, file.file), recording, error, cut)) {
            verdict.lines.push_back(file.file + ": " + error);
            verdict.differs |= compared;
            continue;
        }
        // The request that differed was consumed, not matched.
        const size_t matched = log.consumed.size() - log.consumed.count(DifferenceLine(log.difference, file.file));
        std::string line = file.file + ": " + std::to_string(matched) + " of " +
                           Requests(recording.events.size()) + " matched";
        // A recorded write or vendor request that never came: the program
        // did less than it did when it was recorded.
        size_t missing = 0;
        int firstMissing = 0;
        for (const qvrec::Event& event : recording.events) {
            if ((event.kind == qvrec::Kind::Write || event.kind == qvrec::Kind::Vendor) &&
                log.consumed.count(event.line) == 0 && missing++ == 0)
                firstMissing = event.line;
        }
        if (!log.difference.empty()) {
            line += "; the first difference: " + log.difference;
            verdict.differs |= compared;
        } else if (compared && missing != 0) {
            line += "; " + PathOf(folder, file.file) + ":" + std::to_string(firstMissing) + ": " +
                    (missing == 1 ? std::string("a recorded write or vendor request never came")
                                  : std::to_string(missing) + " recorded writes and vendor requests never came, "
                                                              "the first on this line");
            verdict.differs = true;
        }
        verdict.lines.push_back(line);
    }
    return verdict;
}

}  // namespace qvcli
