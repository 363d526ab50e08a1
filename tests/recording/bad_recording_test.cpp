// Malformed recordings: each is refused with the file, the line and what is
// wrong, and nothing of it is handed over.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "recording/format.h"

namespace {

const std::string kHeader =
    "{\"quelvix_recording\":1,\"quelvix\":\"1.0.0\",\"arch\":\"x86\",\"system\":\"windows\","
    "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}\n";
// Names one path, which makes device 0 known to the events after it. The backslashes are escaped
// twice, once for C++ and once for JSON: the file holds "\\\\?\\a" and the loader gives back the
// path \\?\a. It takes up one line and counts as one event.
const std::string kList =
    "{\"t\":0,\"event\":\"list\",\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\",\"paths\":[\"\\\\\\\\?\\\\a\"]}\n";

// A case pairs the full text of a recording with the one message it must produce. The text is a
// std::string rather than a literal, because most cases are put together from kHeader, kList and
// Line().
struct BadCase {
    const char* what;
    std::string text;
    std::string error;  // what the loader says, after "bad.qvrec:"
};

// The loader takes a last line without a newline for a truncated file, so a case about anything
// else must end its line here, or that message would hide the one under test.
std::string Line(const std::string& body) { return body + "\n"; }

// A listing of 1025 paths, p0 to p1024, and a line of 33 fields, f0 to f32.
const std::string kPathsPastTheMost = [] {
    // The bound is 1024 strings in an array, and the loop runs to k == 1024 inclusive, so "p1024"
    // is the first string too many. The listing has no "class" either, but the array bound is the
    // error expected, since it is met while the line is still being read as JSON.
    std::string line = "{\"t\":0,\"event\":\"list\",\"paths\":[";
    for (int k = 0; k <= 1024; ++k) line += (k == 0 ? "\"p" : ",\"p") + std::to_string(k) + "\"";
    return line + "]}";
}();
// With 32 fields allowed, "f32" is the 33rd and the one reported. None of these names is a known
// field, yet the expected message is about their number: the bound is checked before the names
// are.
const std::string kFieldsPastTheMost = [] {
    std::string line = "{";
    for (int k = 0; k <= 32; ++k) line += (k == 0 ? "\"f" : ",\"f") + std::to_string(k) + "\":0";
    return line + "}";
}();

TEST(BadRecording, EachIsRefusedWithItsLineAndWhatIsWrong) {
    // Columns count from 1, so a position from find() needs 1 added. The object
    // {"t":0,"event":"list" has 21 characters, and its missing brace is reported at column 22. The
    // number cases check that digits are judged as written and not after rounding: as a double,
    // 0.99999999999999999 becomes 1, 4294967295.0000000001 becomes a whole number, 1e-400 becomes
    // 0 and 1e400 infinity, so a check on the double alone would accept some of them or lose the
    // text to quote.
    const BadCase cases[] = {
        {"an empty file", "", "1: the file is empty: no recording header"},
        {"a truncated header", kHeader.substr(0, 30), "1: the file ends inside this line, which has no newline: a truncated file"},
        {"a truncated event", kHeader + kList + "{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":0}",
         "3: the file ends inside this line, which has no newline: a truncated file"},
        {"no header", kList, "1: the first line is no recording header (\"quelvix_recording\" is missing)"},
        {"an unknown format version", Line("{\"quelvix_recording\":2,\"quelvix\":\"9.0.0\"}"),
         "1: format version 2 is unknown; this build reads version 1"},
        {"a header without its class",
         Line("{\"quelvix_recording\":1,\"quelvix\":\"1.0.0\",\"arch\":\"x86\",\"system\":\"windows\"}"),
         "1: the field \"class\" is missing"},
        {"a malformed line", kHeader + Line("{\"t\":0,\"event\":\"list\""),
         "2: not a JSON object: ',' or '}' expected at column 22"},
        {"a line that is no object", kHeader + Line("[1,2]"), "2: not a JSON object: '{' expected at column 1"},
        {"text after the object", kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":0} x"),
         "3: not a JSON object: text after the object at column 42"},
        {"a nested object", kHeader + Line("{\"t\":{\"a\":1}}"), "2: not a JSON object: an object inside an object at column 6"},
        {"a field twice", kHeader + Line("{\"t\":0,\"t\":1}"), "2: not a JSON object: the field \"t\" given twice, at column 8"},
        {"a device never listed", kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":1,\"error\":0}"),
         "3: the event names device 1, but the listings before it name only devices 0 to 0"},
        {"a device before any listing", kHeader + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":0}"),
         "2: the event names device 0, but the listings before it name no device"},
        {"a count past the bytes the line holds",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":64,\"count\":10,\"data\":\"0102\","
                  "\"end\":\"completed\"}"),
         "3: \"count\" is 10, but \"data\" holds 2 bytes"},
        {"a length past the bytes written",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"write\",\"dev\":0,\"pipe\":1,\"length\":4000000000,\"count\":0,\"data\":\"01\","
                  "\"end\":\"failed\",\"error\":31}"),
         "3: \"length\" is 4000000000, but \"data\" holds 1 bytes"},
        {"a count past the length asked",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":1,\"count\":2,\"data\":\"0102\","
                  "\"end\":\"completed\"}"),
         "3: \"count\" 2 is more than the length asked, 1"},
        {"an odd number of hex digits",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":4,\"count\":1,\"data\":\"012\","
                  "\"end\":\"completed\"}"),
         "3: \"data\" has an odd number of hex digits"},
        {"a failure without its error",
         kHeader + kList + Line("{\"t\":1,\"event\":\"reset\",\"dev\":0,\"pipe\":1,\"end\":\"failed\"}"),
         "3: a request that ended \"failed\" needs its nonzero \"error\""},
        {"an unknown end", kHeader + kList + Line("{\"t\":1,\"event\":\"reset\",\"dev\":0,\"pipe\":1,\"end\":\"done\"}"),
         "3: \"end\" is \"done\", not \"completed\", \"failed\", \"timeout\" or \"unfinished\""},
        {"an unfinished read with its count",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":4,\"count\":0,\"end\":\"unfinished\"}"),
         "3: a request still under way at the stop (\"unfinished\") has no \"count\""},
        {"an unfinished write with its data",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"write\",\"dev\":0,\"pipe\":1,\"length\":1,\"data\":\"01\",\"end\":\"unfinished\"}"),
         "3: a request still under way at the stop (\"unfinished\") has no \"data\""},
        {"an unfinished reset with an error",
         kHeader + kList + Line("{\"t\":1,\"event\":\"reset\",\"dev\":0,\"pipe\":1,\"end\":\"unfinished\",\"error\":995}"),
         "3: a request still under way at the stop (\"unfinished\") has no \"error\""},
        {"an unfinished vendor request with the driver's count",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"vendor\",\"dev\":0,\"dir\":\"in\",\"request\":1,\"param\":0,\"length\":1,"
                  "\"driver_count\":2,\"end\":\"unfinished\"}"),
         "3: a request still under way at the stop (\"unfinished\") has no \"driver_count\""},
        {"a driver's count no more than the length",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":4,\"count\":4,\"driver_count\":4,"
                  "\"data\":\"01020304\",\"end\":\"completed\"}"),
         "3: \"driver_count\" is 4, not more than the length asked, 4 (it is given only when the driver reported more)"},
        {"a count past the length beside the driver's count",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"write\",\"dev\":0,\"pipe\":1,\"length\":1,\"count\":2,\"driver_count\":2,"
                  "\"data\":\"01\",\"end\":\"completed\"}"),
         "3: \"count\" 2 is more than the length asked, 1"},
        {"a driver's count on a reset",
         kHeader + kList + Line("{\"t\":1,\"event\":\"reset\",\"dev\":0,\"pipe\":1,\"driver_count\":1,\"end\":\"completed\"}"),
         "3: unknown field \"driver_count\""},
        {"an unknown event", kHeader + Line("{\"t\":1,\"event\":\"dance\"}"), "2: unknown event \"dance\""},
        {"an unknown field", kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":0,\"colour\":1}"),
         "3: unknown field \"colour\""},
        {"a pipe out of range",
         kHeader + kList + Line("{\"t\":1,\"event\":\"reset\",\"dev\":0,\"pipe\":2147483648,\"end\":\"completed\"}"),
         "3: \"pipe\" is 2147483648, outside -2147483648 to 2147483647"},
        {"a fraction where a count goes",
         kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":0.5}"),
         "3: \"error\" is not a whole number"},
        {"a negative time", kHeader + kList + Line("{\"t\":-1,\"event\":\"open\",\"dev\":0,\"error\":0}"),
         "3: \"t\" is not a number of milliseconds from 0"},
        {"a listing of an empty path", kHeader + Line("{\"t\":0,\"event\":\"list\",\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\",\"paths\":[\"\"]}"),
         "2: a path must have 1 to 4096 bytes, none of them 0"},
        {"a listing of a class that is no GUID", kHeader + Line("{\"t\":0,\"event\":\"list\",\"class\":\"scanner\",\"paths\":[]}"),
         "2: \"class\" is not a GUID {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"},
        {"a vendor request in no direction",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"vendor\",\"dev\":0,\"dir\":\"up\",\"request\":\"0x472\",\"param\":0,"
                  "\"length\":1,\"end\":\"completed\"}"),
         "3: \"dir\" is \"up\", not \"in\" or \"out\""},
        {"a request code that is no hex",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"vendor\",\"dev\":0,\"dir\":\"in\",\"request\":\"0xZZ\",\"param\":0,"
                  "\"length\":1,\"end\":\"completed\"}"),
         "3: \"request\" holds a character that is no hex digit"},
        {"a string not closed", kHeader + Line("{\"t\":0,\"event\":\"li"), "2: not a JSON object: a string not closed at column 19"},
        {"a lone surrogate", kHeader + Line("{\"t\":0,\"event\":\"\\udc00\"}"),
         "2: not a JSON object: a lone low surrogate at column 17"},
        {"a line of words", kHeader + Line("this is garbage"), "2: not a JSON object: '{' expected at column 1"},
        {"a key without its colon", kHeader + Line("{\"t\" 1}"), "2: not a JSON object: ':' expected at column 6"},
        {"two fields without a comma", kHeader + Line("{\"t\":1 \"event\":\"list\"}"),
         "2: not a JSON object: ',' or '}' expected at column 8"},
        {"two strings without a comma", kHeader + Line("{\"paths\":[\"a\" \"b\"]}"),
         "2: not a JSON object: ',' or ']' expected in an array at column 15"},
        {"an unknown escape", kHeader + Line("{\"t\":0,\"event\":\"a\\qb\"}"),
         "2: not a JSON object: an unknown escape in a string at column 18"},
        {"a fraction without digits", kHeader + Line("{\"t\":1.}"),
         "2: not a JSON object: digits expected after the decimal point at column 8"},
        {"a listing of one path too many", kHeader + Line(kPathsPastTheMost),
         "2: an array of more than 1024 strings at column " + std::to_string(kPathsPastTheMost.find("\"p1024\"") + 1)},
        {"a line of more fields than any line has", kHeader + Line(kFieldsPastTheMost),
         "2: more than 32 fields at column " + std::to_string(kFieldsPastTheMost.find("\"f32\"") + 1)},
        {"a long unknown field, shown in part",
         kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":0,\"" + std::string(100, 'k') + "\":1}"),
         "3: unknown field \"" + std::string(64, 'k') + "\"... (100 bytes)"},
        {"an empty field name", kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":0,\"\":1}"),
         "3: unknown field \"\""},
        {"a field name that starts with NUL",
         kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":0,\"\\u0000t\":1}"),
         "3: unknown field \"\\u0000t\""},
        {"a second header", kHeader + kList + kHeader, "3: a second recording header: only the first line is one"},
        {"an architecture of no Windows", Line(
             "{\"quelvix_recording\":1,\"quelvix\":\"1.0.0\",\"arch\":\"sparc\",\"system\":\"windows\","
             "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}"),
         "1: \"arch\" is \"sparc\", not \"x86\" or \"x64\""},
        {"a system of neither kind", Line(
             "{\"quelvix_recording\":1,\"quelvix\":\"1.0.0\",\"arch\":\"x64\",\"system\":\"linux\","
             "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}"),
         "1: \"system\" is \"linux\", not \"windows\" or \"simulator\""},
        {"a library version that is no N.N.N", Line(
             "{\"quelvix_recording\":1,\"quelvix\":\"1.0\",\"arch\":\"x64\",\"system\":\"simulator\","
             "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}"),
         "1: \"quelvix\" is \"1.0\", not a version N.N.N"},
        {"a library version with a sign", Line(
             "{\"quelvix_recording\":1,\"quelvix\":\"1.-0.0\",\"arch\":\"x64\",\"system\":\"simulator\","
             "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}"),
         "1: \"quelvix\" is \"1.-0.0\", not a version N.N.N"},
        {"a device number just short of whole",
         kHeader + kList + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0.99999999999999999,\"error\":0}"),
         "4: \"dev\" is not a whole number"},
        {"an error just past whole",
         kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":4294967295.0000000001}"),
         "3: \"error\" is not a whole number"},
        {"a whole number past 32 bits in an exponent",
         kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":4294967296e0}"),
         "3: \"error\" is 4294967296e0, outside 0 to 4294967295"},
        {"a number past any double",
         kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":1e400}"),
         "3: \"error\" is 1e400, outside 0 to 4294967295"},
        {"a number of a tiny fraction",
         kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":1e-400}"),
         "3: \"error\" is not a whole number"},
        {"a negative number where none goes",
         kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":-1}"),
         "3: \"error\" is -1, outside 0 to 4294967295"},
        {"a device number with a leading zero", kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":00,\"error\":0}"),
         "3: not a JSON object: ',' or '}' expected at column 30"},
        {"a timed-out read with more bytes than its length",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":2,\"count\":0,\"data\":\"010203\","
                  "\"end\":\"timeout\",\"error\":1460}"),
         "3: \"data\" holds 3 bytes, more than the length asked, 2"},
        {"a class with a digit that is no hex",
         kHeader + Line("{\"t\":0,\"event\":\"list\",\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DG}\",\"paths\":[]}"),
         "2: \"class\" is not a GUID {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"},
        {"a raw tab inside a string", kHeader + Line("{\"t\":0,\"event\":\"li\tst\"}"),
         "2: not a JSON object: a control character inside a string at column 19"},
        {"a high surrogate before no low one", kHeader + Line("{\"t\":0,\"event\":\"\\ud800\\ue000\"}"),
         "2: not a JSON object: a high surrogate without its low one at column 17"},
        {"a request code past 32 bits",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"vendor\",\"dev\":0,\"dir\":\"in\",\"request\":\"0x100000000\",\"param\":0,"
                  "\"length\":1,\"end\":\"completed\"}"),
         "3: \"request\" is not a number or \"0x\" and hex digits"},
    };
    // Each case gets a new Recording and error string, so nothing left by one case can make the
    // next pass. The message is compared in full, which means a change of wording in the loader
    // has to be made in the table as well.
    for (const BadCase& c : cases) {
        qvrec::Recording kept;
        // A marker set before the call: if it is still there afterwards, the loader did not write
        // to the caller's recording on its way to the error. A loader that filled the output as it
        // went would fail here or on the events below.
        kept.file = "untouched";
        std::string error;
        EXPECT_FALSE(qvrec::ParseRecording(c.text.data(), c.text.size(), "bad.qvrec", &kept, &error)) << c.what;
        EXPECT_EQ(error, "bad.qvrec:" + c.error) << c.what;
        EXPECT_EQ(kept.file, "untouched") << c.what;
        EXPECT_TRUE(kept.events.empty()) << c.what;
    }
}

