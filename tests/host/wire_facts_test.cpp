// The wire's facts (io/wire_facts.h), which the library, the simulator's
// driver side, the recorder and the replay all read requests by: pipe
// names both ways, the class as text both ways, and the vendor block.
#include <gtest/gtest.h>

#include <string>

#include "io/wire_facts.h"
#include "sim/sim.h"

namespace {

// Runs the pipe name, class text and vendor block conversions on fixed values and compares the
// results with literals. The first and third tests format a value, then parse text back to the
// same value, so the two directions must agree. The others cover refused names, the default class
// and the block's size. No test relies on what another left behind.
struct PipeCase {
    int32_t pipe;
    const char* name;
};

TEST(WireFacts, APipeNumberAndItsNameGoBothWays) {
    // Below 10 a "0" goes before the number, sign included, so 9 gives PIPE09 and -1 gives
    // PIPE0-1; from 10 on there is no padding.
    const PipeCase cases[] = {{1, "PIPE01"},        {0, "PIPE00"},          {9, "PIPE09"},
                              {10, "PIPE10"},       {123, "PIPE123"},       {-1, "PIPE0-1"},
                              {INT32_MAX, "PIPE2147483647"}, {INT32_MIN, "PIPE0-2147483648"}};
    for (const PipeCase& c : cases) {
        const quelvix::PipeName name = quelvix::FormatPipeName(c.pipe);
        EXPECT_EQ(std::string(name.text, name.length), c.name);
        // 7 is no case's pipe, so a parse that succeeds without storing its number fails the
        // comparison.
        int32_t pipe = 7;
        EXPECT_TRUE(quelvix::ParsePipeName(c.name, strlen(c.name), &pipe)) << c.name;
        EXPECT_EQ(pipe, c.pipe) << c.name;
    }
}

TEST(WireFacts, OnlyTheNamesThePipesAreOpenedByNameAPipe) {
    // Each number has one spelling: PIPE1 lacks the zero, PIPE010 has one too many. 2147483648 and
    // -2147483649 lie just outside int32_t.
    for (const char* name : {"", "0", "PIPE", "PIPE1", "PIPE010", "PIPE0", "PIPE-1", "PIPE0-0", "PIPE01x", "pipe01",
                             "PIPE2147483648", "PIPE0-2147483649", "PIPE99999999999"}) {
        int32_t pipe = 7;
        EXPECT_FALSE(quelvix::ParsePipeName(name, strlen(name), &pipe)) << name;
        // A refused name must leave the caller's number as it was.
        EXPECT_EQ(pipe, 7) << name;
    }
}

TEST(WireFacts, TheClassAndItsTextGoBothWays) {
    const GUID cls = {0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
    const std::string text = quelvix::FormatGuidText(cls).text;
    EXPECT_EQ(text, "{01234567-89AB-CDEF-1032-547698BADCFE}");
    GUID back{};
    ASSERT_TRUE(quelvix::ParseGuidText(text.data(), text.size(), &back));
    // A GUID's fields fill its 16 bytes (4 + 2 + 2 + 8) without padding, so comparing bytes
    // compares values.
    EXPECT_EQ(memcmp(&back, &cls, sizeof cls), 0);
    const std::string lower = "{01234567-89ab-cdef-1032-547698badcfe}";
    ASSERT_TRUE(quelvix::ParseGuidText(lower.data(), lower.size(), &back));
    EXPECT_EQ(memcmp(&back, &cls, sizeof cls), 0);
    for (const char* bad : {"", "01234567-89AB-CDEF-1032-547698BADCFE", "{01234567-89AB-CDEF-1032-547698BADCF}",
                            "{01234567-89AB-CDEF-1032-547698BADCFG}", "{01234567-89AB-CDEF+1032-547698BADCFE}",
                            "{01234567-89AB-CDEF-1032-547698BADCFE}x"}) {
        EXPECT_FALSE(quelvix::ParseGuidText(bad, strlen(bad), &back)) << bad;
    }
}

TEST(WireFacts, TheDefaultClassIsTheLibrarysOneTextAndClass) {
    EXPECT_STREQ(quelvix::DEFAULT_CLASS_TEXT, "{77F49320-16EF-11D2-AD51-006097B514DD}");
    const GUID cls = qvsim::DefaultClass();
    EXPECT_STREQ(quelvix::FormatGuidText(cls).text, quelvix::DEFAULT_CLASS_TEXT);
}

TEST(WireFacts, AVendorBlockIsExactlySixteenBytes) {
    // In block order: param, length, buffer, request.
    const uint32_t words[4] = {2, 6, 0x1000, 0x474};
    quelvix::VendorRequest block{};
    ASSERT_TRUE(quelvix::ReadVendorBlock(words, sizeof words, &block));
    EXPECT_EQ(block.param, 2u);
    EXPECT_EQ(block.length, 6u);
    EXPECT_EQ(block.buffer, 0x1000u);
    EXPECT_EQ(block.request, 0x474u);
    EXPECT_FALSE(quelvix::ReadVendorBlock(words, sizeof words - 1, &block));
    EXPECT_FALSE(quelvix::ReadVendorBlock(nullptr, sizeof words, &block));
}

}  // namespace
