/*
 * Converts thread text between UTF-8 and CP932 through lookup tables that are built on first use
 * and then shared by later calls. The encoding table is the CP932 decoding table turned round,
 * with a few typed characters added; Utf8ToCp932 and Cp932Code both read it, so they agree on
 * every code. ReadUtf8 does the strict parsing for both the conversion and IsUtf8. In the other
 * direction, Cp932ToUtf8 finds one code point at a time and passes it through AppendUtf8 to
 * EncodeUtf8.
 */
#include "Cp932.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Decode.h"
#include "SjisTable.h"

namespace {

// This is also the entry of U+0000, whose real code is 0, so Utf8ToCp932 tests for that point
// before it reports a missing code.
const unsigned int NO_CODE = 0;

struct TypedCharacter {
    unsigned short point;
    unsigned short code;
};

const TypedCharacter TYPED_CHARACTERS[] = {
    {0x301C, 0x8160},  // WAVE DASH, read back as FULLWIDTH TILDE
    {0x2212, 0x817C},  // MINUS SIGN, as FULLWIDTH HYPHEN-MINUS
    {0x2016, 0x8161},  // DOUBLE VERTICAL LINE, as PARALLEL TO
    {0x00A2, 0x8191},  // CENT SIGN, as FULLWIDTH CENT SIGN
    {0x00A3, 0x8192},  // POUND SIGN, as FULLWIDTH POUND SIGN
    {0x00AC, 0x81CA},  // NOT SIGN, as FULLWIDTH NOT SIGN
    {0x2014, 0x815C},  // EM DASH, as HORIZONTAL BAR
};

// Code point -> CP932 code (one byte below 0x100, else lead << 8 | trail).
const std::vector<unsigned short>& EncodingTable() {
    static const std::vector<unsigned short> table = [] {
        std::vector<unsigned short> codes(0x10000, NO_CODE);
        for (unsigned int b = 1; b < 0x80; b++) codes[b] = static_cast<unsigned short>(b);
        // Half-width katakana are single bytes: 0xA1 + 0xFEC0 = 0xFF61, up to 0xDF + 0xFEC0 =
        // 0xFF9F.
        for (unsigned int b = 0xA1; b <= 0xDF; b++) codes[b + 0xFEC0] = static_cast<unsigned short>(b);
        for (unsigned int lead = 0x81; lead <= 0xFC; lead++) {
            if (!IsSjisLeadByte(static_cast<unsigned char>(lead))) continue;
            for (unsigned int trail = 0x40; trail <= 0xFC; trail++) {
                if (!IsSjisTrailByte(static_cast<unsigned char>(trail))) continue;
                unsigned short point = SjisTableEntry(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
                // An entry of 0 marks a pair without a character; skipping it keeps codes[0] at
                // NO_CODE.
                if (point != 0) codes[point] = static_cast<unsigned short>(lead << 8 | trail);
            }
        }
        // The code points other converters give these CP932 codes, as typed.
        for (const TypedCharacter& typed : TYPED_CHARACTERS) codes[typed.point] = typed.code;
        return codes;
    }();
    return table;
}

// One UTF-8 sequence at text[i]; its length, or 0 when it is malformed.
int ReadUtf8(const std::string& text, size_t i, unsigned int* point) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    int extra;
    unsigned int minimum;
    if (lead < 0x80) {
        *point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, minimum = 0x80, *point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, minimum = 0x800, *point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, minimum = 0x10000, *point = lead & 0x07;
    } else {
        return 0;
    }
    // With extra = 2 and only two bytes left, 2 <= 2 rejects the cut sequence before anything past
    // the end is read.
    if (text.size() - i <= static_cast<size_t>(extra)) return 0;
    for (int k = 1; k <= extra; k++) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        *point = *point << 6 | (byte(i + k) & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 gives 0, below 0x800. F4 90 80 80 gives
    // 0x110000, past the last code point, and ED A0 80 gives the surrogate 0xD800.
    if (*point < minimum || *point > 0x10FFFF || (*point >= 0xD800 && *point <= 0xDFFF)) return 0;
    return extra + 1;
}

}  // namespace

unsigned int Cp932Code(unsigned int point) {
    const std::vector<unsigned short>& codes = EncodingTable();
    return point < codes.size() ? codes[point] : NO_CODE;
}

std::vector<Cp932Error> Utf8ToCp932(const std::string& utf8, std::string* cp932) {
    const std::vector<unsigned short>& codes = EncodingTable();
    std::vector<Cp932Error> errors;
    cp932->clear();
    cp932->reserve(utf8.size());
    size_t i = utf8.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int line = 1;
    int column = 1;
    while (i < utf8.size()) {
        unsigned int point = 0;
        int size = ReadUtf8(utf8, i, &point);
        char text[96];
        if (size == 0) {
            std::snprintf(text, sizeof text, "byte 0x%02X is not valid UTF-8", static_cast<unsigned char>(utf8[i]));
            errors.push_back({line, column, text});
            // Only the bad byte is skipped, so reading resumes at the very next one: E3 81
            // followed by "a" reports two errors and then takes the "a".
            size = 1;
        } else {
            unsigned int code = point == 0 ? 0 : point < codes.size() ? codes[point] : NO_CODE;
            if (point == BLACK_HEART) {
                cp932->append(HEARTS_REFERENCE);
            } else if (point != 0 && code == NO_CODE) {
                std::snprintf(text, sizeof text, "\"%s\" (U+%04X) has no CP932 code",
                              utf8.substr(i, static_cast<size_t>(size)).c_str(), point);
                errors.push_back({line, column, text});
            } else {
                // A two-byte code goes out lead byte first: 0x8160 as 0x81, 0x60.
                if (code > 0xFF) cp932->push_back(static_cast<char>(code >> 8));
                cp932->push_back(static_cast<char>(code & 0xFF));
            }
        }
        i += static_cast<size_t>(size);
        if (point == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
    }
    return errors;
}

bool IsUtf8(const std::string& text) {
    unsigned int point;
    for (size_t i = 0; i < text.size();) {
        int size = ReadUtf8(text, i, &point);
        if (size == 0) return false;
        i += static_cast<size_t>(size);
    }
    return true;
}

// The UTF-8 of every code point below U+10000: one lookup per character.
const std::vector<uint32_t>& Utf8Words() {
    static const std::vector<uint32_t> words = [] {
        std::vector<uint32_t> table(0x10000);
        for (uint32_t c = 0; c < 0x10000; c++) table[c] = Utf8Word(c);
        return table;
    }();
    return words;
}

size_t EncodeUtf8(const unsigned int* points, size_t count, char* out) {
    const uint32_t* words = Utf8Words().data();
    char* p = out;
    for (size_t i = 0; i < count; i++) {
        uint32_t c = points[i];
        if (c >= 0x10000) [[unlikely]] {
            // The table stops below U+10000, so four-byte characters are put together here:
            // U+1F600 gives F0 9F 98 80.
            const char bytes[4] = {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                                   static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
            std::memcpy(p, bytes, 4);
            p += 4;
            continue;
        }
        // All four bytes are stored, the room of four per code point holds
        // them, and the next character overwrites what is not its own.
        uint32_t word = words[c];
        std::memcpy(p, &word, 4);
        // The top byte of the word holds the length. The copy above needs a little-endian machine,
        // where that byte lands last, behind the character's own bytes.
        p += word >> 24;
    }
    return static_cast<size_t>(p - out);
}

void AppendUtf8(const unsigned int* points, size_t count, std::string* out) {
    size_t start = out->size();
    // The string grows to the worst case so that EncodeUtf8 can write in place, and is then cut
    // back to what was written.
    out->resize(start + count * 4);
    out->resize(start + EncodeUtf8(points, count, out->data() + start));
}

std::string Cp932ToUtf8(const std::string& cp932) {
    std::string out;
    // A two-byte character often becomes three bytes in UTF-8. Half-width katakana go from one
    // byte to three, so the string may still grow past this.
    out.reserve(cp932.size() * 3 / 2);
    size_t n = cp932.size();
    for (size_t i = 0; i < n; i++) {
        unsigned char b = static_cast<unsigned char>(cp932[i]);
        unsigned int point = '?';
        if (b < 0x80) {
            point = b;
        } else if (b >= 0xA1 && b <= 0xDF) {
            point = b + 0xFEC0u;
        } else if (IsSjisLeadByte(b) && i + 1 < n) {
            // The second byte is consumed even when it is no trail byte, so such a pair gives a
            // single "?". A lead byte at the very end of the text also gives "?".
            unsigned char t = static_cast<unsigned char>(cp932[++i]);
            unsigned int entry = IsSjisTrailByte(t) ? SjisTableEntry(b, t) : 0;
            if (entry != 0) point = entry;
        }
        AppendUtf8(&point, 1, &out);
    }
    return out;
}