// A line longer than the format allows is refused before it is held whole:
// read from a file, the loader stops once the line passes the bound.
TEST(BadRecording, ALineTooLongIsRefusedInTextAndInAFile) {
    // The x's alone reach MAX_LINE_BYTES, and the JSON around them adds 18 bytes, 16 before and 2
    // after, so the line is past the bound whatever its value is.
    const std::string line = "{\"t\":0,\"event\":\"" + std::string(qvrec::MAX_LINE_BYTES, 'x') + "\"}";
    const std::string text = kHeader + line + "\n";
    qvrec::Recording recording;
    std::string error;
    EXPECT_FALSE(qvrec::ParseRecording(text.data(), text.size(), "long.qvrec", &recording, &error));
    // Text in memory has its line end in reach, so this message can give the exact length; the one
    // for a file further down gives only the bound.
    EXPECT_EQ(error, "long.qvrec:2: a line of " + std::to_string(line.size()) + " bytes, more than " +
                         std::to_string(qvrec::MAX_LINE_BYTES));

    // Two loads use this path: one while the file exists and one after it is removed.
    const std::string path = ::testing::TempDir() + "long.qvrec";
    // Binary mode keeps the C library on Windows from turning each \n into \r\n, so the file holds
    // the same bytes as the text.
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(text.data(), 1, text.size() - 1, file);  // and no newline: the bound comes first
    fclose(file);
    EXPECT_FALSE(qvrec::LoadRecording(path, &recording, &error));
    // Reading stops once the bound is passed, so the full length is not known and the message says
    // only "more than". It also takes precedence over the truncated-file message that a line
    // without a newline would otherwise get.
    EXPECT_EQ(error, path + ":2: a line of more than " + std::to_string(qvrec::MAX_LINE_BYTES) + " bytes");
    remove(path.c_str());
    // With the file gone, the load must fail on opening it. That message has no line number, as no
    // line was read, and ends in the system's own text for a missing file.
    EXPECT_FALSE(qvrec::LoadRecording(path, &recording, &error));
    EXPECT_EQ(error, path + ": No such file or directory");
}

