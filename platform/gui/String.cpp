/*
 * Holds text as an array of Unicode code points, so lengths and indexes count code points and not
 * bytes. UTF-8 is decoded on the way in and encoded again by ToUtf8; whatever is malformed in
 * either direction becomes U+FFFD instead of an error. Joining and cutting build a new array and
 * leave their operands alone, and comparisons work on the raw code points, without case folding or
 * normalization.
 */
#include "String.h"

#include <cstring>

namespace System {

namespace {

const unsigned int REPLACEMENT = 0xFFFD;

// Decodes one sequence at `text`; returns its length in bytes (at least 1).
int DecodeUtf8(const unsigned char* text, int available, unsigned int* out) {
    unsigned char lead = text[0];
    int extra;
    unsigned int value;
    unsigned int minimum;
    if (lead < 0x80) {
        *out = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
        // `minimum` is the smallest value that needs this many bytes.
        extra = 1; value = lead & 0x1F; minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2; value = lead & 0x0F; minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3; value = lead & 0x07; minimum = 0x10000;
    } else {
        *out = REPLACEMENT;
        return 1;
    }
    // The sequence runs past the end of the input. As with the other errors, only the lead byte is
    // used up.
    if (extra >= available) {
        *out = REPLACEMENT;
        return 1;
    }
    for (int i = 1; i <= extra; i++) {
        // Using up one byte lets decoding resume at the very next one: 0xC3 0x41 gives U+FFFD and
        // then "A".
        if ((text[i] & 0xC0) != 0x80) {
            *out = REPLACEMENT;
            return 1;
        }
        // Each continuation byte adds six bits: 0xE2 0x82 0xAC goes 2, 130, 8364, which is U+20AC.
        value = (value << 6) | (text[i] & 0x3F);
    }
    // Rejects overlong forms, such as 0xE0 0x80 0x80 for 0, surrogates, and values past the last
    // code point.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        *out = REPLACEMENT;
        return 1;
    }
    *out = value;
    return extra + 1;
}

}  // namespace

// A negative length means the text ends at its zero byte; null gives an empty string. The first
// pass only counts, so the array gets its exact size, and the second must step through the bytes
// in the same way to fill it.
String::String(const char* utf8, int length) {
    if (utf8 == nullptr) return;
    int bytes = length < 0 ? static_cast<int>(std::strlen(utf8)) : length;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(utf8);
    int points = 0;
    unsigned int ignored;
    for (int i = 0; i < bytes; i += DecodeUtf8(text + i, bytes - i, &ignored)) points++;
    Array<unsigned int> decoded(points);
    int n = 0;
    for (int i = 0; i < bytes; i += DecodeUtf8(text + i, bytes - i, &decoded.data[n++])) {
    }
    Array<unsigned int>::operator=(decoded);
}

String::String(const Array<unsigned int>& codePoints) : Array<unsigned int>(codePoints) {}

String String::FromCodePoints(const unsigned int* points, int count) {
    String result;
    if (count <= 0) return result;
    Array<unsigned int> storage(count);
    std::memcpy(storage.data, points, sizeof(unsigned int) * static_cast<unsigned>(count));
    result.Array<unsigned int>::operator=(storage);
    return result;
}

// The joined string is complete before it is assigned, so appending a string to itself works.
String& String::operator+=(const String& other) {
    *this = *this + other;
    return *this;
}

String String::operator+(const String& other) const {
    int total = length + other.length;
    if (total == 0) return String();
    Array<unsigned int> joined(total);
    if (length > 0) std::memcpy(joined.data, data, sizeof(unsigned int) * static_cast<unsigned>(length));
    if (other.length > 0)
        std::memcpy(joined.data + length, other.data, sizeof(unsigned int) * static_cast<unsigned>(other.length));
    return String(joined);
}

bool String::operator==(const String& other) const {
    if (length != other.length) return false;
    if (length == 0) return true;
    return std::memcmp(data, other.data, sizeof(unsigned int) * static_cast<unsigned>(length)) == 0;
}

bool String::EndsWith(const String& suffix) const {
    if (suffix.length > length) return false;
    if (suffix.length == 0) return true;
    return std::memcmp(data + (length - suffix.length), suffix.data,
                       sizeof(unsigned int) * static_cast<unsigned>(suffix.length)) == 0;
}

bool String::StartsWith(const String& prefix) const {
    if (prefix.length > length) return false;
    if (prefix.length == 0) return true;
    return std::memcmp(data, prefix.data, sizeof(unsigned int) * static_cast<unsigned>(prefix.length)) == 0;
}

// A negative start uses up part of the count: (-2, 5) gives the first three code points. A count
// past the end is cut, and the limit is written as length - start so that no sum can overflow.
String String::Substring(int start, int count) const {
    if (start < 0) {
        count += start;
        start = 0;
    }
    if (start >= length || count <= 0) return String();
    if (count > length - start) count = length - start;
    return FromCodePoints(data + start, count);
}

String String::Substring(int start) const { return Substring(start, length - (start < 0 ? 0 : start)); }

// Returns the bytes the whole text needs, without the terminator, even when the buffer is too
// small. A size of 0 writes nothing and just measures.
int String::ToUtf8(char* buffer, int size) const {
    int n = 0;
    auto put = [&](unsigned int byte) {
        // Keeps one byte free for the terminator while still counting what does not fit.
        if (n + 1 < size) buffer[n] = static_cast<char>(byte);
        n++;
    };
    for (int i = 0; i < length; i++) {
        unsigned int c = data[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT;
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6)); put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12)); put(0x80 | ((c >> 6) & 0x3F)); put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18)); put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F)); put(0x80 | (c & 0x3F));
        }
    }
    // With size 4, "abcdef" leaves "abc" and the terminator, and the result is 6.
    if (size > 0) buffer[n < size ? n : size - 1] = '\0';
    return n;
}

}  // namespace System
