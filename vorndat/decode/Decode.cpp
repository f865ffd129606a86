#include "Decode.h"

#include "SjisTable.h"

namespace {

const unsigned int QUESTION_MARK = 0x3F;

struct Reference {
    const char* text;
    int size;
    unsigned int codePoint;
};

// Tested in this order; "&hearts;" is the parser's, not ours.
const Reference REFERENCES[] = {
    {"&nbsp;", 6, 0x20},
    {"&gt;", 4, 0x3E},
    {"&lt;", 4, 0x3C},
    {"&amp;", 5, 0x26},
};

// One decoding step at bytes[p] of a range of n bytes: stores the code point
// and returns the number of bytes it took. Both passes step through here, so
// they agree on the count.
inline int DecodeStep(const unsigned char* bytes, int p, int n, unsigned int* out) {
    unsigned char b = bytes[p];
    if (b < 0x80) {
        if (b == '&') {
            for (const Reference& reference : REFERENCES) {
                if (StartsWith(bytes, p, n - p, reference.text)) {
                    *out = reference.codePoint;
                    return reference.size;
                }
            }
        }
        *out = b;
        return 1;
    }
    if (b >= 0xA1 && b <= 0xDF) {
        *out = b + 0xFEC0u;
        return 1;
    }
    if (!IsSjisLeadByte(b)) {
        *out = QUESTION_MARK;
        return 1;
    }
    if (p + 1 >= n) {
        *out = QUESTION_MARK;
        return 1;
    }
    unsigned char t = bytes[p + 1];
    unsigned int entry = IsSjisTrailByte(t) ? SjisTableEntry(b, t) : 0;
    *out = entry != 0 ? entry : QUESTION_MARK;
    return 2;
}

}  // namespace

bool StartsWith(const unsigned char* bytes, int index, int length, const char* pattern) {
    int k = 0;
    for (; k < length; k++) {
        if (pattern[k] == '\0') return true;
        if (static_cast<unsigned char>(pattern[k]) != bytes[index + k]) return false;
    }
    return pattern[k] == '\0';
}

System::String DecodeSjis(const unsigned char* bytes, int start, int length) {
    if (length <= 0) return System::String();
    const unsigned char* range = bytes + start;
    unsigned int ignored;
    int count = 0;
    for (int p = 0; p < length; count++) p += DecodeStep(range, p, length, &ignored);

    Array<unsigned int> codePoints(count);
    int filled = 0;
    for (int p = 0; p < length; filled++) p += DecodeStep(range, p, length, &codePoints.data[filled]);
    return System::String(codePoints);
}