// Files at the edges of the rules, each of which loads.
TEST(BadRecording, EachAtTheEdgeOfARuleLoads) {
    // Builds one listing at both limits at once. With the 1024 paths and 4096 bytes named in the
    // messages above, the line is about 4.2 million bytes long, so MAX_LINE_BYTES must stay large
    // enough to admit it: lowering that bound alone can make this case fail.
    std::string most = "{\"t\":0,\"event\":\"list\",\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\",\"paths\":[";
    for (size_t k = 0; k < qvrec::MAX_PATHS; ++k) {
        const std::string number = std::to_string(k);
        // The number in front makes each path different, and the padding brings it to exactly
        // MAX_PATH_BYTES: path 7 is "7" and then MAX_PATH_BYTES - 1 times 'p', path 10 is "10" and
        // one 'p' fewer.
        most += (k == 0 ? "\"" : ",\"") + number + std::string(qvrec::MAX_PATH_BYTES - number.size(), 'p') + "\"";
    }
    most += "]}\n";
    // The checks after the loop pick cases 0, 1 and 3 by index, so a new case belongs at the end,
    // or those indexes must move with it.
    const struct {
        const char* what;
        std::string text;
        // Listings count as events, the header and blank lines do not: kHeader, a blank line,
        // kList and another blank line give 1.
        size_t events;
    } cases[] = {
        {"a request code of 8 hex digits",
         kHeader + kList +
             Line("{\"t\":1,\"event\":\"vendor\",\"dev\":0,\"dir\":\"out\",\"request\":\"0xFFFFFFFF\",\"param\":4294967295,"
                  "\"length\":0,\"end\":\"completed\"}"),
         2},
        {"the most paths, each of the most bytes", kHeader + most, 1},
        {"a blank line ended by CRLF", kHeader + "\r\n" + kList + "\r\n", 1},
        {"whole numbers written with a fraction or an exponent",
         kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":-0.0e7,\"error\":2.50E1,\"pipe\":-1000e-3}"), 2},
        {"the widest numbers", kHeader + kList + Line("{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":4294967295,\"pipe\":-2147483648}"), 2},
    };
    // The loop checks only that each text loads with the right number of events; the values read
    // are checked below for the cases where they matter.
    for (const auto& c : cases) {
        qvrec::Recording recording;
        std::string error;
        EXPECT_TRUE(qvrec::ParseRecording(c.text.data(), c.text.size(), "edge", &recording, &error)) << c.what << ": " << error;
        EXPECT_EQ(recording.events.size(), c.events) << c.what;
    }
    // One recording takes three loads in a row, so the checks also show that a load replaces what
    // was there: if devices were added to the one left from cases[0], there would be MAX_PATHS + 1
    // of them after cases[1].
    qvrec::Recording recording;
    std::string error;
    ASSERT_TRUE(qvrec::ParseRecording(cases[0].text.data(), cases[0].text.size(), "edge", &recording, &error));
    // The code is written as a hex string and the parameter as a decimal number, and both must
    // reach the top of an unsigned 32-bit value without being cut or turned negative.
    EXPECT_EQ(recording.events[1].request, 0xFFFFFFFFu);
    EXPECT_EQ(recording.events[1].param, 0xFFFFFFFFu);
    ASSERT_TRUE(qvrec::ParseRecording(cases[1].text.data(), cases[1].text.size(), "edge", &recording, &error));
    EXPECT_EQ(recording.devices.size(), qvrec::MAX_PATHS);
    // The last path is checked because it has the longest number in front and so the least
    // padding; its length shows that nothing was cut off at the limit.
    EXPECT_EQ(recording.devices.back().size(), qvrec::MAX_PATH_BYTES);
    ASSERT_TRUE(qvrec::ParseRecording(cases[3].text.data(), cases[3].text.size(), "edge", &recording, &error));
    // The three fields are whole in value though not in form: -0.0e7 is 0, 2.50E1 is 25 and
    // -1000e-3 is -1. They are the counterpart of the refused 0.5 and 1e-400, which have a
    // fraction left once the exponent is applied.
    EXPECT_EQ(recording.events[1].device, 0);
    EXPECT_EQ(recording.events[1].error, 25u);
    EXPECT_EQ(recording.events[1].pipe, -1);
}

