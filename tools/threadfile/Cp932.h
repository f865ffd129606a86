// Plain CP932 text conversion for people's thread files: no character
// references, line ends kept as they are.
#pragma once

#include <string>
#include <vector>

struct Cp932Error {
    int line;    // from 1
    int column;  // in characters, from 1
    std::string message;
};

// UTF-8 text (an optional leading byte-order mark is dropped) as CP932. The
// characters that input methods type but CP932 writes with other code
// points (WAVE DASH for "〜", MINUS SIGN, ...) take the codes Windows gives
// them. Returns every malformed sequence and every character without a
// code, in order; `cp932` is the whole text only when there is none.
std::vector<Cp932Error> Utf8ToCp932(const std::string& utf8, std::string* cp932);

// CP932 bytes as UTF-8; every byte sequence without a character becomes "?".
std::string Cp932ToUtf8(const std::string& cp932);

// Code points (below U+110000, none a surrogate) as UTF-8 into `out`, which
// has room for four bytes per code point; returns the bytes written.
size_t EncodeUtf8(const unsigned int* points, size_t count, char* out);
void AppendUtf8(const unsigned int* points, size_t count, std::string* out);

// Whether `text` is UTF-8 throughout (an empty or ASCII text is).
bool IsUtf8(const std::string& text);
