// Plain CP932 text conversion for the thread-file tool: no character
// references, line ends kept as they are.
#pragma once

#include <string>

struct Cp932Error {
    int line;    // from 1
    int column;  // in characters, from 1
    std::string message;
};

// UTF-8 text (an optional leading byte-order mark is dropped) as CP932.
// False, with `error` filled in, at the first malformed sequence or the
// first character that CP932 has no code for.
bool Utf8ToCp932(const std::string& utf8, std::string* cp932, Cp932Error* error);

// CP932 bytes as UTF-8; every byte sequence without a character becomes "?".
std::string Cp932ToUtf8(const std::string& cp932);