// Checks the values of a recording that mixes forms the format allows: a blank line, a fractional
// time, hex digits in both cases, a request code in decimal and a line ended by CRLF.
TEST(BadRecording, AGoodFileReadsWholeAndItsLinesAreNumbered) {
    const std::string text = kHeader + kList + "\n" +
                             Line("{\"t\":1.5,\"event\":\"read\",\"dev\":0,\"pipe\":-3,\"length\":4,\"count\":2,"
                                  "\"data\":\"A0b1\",\"end\":\"completed\",\"ms\":2}") +
                             Line("{\"t\":2,\"event\":\"vendor\",\"dev\":0,\"dir\":\"in\",\"request\":1138,\"param\":0,"
                                  "\"length\":1,\"count\":0,\"end\":\"timeout\",\"error\":995,\"ms\":1000}\r");
    qvrec::Recording recording;
    std::string error;
    ASSERT_TRUE(qvrec::ParseRecording(text.data(), text.size(), "good.qvrec", &recording, &error)) << error;
    // An ASSERT, because the lines below index the events up to 2, which would be out of bounds if
    // fewer had been read.
    ASSERT_EQ(recording.events.size(), 3u);
    // The JSON escapes are undone here: what the file holds as "\\\\?\\a" is the path \\?\a.
    EXPECT_EQ(recording.devices, std::vector<std::string>{"\\\\?\\a"});
    EXPECT_EQ(recording.events[1].line, 4);
    EXPECT_EQ(recording.events[1].pipe, -3);
    EXPECT_EQ(recording.events[1].data, (std::vector<uint8_t>{0xA0, 0xB1}));
    // The read line has an "ms" field, and that is what marks a request as pending; the next test
    // has one request without it, which must come out as not pending.
    EXPECT_TRUE(recording.events[1].pending);
    EXPECT_EQ(recording.events[2].line, 5);
    // The file gives the code as the plain number 1138, which is 4 * 256 + 7 * 16 + 2, or 0x472. A
    // request may be written either way, as a number or as a string of "0x" and hex digits.
    EXPECT_EQ(recording.events[2].request, 0x472u);
    EXPECT_EQ(recording.events[2].end, qvrec::End::TimedOut);
}

