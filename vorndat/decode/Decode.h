// Shift_JIS (CP932) text with the four character references the boards use,
// decoded from byte ranges. Nothing here fails on bad input: a byte sequence
// without a character becomes "?".
#pragma once

#include <cstddef>
#include <cstdint>

#include "String.h"

// True when `pattern` equals the bytes from bytes[index], looking at no more
// than `length` bytes: a pattern longer than what is left never matches.
bool StartsWith(const unsigned char* bytes, int index, int length, const char* pattern);

// The `length` bytes from bytes[start] as code points; empty for length <= 0.
System::String DecodeSjis(const unsigned char* bytes, int start, int length);

// The UTF-8 of a code point below U+10000 as a little-endian word of up to
// three bytes, their count in the top byte.
constexpr uint32_t Utf8Word(uint32_t c) {
    if (c < 0x80) return c | 1u << 24;
    if (c < 0x800) return (0xC0 | c >> 6) | (0x80 | (c & 0x3F)) << 8 | 2u << 24;
    return (0xE0 | c >> 12) | (0x80 | ((c >> 6) & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16 | 3u << 24;
}

// Room that DecodeSjisToUtf8 needs for `length` bytes: three bytes per byte
// at most, and one it may store past the end.
constexpr size_t SjisUtf8Room(int length) { return length <= 0 ? 0 : static_cast<size_t>(length) * 3 + 1; }

// The code points DecodeSjis gives for the `length` bytes from bytes[0], as
// UTF-8 into `out`, which has SjisUtf8Room(length) bytes; returns the bytes
// written.
size_t DecodeSjisToUtf8(const unsigned char* bytes, int length, char* out);
