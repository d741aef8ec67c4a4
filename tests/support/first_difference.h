// Byte-for-byte comparison for round trips that says where two buffers part:
//
//   EXPECT_SAME_BYTES(decoded, input);
//   -> decoded and input differ at byte 70000: 0x61 vs 0x62, sizes 100000 and 100000
//
// in place of a comparison that prints both buffers' leading bytes or only
// "false".
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Any run of bytes: a string, a vector of bytes or of chars, a C string.
struct ByteView {
    const uint8_t* data;
    size_t size;
    ByteView(const std::string& s) : data(reinterpret_cast<const uint8_t*>(s.data())), size(s.size()) {}
    ByteView(const std::vector<uint8_t>& v) : data(v.data()), size(v.size()) {}
    ByteView(const std::vector<char>& v) : data(reinterpret_cast<const uint8_t*>(v.data())), size(v.size()) {}
    ByteView(const char* s) : data(reinterpret_cast<const uint8_t*>(s)), size(strlen(s)) {}
    ByteView(const uint8_t* d, size_t n) : data(d), size(n) {}
};

// "" when both hold the same bytes; else "byte N: 0xAA vs 0xBB, sizes X and
// Y", "end" standing for the byte past the shorter one.
inline std::string FirstDifference(ByteView got, ByteView want) {
    size_t common = got.size < want.size ? got.size : want.size;
    size_t i = 0;
    while (i < common && got.data[i] == want.data[i]) ++i;
    if (i == got.size && i == want.size) return "";
    auto byte = [](ByteView v, size_t at) {
        if (at >= v.size) return std::string("end");
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02X", unsigned(v.data[at]));
        return std::string(hex);
    };
    return "byte " + std::to_string(i) + ": " + byte(got, i) + " vs " + byte(want, i) + ", sizes " +
           std::to_string(got.size) + " and " + std::to_string(want.size);
}

inline testing::AssertionResult SameBytes(const char* gotText, const char* wantText, ByteView got, ByteView want) {
    std::string difference = FirstDifference(got, want);
    if (difference.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << gotText << " and " << wantText << " differ at " << difference;
}

#define EXPECT_SAME_BYTES(got, want) EXPECT_PRED_FORMAT2(SameBytes, got, want)
#define ASSERT_SAME_BYTES(got, want) ASSERT_PRED_FORMAT2(SameBytes, got, want)