// Requests under way at the stop, the driver's own count, lines in the
// order the requests ended (so `t` may fall), and devices past any count.
TEST(BadRecording, UnfinishedRequestsDriverCountsAndLinesInTheOrderTheyEnded) {
    // The driver reported 3 bytes for a read of 2, so "count" stays at the length asked and
    // "driver_count" carries the larger figure. The four unfinished requests leave out "count",
    // "data", "error" and "driver_count", which the loader refuses on them, though "ms" may still
    // be given.
    const std::string text =
        kHeader + kList +
        Line("{\"t\":9,\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":2,\"count\":2,\"driver_count\":3,"
             "\"data\":\"0102\",\"end\":\"completed\",\"ms\":1}") +
        Line("{\"t\":3,\"event\":\"write\",\"dev\":0,\"pipe\":2,\"length\":5,\"end\":\"unfinished\"}") +
        Line("{\"t\":4,\"event\":\"read\",\"dev\":0,\"pipe\":1,\"length\":64,\"end\":\"unfinished\",\"ms\":7.5}") +
        Line("{\"t\":2,\"event\":\"vendor\",\"dev\":0,\"dir\":\"in\",\"request\":1,\"param\":0,\"length\":1,"
             "\"end\":\"unfinished\"}") +
        Line("{\"t\":1,\"event\":\"reset\",\"dev\":0,\"pipe\":1,\"end\":\"unfinished\"}");
    qvrec::Recording recording;
    std::string error;
    ASSERT_TRUE(qvrec::ParseRecording(text.data(), text.size(), "x", &recording, &error)) << error;
    // The listing is event 0, the finished read event 1, and events 2 to 5 are the unfinished
    // write, read, vendor request and reset, in file order.
    ASSERT_EQ(recording.events.size(), 6u);
    EXPECT_EQ(recording.events[1].driverCount, 3u);
    EXPECT_EQ(recording.events[1].count, 2u);
    for (size_t k = 2; k < 6; ++k) EXPECT_EQ(recording.events[k].end, qvrec::End::Unfinished) << k;
    // An unfinished request is not pending by that fact alone: the write has no "ms" and the read
    // after it has 7.5, and only the read is pending.
    EXPECT_FALSE(recording.events[2].pending);
    EXPECT_TRUE(recording.events[3].pending);
    EXPECT_DOUBLE_EQ(recording.events[3].ms, 7.5);
    // The reset has the smallest time and still comes last, so the loader neither sorts by "t" nor
    // refuses a time that falls.
    EXPECT_DOUBLE_EQ(recording.events[5].t, 1);

    // Written again, each line is the same.
    std::string written = qvrec::FormatHeader(recording.header) + "\n";
    // FormatHeader and FormatEvent return a line without its newline, so it is added here; without
    // it the second parse would run the lines together.
    for (const qvrec::Event& event : recording.events) written += qvrec::FormatEvent(event) + "\n";
    qvrec::Recording again;
    ASSERT_TRUE(qvrec::ParseRecording(written.data(), written.size(), "again", &again, &error)) << error;
    ASSERT_EQ(again.events.size(), 6u);
    EXPECT_EQ(again.events[1].driverCount, 3u);
    // The first and last occurrence are at the same place, so the writer put the field on one line
    // only, that of the read whose driver reported more. Written on any other line, it would be
    // refused as the file is read back.
    EXPECT_EQ(written.find("driver_count"), written.rfind("driver_count"));
    for (size_t k = 2; k < 6; ++k) EXPECT_EQ(again.events[k].end, qvrec::End::Unfinished) << k;
}

