// The class library's string: Unicode code points laid out as an
// Array<unsigned int>. 8-bit text is read as UTF-8; a malformed sequence
// becomes U+FFFD, one per offending byte.
#pragma once

#include "Array.h"

namespace System {

class String : public Array<unsigned int> {
public:
    String() = default;
    // `length` -1 takes the text up to its NUL.
    String(const char* utf8, int length = -1);
    String(const Array<unsigned int>& codePoints);
    String(const String& other) = default;
    String& operator=(const String& other) = default;
    ~String() override = default;

    String& operator+=(const String& other);
    String operator+(const String& other) const;
    bool operator==(const String& other) const;
    bool operator!=(const String& other) const { return !(*this == other); }
    bool EndsWith(const String& suffix) const;
    bool StartsWith(const String& prefix) const;
    // `count` code points from `start`, clipped to the string.
    String Substring(int start, int count) const;
    String Substring(int start) const;

    // UTF-8 encoding of the code points.
    int ToUtf8(char* buffer, int size) const;

private:
    static String FromCodePoints(const unsigned int* points, int count);
};

}  // namespace System
