// Shift_JIS (CP932) text with the four character references the boards use,
// decoded from byte ranges. Nothing here fails on bad input: a byte sequence
// without a character becomes "?".
#pragma once

#include "String.h"

// True when `pattern` equals the bytes from bytes[index], looking at no more
// than `length` bytes: a pattern longer than what is left never matches.
bool StartsWith(const unsigned char* bytes, int index, int length, const char* pattern);

// The `length` bytes from bytes[start] as code points; empty for length <= 0.
System::String DecodeSjis(const unsigned char* bytes, int start, int length);