// The limit on paths holds for one listing, not for the whole recording: six listings of 1000 stay
// under 1024 each and together name 6000 devices. An event may use a number once a listing before
// it has reached it.
TEST(BadRecording, DevicesAreNotCountedOnlyNamedBeforeTheyAreUsed) {
    std::string text = kHeader;
    const int devices = 6000;
    // Each round adds one listing that carries on where the last one stopped: p0 to p999, then
    // p1000 to p1999, up to p5999. Since no path comes twice, a path's number is also its device
    // number.
    for (int first = 0; first < devices; first += 1000) {
        text += "{\"t\":0,\"event\":\"list\",\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\",\"paths\":[";
        for (int k = first; k < first + 1000; ++k) text += (k == first ? "\"p" : ",\"p") + std::to_string(k) + "\"";
        text += "]}\n";
    }
    // Device 5999 is the last one named, so this is the highest number an event may use here.
    text += Line("{\"t\":0,\"event\":\"open\",\"dev\":5999,\"error\":0}");
    qvrec::Recording recording;
    std::string error;
    ASSERT_TRUE(qvrec::ParseRecording(text.data(), text.size(), "many", &recording, &error)) << error;
    ASSERT_EQ(recording.devices.size(), (size_t)devices);
    // Shows that numbering runs on across listings instead of starting again at 0 in each one.
    EXPECT_EQ(recording.devices[5999], "p5999");
    EXPECT_EQ(recording.events.back().device, 5999);
    text += Line("{\"t\":0,\"event\":\"open\",\"dev\":6000,\"error\":0}");
    EXPECT_FALSE(qvrec::ParseRecording(text.data(), text.size(), "many", &recording, &error));
    EXPECT_EQ(error, "many:9: the event names device 6000, but the listings before it name only devices 0 to 5999");
}

