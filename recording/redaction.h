// Redaction of a recording before it leaves the station: the serial numbers
// in the device paths replaced by placeholders, and the data of chosen
// pipes (or of the vendor blocks) zeroed, with every length and count kept,
// so that the file still loads and replays with the same sizes
// (docs/recording.md, "Tools for recordings").
//
// A path `\\?\usb#vid_XXXX&pid_XXXX#INSTANCE#{class}` keeps everything but
// INSTANCE, which becomes `serial1`, `serial2`, ... in the order the
// instances first appear. The placeholders are stable: within one
// Redactor (one file), the same instance, byte for byte, always gets the
// same placeholder, and two different instances never get the same one, so
// no two paths become one and the devices stay as many as they were. A path
// of another shape is kept as it is.
//
// The Redactor takes one event at a time, in the recording's order, so that
// a recorder can redact each event before it writes it:
//
//     qvrec::RedactionRules rules;
//     std::string error;
//     if (!qvrec::ParseRedactionRules("serials,pipe:3", &rules, &error)) ...
//     qvrec::Redactor redactor(rules);
//     for each event: redactor.Redact(&event); write FormatEvent(event);
#pragma once

#include <stdint.h>

#include <map>
#include <set>
#include <string>

#include "recording/events.h"

namespace qvrec {

struct RedactionRules {
    bool serials = false;       // "serials": the instance of every device path
    std::set<int64_t> pipes;    // "pipe:N": the data of every read and write on pipe N of any device
    bool vendor = false;        // "vendor": the data of every vendor block
};

// Reads rules written as the checker's --redact takes them: names separated
// by commas, each "serials", "vendor" or "pipe:N" (N a pipe number; a rule
// may repeat). On a fault `error` names the rule that is wrong.
bool ParseRedactionRules(const std::string& text, RedactionRules* rules, std::string* error);

// The rules written back as ParseRedactionRules reads them.
std::string FormatRedactionRules(const RedactionRules& rules);

class Redactor {
  public:
    explicit Redactor(const RedactionRules& rules) : rules_(rules) {}

    // Redacts one event in place: a listing's paths, a transfer's or
    // vendor block's data. Its other fields, and the data's size, stay.
    void Redact(Event* event);

    // A device path as Redact writes it in a listing (unchanged without
    // "serials", or for a path of another shape).
    std::string RedactPath(const std::string& path);

    // How many instances have had a placeholder so far.
    size_t Placeholders() const { return placeholders_.size(); }

  private:
    RedactionRules rules_;
    std::map<std::string, std::string> placeholders_;  // instance -> placeholder
};

// A whole recording redacted with a fresh Redactor: its events in order,
// and its device list as its listings now name the devices.
void RedactRecording(const RedactionRules& rules, Recording* recording);

}  // namespace qvrec
