// CP932 text conversion for people's thread files: line ends kept as they
// are, no character references but the heart's.
#pragma once

#include <string>
#include <vector>

struct Cp932Error {
    int line;    // from 1
    int column;  // in characters, from 1
    std::string message;
};

// The board's reference the viewer draws as a heart; CP932 has no heart.
const unsigned int BLACK_HEART = 0x2665;
const char HEARTS_REFERENCE[] = "&hearts;";

// UTF-8 thread text (an optional leading byte-order mark is dropped) as
// CP932. The characters that input methods type but CP932 writes with other
// code points (WAVE DASH for "〜", MINUS SIGN, ...) take the codes Windows
// gives them, and a heart "♥" becomes HEARTS_REFERENCE. Returns every
// malformed sequence and every character without a code, in order; `cp932`
// is the whole text only when there is none.
std::vector<Cp932Error> Utf8ToCp932(const std::string& utf8, std::string* cp932);

// The CP932 code of a code point as Utf8ToCp932 writes it (one byte below
// 0x100, else lead << 8 | trail), or 0 when CP932 has none.
unsigned int Cp932Code(unsigned int point);

// CP932 bytes as UTF-8; every byte sequence without a character becomes "?".
std::string Cp932ToUtf8(const std::string& cp932);

// Code points (below U+110000, none a surrogate) as UTF-8 into `out`, which
// has room for four bytes per code point; returns the bytes written.
size_t EncodeUtf8(const unsigned int* points, size_t count, char* out);
void AppendUtf8(const unsigned int* points, size_t count, std::string* out);

// Whether `text` is UTF-8 throughout (an empty or ASCII text is).
bool IsUtf8(const std::string& text);