// Builds events in memory, formats them and parses the result. The values are chosen to be hard to
// carry through JSON, so a change to the escaping or the number format on one side only shows up
// here.
TEST(BadRecording, WhatTheWriterWritesTheLoaderReadsBack) {
    qvrec::Event event;
    event.kind = qvrec::Kind::List;
    event.cls = "{77F49320-16EF-11D2-AD51-006097B514DD}";
    // A path is bytes, not necessarily valid text. This one has a control character and a quote,
    // which JSON must escape, the byte FF, which occurs nowhere in UTF-8, and C3 A9, which is a
    // valid UTF-8 pair. The same bytes must come back.
    event.paths = {std::string("\\\\?\\usb#\x01\"\xff\xc3\xa9#x", 13)};
    qvrec::Event read;
    read.kind = qvrec::Kind::Read;
    // Device 0 is the path of the listing above, so the listing has to be written before this
    // read, or the loader would refuse the number.
    read.device = 0;
    read.pipe = INT32_MIN;
    // The length, the count and the number of data bytes must agree, as the loader refuses a count
    // above the length or one that differs from the data.
    read.length = 3;
    read.count = 3;
    read.data = {0, 0x7f, 0xff};
    // Set together with the time below, since a read-back request counts as pending when its line
    // has "ms".
    read.pending = true;
    read.ms = 1.25;
    // The loader checks these fields, so they need acceptable values: a version of the form N.N.N,
    // "x86" or "x64", "windows" or "simulator", and a class that is a GUID.
    qvrec::Header header;
    header.quelvix = "1.0.0";
    header.arch = "x64";
    header.system = "simulator";
    header.cls = event.cls;
    const std::string text =
        qvrec::FormatHeader(header) + "\n" + qvrec::FormatEvent(event) + "\n" + qvrec::FormatEvent(read) + "\n";
    qvrec::Recording recording;
    std::string error;
    ASSERT_TRUE(qvrec::ParseRecording(text.data(), text.size(), "x", &recording, &error)) << error;
    ASSERT_EQ(recording.events.size(), 2u);
    EXPECT_EQ(recording.events[0].paths, event.paths);
    EXPECT_EQ(recording.events[1].pipe, INT32_MIN);
    EXPECT_EQ(recording.events[1].data, read.data);
    EXPECT_DOUBLE_EQ(recording.events[1].ms, 1.25);
}

}  // namespace

