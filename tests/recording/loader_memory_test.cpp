// What the loader holds in memory is bounded by the text it reads: every
// allocation of this program is counted (operator new is replaced here, so
// these tests have a program of their own), and the most held at once
// while a file is read is compared with the file's size.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <new>
#include <string>

#include "recording/format.h"

namespace {

size_t held = 0;
size_t most = 0;

// Each block starts with its size, so that delete knows what it gives back.
constexpr size_t HEAD = alignof(std::max_align_t);

void* Allocate(size_t size) {
    char* block = (char*)malloc(size + HEAD);
    if (block == nullptr) throw std::bad_alloc();
    *(size_t*)block = size;
    held += size;
    if (held > most) most = held;
    return block + HEAD;
}

void Release(void* pointer) {
    if (pointer == nullptr) return;
    char* block = (char*)pointer - HEAD;
    held -= *(size_t*)block;
    free(block);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Release(pointer); }

namespace {

const std::string kHeader =
    "{\"quelvix_recording\":1,\"quelvix\":\"1.0.0\",\"arch\":\"x86\",\"system\":\"windows\","
    "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}\n";
const std::string kListing = "{\"t\":0,\"event\":\"list\",\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\",\"paths\":[";

const std::string kOpen = "{\"t\":0,\"event\":\"open\",\"dev\":0,\"error\":0}\n";

// The text repeated until it has about `bytes` of them.
std::string Repeated(const std::string& text, size_t bytes) {
    std::string out;
    out.reserve(bytes + text.size());
    while (out.size() < bytes) out += text;
    return out;
}

// A listing of `count` distinct paths of a few bytes each, from `first` on.
std::string ShortPaths(size_t first, size_t count) {
    std::string line = kListing;
    for (size_t k = first; k < first + count; ++k) line += (k == first ? "\"" : ",\"") + std::to_string(k) + "\"";
    return line + "]}\n";
}

// One line of distinct fields, about `bytes` long.
std::string ManyFields(size_t bytes) {
    std::string line = "{\"k0\":0";
    for (size_t k = 1; line.size() < bytes; ++k) line += ",\"k" + std::to_string(k) + "\":0";
    return line + "}\n";
}

// The most bytes held at once while the text is parsed, and while it is
// read from a file; the recording read is released before each is measured
// to its end, so both count what the loading held, recording included.
struct Peak {
    size_t parsed, loaded;
    bool ok;
};

Peak Measure(const std::string& text) {
    Peak peak{};
    std::string error;
    {
        qvrec::Recording recording;
        most = held;
        const size_t before = held;
        peak.ok = qvrec::ParseRecording(text.data(), text.size(), "memory", &recording, &error);
        peak.parsed = most - before;
    }
    const std::string path = ::testing::TempDir() + "memory.qvrec";
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return peak;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    {
        qvrec::Recording recording;
        most = held;
        const size_t before = held;
        EXPECT_EQ(qvrec::LoadRecording(path, &recording, &error), peak.ok) << error;
        peak.loaded = most - before;
    }
    remove(path.c_str());
    return peak;
}

TEST(LoaderMemory, WhatTheLoaderHoldsIsBoundedByTheText) {
    // New paths, and shortest events, each to one past a power of two:
    // where the vectors that hold them have just grown.
    std::string distinct = kHeader;
    for (size_t first = 0; first < (1u << 17); first += 1024) distinct += ShortPaths(first, 1024);
    distinct += ShortPaths(1u << 17, 1);
    // Every path of two printable bytes that needs no escape: the most
    // devices that a byte of text can name.
    std::string pairs = kHeader;
    size_t inListing = 0;
    for (char a = ' '; a <= '~'; ++a) {
        for (char b = ' '; b <= '~'; ++b) {
            if (a == '"' || a == '\\' || b == '"' || b == '\\') continue;
            if (inListing == 0) pairs += kListing;
            pairs += (inListing == 0 ? "\"" : ",\"") + std::string{a, b} + "\"";
            if (++inListing == qvrec::MAX_PATHS) pairs += "]}\n", inListing = 0;
        }
    }
    if (inListing != 0) pairs += "]}\n";
    std::string opens = kHeader + ShortPaths(0, 1);
    for (size_t k = 0; k <= (1u << 17); ++k) opens += kOpen;
    const struct {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"a listing of empty paths, refused", kHeader + kListing + Repeated("\"\",", 8u << 20) + "\"\"]}\n", false},
        {"a line of many fields, refused", kHeader + ManyFields(8u << 20), false},
        {"the shortest events", opens, true},
        {"listings of the most one-byte paths",
         kHeader + Repeated(kListing + Repeated("\"a\",", 4092) + "\"a\"]}\n", 8u << 20), true},
        {"listings of new short paths", distinct, true},
        {"listings of new two-byte paths", pairs, true},
        {"blank lines", kHeader + std::string(8u << 20, '\n'), true},
        {"one write of 4 MiB",
         kHeader + ShortPaths(0, 1) + "{\"t\":0,\"event\":\"write\",\"dev\":0,\"pipe\":1,\"length\":4194304,\"count\":0,\"data\":\"" +
             std::string(8u << 20, 'f') + "\",\"end\":\"failed\",\"error\":31}\n",
         true},
    };
    for (const auto& c : cases) {
        const Peak peak = Measure(c.text);
        EXPECT_EQ(peak.ok, c.loads) << c.what;
        // What loads holds up to the documented bound; what is refused
        // holds no more than its text as it is read (a line grows to be
        // held whole): nothing of it is kept.
        const size_t perByte = c.loads ? qvrec::MAX_HELD_PER_TEXT_BYTE : 4;
        const size_t bound = perByte * c.text.size() + (128u << 10);
        EXPECT_LE(peak.parsed, bound) << c.what << ": " << peak.parsed << " bytes for " << c.text.size();
        EXPECT_LE(peak.loaded, bound) << c.what << ": " << peak.loaded << " bytes for " << c.text.size();
        printf("%-40s %10zu bytes of text: %6.2f and %6.2f bytes held a byte\n", c.what, c.text.size(),
               (double)peak.parsed / (double)c.text.size(), (double)peak.loaded / (double)c.text.size());
    }
}

}  // namespace
