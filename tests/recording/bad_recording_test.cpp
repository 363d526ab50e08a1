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
const std::string kList =
    "{\"t\":0,\"event\":\"list\",\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\",\"paths\":[\"\\\\\\\\?\\\\a\"]}\n";

struct BadCase {
    const char* what;
    std::string text;
    std::string error;  // what the loader says, after "bad.qvrec:"
};

std::string Line(const std::string& body) { return body + "\n"; }

TEST(BadRecording, EachIsRefusedWithItsLineAndWhatIsWrong) {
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
        {"a line that is no object", kHeader + Line("[1,2]"), "2: not a JSON object: '{' expected at column 2"},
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
         "2: not a JSON object: a lone low surrogate at column 23"},
    };
    for (const BadCase& c : cases) {
        qvrec::Recording kept;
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
    const std::string line = "{\"t\":0,\"event\":\"" + std::string(qvrec::MAX_LINE_BYTES, 'x') + "\"}";
    const std::string text = kHeader + line + "\n";
    qvrec::Recording recording;
    std::string error;
    EXPECT_FALSE(qvrec::ParseRecording(text.data(), text.size(), "long.qvrec", &recording, &error));
    EXPECT_EQ(error, "long.qvrec:2: a line of " + std::to_string(line.size()) + " bytes, more than " +
                         std::to_string(qvrec::MAX_LINE_BYTES));

    const std::string path = ::testing::TempDir() + "long.qvrec";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(text.data(), 1, text.size() - 1, file);  // and no newline: the bound comes first
    fclose(file);
    EXPECT_FALSE(qvrec::LoadRecording(path, &recording, &error));
    EXPECT_EQ(error, path + ":2: a line of more than " + std::to_string(qvrec::MAX_LINE_BYTES) + " bytes");
    remove(path.c_str());
    EXPECT_FALSE(qvrec::LoadRecording(path, &recording, &error));
    EXPECT_EQ(error, path + ": No such file or directory");
}

TEST(BadRecording, AGoodFileReadsWholeAndItsLinesAreNumbered) {
    const std::string text = kHeader + kList + "\n" +
                             Line("{\"t\":1.5,\"event\":\"read\",\"dev\":0,\"pipe\":-3,\"length\":4,\"count\":2,"
                                  "\"data\":\"A0b1\",\"end\":\"completed\",\"ms\":2}") +
                             Line("{\"t\":2,\"event\":\"vendor\",\"dev\":0,\"dir\":\"in\",\"request\":1138,\"param\":0,"
                                  "\"length\":1,\"count\":0,\"end\":\"timeout\",\"error\":995,\"ms\":1000}\r");
    qvrec::Recording recording;
    std::string error;
    ASSERT_TRUE(qvrec::ParseRecording(text.data(), text.size(), "good.qvrec", &recording, &error)) << error;
    ASSERT_EQ(recording.events.size(), 3u);
    EXPECT_EQ(recording.devices, std::vector<std::string>{"\\\\?\\a"});
    EXPECT_EQ(recording.events[1].line, 4);
    EXPECT_EQ(recording.events[1].pipe, -3);
    EXPECT_EQ(recording.events[1].data, (std::vector<uint8_t>{0xA0, 0xB1}));
    EXPECT_TRUE(recording.events[1].pending);
    EXPECT_EQ(recording.events[2].line, 5);
    EXPECT_EQ(recording.events[2].request, 0x472u);
    EXPECT_EQ(recording.events[2].end, qvrec::End::TimedOut);
}

// Requests under way at the stop, the driver's own count, lines in the
// order the requests ended (so `t` may fall), and devices past any count.
TEST(BadRecording, UnfinishedRequestsDriverCountsAndLinesInTheOrderTheyEnded) {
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
    ASSERT_EQ(recording.events.size(), 6u);
    EXPECT_EQ(recording.events[1].driverCount, 3u);
    EXPECT_EQ(recording.events[1].count, 2u);
    for (size_t k = 2; k < 6; ++k) EXPECT_EQ(recording.events[k].end, qvrec::End::Unfinished) << k;
    EXPECT_FALSE(recording.events[2].pending);
    EXPECT_TRUE(recording.events[3].pending);
    EXPECT_DOUBLE_EQ(recording.events[3].ms, 7.5);
    EXPECT_DOUBLE_EQ(recording.events[5].t, 1);

    // Written again, each line is the same.
    std::string written = qvrec::FormatHeader(recording.header) + "\n";
    for (const qvrec::Event& event : recording.events) written += qvrec::FormatEvent(event) + "\n";
    qvrec::Recording again;
    ASSERT_TRUE(qvrec::ParseRecording(written.data(), written.size(), "again", &again, &error)) << error;
    ASSERT_EQ(again.events.size(), 6u);
    EXPECT_EQ(again.events[1].driverCount, 3u);
    EXPECT_EQ(written.find("driver_count"), written.rfind("driver_count"));
    for (size_t k = 2; k < 6; ++k) EXPECT_EQ(again.events[k].end, qvrec::End::Unfinished) << k;
}

TEST(BadRecording, DevicesAreNotCountedOnlyNamedBeforeTheyAreUsed) {
    std::string text = kHeader;
    const int devices = 6000;
    for (int first = 0; first < devices; first += 1000) {
        text += "{\"t\":0,\"event\":\"list\",\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\",\"paths\":[";
        for (int k = first; k < first + 1000; ++k) text += (k == first ? "\"p" : ",\"p") + std::to_string(k) + "\"";
        text += "]}\n";
    }
    text += Line("{\"t\":0,\"event\":\"open\",\"dev\":5999,\"error\":0}");
    qvrec::Recording recording;
    std::string error;
    ASSERT_TRUE(qvrec::ParseRecording(text.data(), text.size(), "many", &recording, &error)) << error;
    ASSERT_EQ(recording.devices.size(), (size_t)devices);
    EXPECT_EQ(recording.devices[5999], "p5999");
    EXPECT_EQ(recording.events.back().device, 5999);
    text += Line("{\"t\":0,\"event\":\"open\",\"dev\":6000,\"error\":0}");
    EXPECT_FALSE(qvrec::ParseRecording(text.data(), text.size(), "many", &recording, &error));
    EXPECT_EQ(error, "many:9: the event names device 6000, but the listings before it name only devices 0 to 5999");
}

TEST(BadRecording, WhatTheWriterWritesTheLoaderReadsBack) {
    qvrec::Event event;
    event.kind = qvrec::Kind::List;
    event.cls = "{77F49320-16EF-11D2-AD51-006097B514DD}";
    event.paths = {std::string("\\\\?\\usb#\x01\"\xff\xc3\xa9#x", 13)};
    qvrec::Event read;
    read.kind = qvrec::Kind::Read;
    read.device = 0;
    read.pipe = INT32_MIN;
    read.length = 3;
    read.count = 3;
    read.data = {0, 0x7f, 0xff};
    read.pending = true;
    read.ms = 1.25;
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