// A file whose last line has no newline, read up to the cut: a line cut
// short is left out, and the cut is named; a last line that is whole is
// read as any line is.
TEST(BadRecording, UpToTheCutLeavesOutOnlyALineCutShort) {
    // Kept without a newline, so that each case decides whether the line is ended, cut somewhere
    // inside or left whole at the end of the file.
    const std::string open = "{\"t\":1,\"event\":\"open\",\"dev\":0,\"error\":0}";
    const std::string head = kHeader + kList;
    const struct {
        const char* what;
        std::string text;
        bool loads;
        size_t events;
        // The cut is named even where no line is dropped: a whole event without its newline has
        // cutLine 3 and leftOut false.
        int cutLine;
        bool leftOut;
        std::string error;  // after "cut.qvrec:", when it does not load
    } cases[] = {
        {"a file that ends with a newline", head + Line(open), true, 2, 0, false, ""},
        {"an event cut short", head + open.substr(0, 20), true, 1, 3, true, ""},
        {"an event cut before its closing brace", head + open.substr(0, open.size() - 1), true, 1, 3, true, ""},
        {"a whole event without its newline", head + open, true, 2, 3, false, ""},
        {"a whole event that is wrong", head + "{\"t\":1,\"event\":\"open\",\"dev\":5,\"error\":0}", false, 0, 3, false,
         "3: the event names device 5, but the listings before it name only devices 0 to 0"},
        {"a header cut short", kHeader.substr(0, 30), false, 0, 1, true, "2: the file is empty: no recording header"},
    };
    for (const auto& c : cases) {
        // Each case runs through both entry points with the same expectations, as loading from a
        // file and parsing from memory must agree on where the cut is.
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (fromFile ? ", from a file" : ", from text"));
            qvrec::LoadOptions options;
            options.upToCut = true;
            qvrec::Recording recording;
            qvrec::Cut cut;
            std::string error;
            bool loaded = false;
            if (fromFile) {
                // The file has the same name as the one passed to ParseRecording, so a single
                // expected message fits both ways. Binary mode keeps the byte offsets equal to
                // those in the text.
                FILE* file = fopen("cut.qvrec", "wb");
                ASSERT_NE(file, nullptr);
                fwrite(c.text.data(), 1, c.text.size(), file);
                fclose(file);
                loaded = qvrec::LoadRecording("cut.qvrec", &recording, &error, options, &cut);
                remove("cut.qvrec");
            } else {
                loaded = qvrec::ParseRecording(c.text.data(), c.text.size(), "cut.qvrec", &recording, &error, options, &cut);
            }
            EXPECT_EQ(loaded, c.loads) << error;
            // The cut is checked whether or not the load succeeded, so the loader has to fill it
            // in on failure too, as for a header cut short.
            EXPECT_EQ(cut.line, c.cutLine);
            EXPECT_EQ(cut.leftOut, c.leftOut);
            // The cut's byte is the offset at which the unfinished line starts, one past the last
            // newline. In a text with no newline, rfind() gives npos, and adding 1 wraps round to
            // 0, the start of the file.
            if (c.cutLine != 0) EXPECT_EQ(cut.byte, c.text.rfind('\n') + 1 == 0 ? 0 : c.text.rfind('\n') + 1);
            // The event count is checked only after a successful load, and the message only after
            // a failed one; the table's 0 and empty string stand in for the half that does not
            // apply.
            if (loaded) EXPECT_EQ(recording.events.size(), c.events);
            if (!loaded) EXPECT_EQ(error, "cut.qvrec:" + c.error);
        }
    }
}

// Without the option a cut file is refused whole, and the cut is still named.
TEST(BadRecording, ACutFileIsRefusedWithWhereItWasCut) {
    const std::string text = kHeader + kList + "{\"t\":1,\"ev";
    qvrec::Recording recording;
    qvrec::Cut cut;
    std::string error;
    // Default options leave upToCut off, so the unfinished third line fails the whole load,
    // although the header and the listing before it are good.
    EXPECT_FALSE(qvrec::ParseRecording(text.data(), text.size(), "cut.qvrec", &recording, &error, qvrec::LoadOptions(), &cut));
    EXPECT_EQ(error, "cut.qvrec:3: the file ends inside this line, which has no newline: a truncated file");
    EXPECT_EQ(cut.line, 3);
    // Offsets count from 0, so the combined size of the two whole lines is the offset of the third
    // line's first byte.
    EXPECT_EQ(cut.byte, kHeader.size() + kList.size());
    // leftOut tells of a line dropped so that the rest could load. Here the load is refused
    // instead, so it stays false although the line is cut short.
    EXPECT_FALSE(cut.leftOut);
}
