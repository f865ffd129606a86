// DecodeSjis and DecodeSjisToUtf8 over arbitrary bytes, against the decoding
// rules applied one character at a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Decode.h"
#include "SjisTable.h"

namespace {

// Decodes the same bytes with the decoders under test and with a plain reference that takes one
// character per step, and aborts when they differ. The reference's code points serve both checks:
// they are compared directly with DecodeSjis, then encoded as the text DecodeSjisToUtf8 must give.
std::vector<unsigned int> DecodeByRules(const unsigned char* bytes, size_t n) {
    struct Reference {
        const char* text;
        unsigned int point;
    };
    // Output is not scanned again: "&amp;lt;" gives the text "&lt;", because p moves past "&amp;"
    // and "lt;" follows as plain characters.
    const Reference references[] = {{"&nbsp;", ' '}, {"&gt;", '>'}, {"&lt;", '<'}, {"&amp;", '&'}};
    std::vector<unsigned int> out;
    size_t p = 0;
    while (p < n) {
        unsigned char b = bytes[p];
        bool matched = false;
        for (const Reference& r : references) {
            size_t size = std::strlen(r.text);
            if (n - p >= size && std::memcmp(bytes + p, r.text, size) == 0) {
                out.push_back(r.point);
                p += size;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (b < 0x80) {
            out.push_back(b);
        } else if (b >= 0xA1 && b <= 0xDF) {
            // Half-width katakana, one byte each: 0xA1 becomes U+FF61 and 0xDF becomes U+FF9F.
            out.push_back(b + 0xFEC0u);
        } else if (!IsSjisLeadByte(b) || p + 1 == n) {
            out.push_back('?');
        } else {
            // The second byte is used up even when the pair is invalid, so a bad pair gives one
            // '?', not two characters.
            unsigned char t = bytes[++p];
            unsigned int entry = IsSjisTrailByte(t) ? SjisTableEntry(b, t) : 0;
            out.push_back(entry != 0 ? entry : '?');
        }
        p++;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    System::String decoded = DecodeSjis(data, 0, static_cast<int>(size));
    std::vector<unsigned int> expected = DecodeByRules(data, size);
    if (static_cast<size_t>(decoded.length) != expected.size() ||
        (decoded.length > 0 &&
         std::memcmp(decoded.data, expected.data(), expected.size() * sizeof(unsigned int)) != 0)) {
        std::abort();
    }
    std::string expectedUtf8;
    for (unsigned int point : expected) {
        uint32_t word = Utf8Word(point);
        // The top byte of the word is the number of UTF-8 bytes, which follow from the lowest byte
        // up: U+FF61 is 0x03A1BDEF, written as EF BD A1.
        for (uint32_t k = 0; k < word >> 24; k++) expectedUtf8.push_back(static_cast<char>(word >> (8 * k)));
    }
    // The decoder writes through a bare pointer, so the buffer gets its full room first and is cut
    // to the returned length afterwards.
    std::string utf8(SjisUtf8Room(static_cast<int>(size)), '\0');
    utf8.resize(DecodeSjisToUtf8(data, static_cast<int>(size), utf8.data()));
    if (utf8 != expectedUtf8) std::abort();
    return 0;
}
