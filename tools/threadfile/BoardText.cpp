#include "BoardText.h"

#include <cstring>
#include <iterator>

#include "Cp932.h"
#include "SjisTable.h"

namespace {

const unsigned int LARGEST_CODE_POINT = 0x10FFFF;
// Posts are numbered far below a million (the viewer builds no more than
// 100000), so longer numbers are no references.
const size_t LONGEST_POST_NUMBER = 6;
const int BODY_FIELD = 3;  // field separators before a post's body

struct Piece {
    const char* bytes;
    char ascii;  // what it stands for in a link target; 0 for none
};

const Piece REFERENCE_MARKS[] = {{"&gt;", 0}, {">", 0}, {"\x81\x84", 0}};  // ＞
const Piece NUMBER_SEPARATORS[] = {{"-", '-'}, {",", ','}, {"\x81\x7C", '-'}, {"\x81\x43", ','}};  // － ，
const char FULL_WIDTH_DIGIT_LEAD = '\x82';
const unsigned char FULL_WIDTH_ZERO = 0x4F;  // ０ is 0x82 0x4F, ９ 0x82 0x58

bool At(const std::string& text, size_t i, size_t end, const char* bytes) {
    size_t size = std::strlen(bytes);
    return end - i >= size && text.compare(i, size, bytes) == 0;
}

size_t LineEnd(const std::string& text, size_t i) {
    size_t end = text.find_first_of("\r\n", i);
    return end == std::string::npos ? text.size() : end;
}

// The bytes of the character at i: a lead byte takes the byte after it
// within the line when that can be a trail byte. Mark-up bytes cannot, and
// the viewer finds tags and separators on the raw bytes, so a stray lead
// byte before one hides nothing.
size_t CharacterSize(const std::string& text, size_t i, size_t end) {
    return IsSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < end &&
                   IsSjisTrailByte(static_cast<unsigned char>(text[i + 1]))
               ? 2
               : 1;
}

// Just past the ">" that ends the tag at i, or the line's end.
size_t TagEnd(const std::string& text, size_t i, size_t end) {
    size_t close = text.find('>', i);
    return close == std::string::npos || close >= end ? end : close + 1;
}

// As the viewer's parser takes an anchor: other "<a" tags are text to it.
bool IsOpeningAnchor(const std::string& text, size_t i, size_t end) { return At(text, i, end, "<a href=\""); }

const char* KnownTag(const std::string& text, size_t i, size_t end) {
    for (const char* tag : {"</a>", "<br>", "<b>", "</b>"}) {
        if (At(text, i, end, tag)) return tag;
    }
    return nullptr;
}

// "&#" decimal digits ";" or "&#x" hexadecimal digits ";" at i, of a code
// point Unicode has.
bool ReadNumericReference(const std::string& text, size_t i, size_t end, size_t* after, unsigned int* point) {
    if (!At(text, i, end, "&#")) return false;
    size_t p = i + 2;
    bool hex = p < end && (text[p] == 'x' || text[p] == 'X');
    if (hex) p++;
    size_t first = p;
    unsigned long value = 0;
    for (; p < end; p++) {
        char c = text[p];
        int digit = c >= '0' && c <= '9'                ? c - '0'
                    : hex && c >= 'a' && c <= 'f'       ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                                        : -1;
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        if (value > LARGEST_CODE_POINT) return false;
    }
    if (p == first || p >= end || text[p] != ';') return false;
    *after = p + 1;
    *point = static_cast<unsigned int>(value);
    return true;
}

// How the viewer is to be given a code point written as a reference; empty
// when it stays as written.
std::string CharacterFor(unsigned int point) {
    switch (point) {
        case BLACK_HEART:
            return HEARTS_REFERENCE;
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '&':
            return "&amp;";
    }
    if (point < 0x20 || point == 0x7F || (point >= 0xD800 && point <= 0xDFFF)) return std::string();
    unsigned int code = Cp932Code(point);
    if (code == 0) return std::string();
    std::string bytes;
    if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
    return bytes;
}

bool IsReferenceLetter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

// Whether `out` ends in the start of a reference ("&", "&#", "&#12", "&am"),
// which a character from a reference could complete into another one.
bool EndsInReferenceStart(const std::string& out) {
    size_t k = out.size();
    while (k > 0 && IsReferenceLetter(out[k - 1])) k--;
    return k > 0 && out[k - 1] == '&';
}

std::string WriteCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t end = LineEnd(text, i);
        while (i < end) {
            size_t after;
            unsigned int point;
            if (IsOpeningAnchor(text, i, end)) {
                after = TagEnd(text, i, end);
                out.append(text, i, after - i);
                i = after;
                continue;
            }
            if (At(text, i, end, "&quot;")) {
                out += '"';
                i += 6;
                continue;
            }
            if (ReadNumericReference(text, i, end, &after, &point)) {
                std::string character = CharacterFor(point);
                bool completes = character.size() == 1 && (IsReferenceLetter(character[0]) || character[0] == ';') &&
                                 EndsInReferenceStart(out);
                if (character.empty() || completes) character = text.substr(i, after - i);
                out += character;
                i = after;
                continue;
            }
            size_t size = CharacterSize(text, i, end);
            out.append(text, i, size);
            i += size;
        }
        if (i < text.size()) out += text[i++];
    }
    return out;
}

// One of `pieces` at i: its length and the piece, or 0.
size_t ReadPiece(const std::string& text, size_t i, size_t end, const Piece* pieces, size_t count,
                 const Piece** found) {
    for (size_t k = 0; k < count; k++) {
        if (At(text, i, end, pieces[k].bytes)) {
            *found = &pieces[k];
            return std::strlen(pieces[k].bytes);
        }
    }
    return 0;
}

// A number of ASCII or full-width digits at i, as ASCII onto `digits`; the
// bytes it takes, 0 when there is none or it is too long for a post number.
size_t ReadNumber(const std::string& text, size_t i, size_t end, std::string* digits) {
    size_t p = i;
    std::string read;
    while (p < end) {
        unsigned char b = static_cast<unsigned char>(text[p]);
        if (b >= '0' && b <= '9') {
            read += static_cast<char>(b);
            p++;
        } else if (text[p] == FULL_WIDTH_DIGIT_LEAD && p + 1 < end &&
                   static_cast<unsigned char>(text[p + 1]) >= FULL_WIDTH_ZERO &&
                   static_cast<unsigned char>(text[p + 1]) <= FULL_WIDTH_ZERO + 9) {
            read += static_cast<char>('0' + static_cast<unsigned char>(text[p + 1]) - FULL_WIDTH_ZERO);
            p += 2;
        } else {
            break;
        }
    }
    if (read.empty() || read.size() > LONGEST_POST_NUMBER) return 0;
    *digits += read;
    return p - i;
}

// A plain reference at i: where it ends and its numbers as a link target
// ("12", "12-15", "12,15").
bool ReadPlainReference(const std::string& text, size_t i, size_t end, size_t* after, std::string* numbers) {
    size_t p = i;
    const Piece* piece;
    for (int mark = 0; mark < 2; mark++) {
        size_t size = ReadPiece(text, p, end, REFERENCE_MARKS, std::size(REFERENCE_MARKS), &piece);
        if (size == 0) return false;
        p += size;
    }
    numbers->clear();
    size_t size = ReadNumber(text, p, end, numbers);
    if (size == 0) return false;
    p += size;
    for (;;) {
        size_t separator = ReadPiece(text, p, end, NUMBER_SEPARATORS, std::size(NUMBER_SEPARATORS), &piece);
        if (separator == 0) break;
        std::string more(1, piece->ascii);
        size_t number = ReadNumber(text, p + separator, end, &more);
        if (number == 0) break;
        *numbers += more;
        p += separator + number;
    }
    *after = p;
    return true;
}

void LinkLine(const std::string& text, size_t i, size_t end, std::string* out) {
    int separators = 0;
    bool inAnchor = false;
    while (i < end) {
        if (At(text, i, end, "<>")) {
            separators++;
            *out += "<>";
            i += 2;
            continue;
        }
        if (separators == BODY_FIELD) {
            if (IsOpeningAnchor(text, i, end)) {
                size_t after = TagEnd(text, i, end);
                out->append(text, i, after - i);
                i = after;
                inAnchor = true;
                continue;
            }
            // The other tags the viewer reads, whole: a ">" that ends one
            // is no reference mark.
            if (const char* tag = KnownTag(text, i, end)) {
                if (std::strcmp(tag, "</a>") == 0) inAnchor = false;
                out->append(tag);
                i += std::strlen(tag);
                continue;
            }
            size_t after;
            std::string numbers;
            if (!inAnchor && ReadPlainReference(text, i, end, &after, &numbers)) {
                *out += "<a href=\"";
                *out += PLAIN_REFERENCE_TARGET;
                *out += numbers + "\" target=\"_blank\">";
                out->append(text, i, after - i);
                *out += "</a>";
                i = after;
                continue;
            }
        }
        size_t size = CharacterSize(text, i, end);
        out->append(text, i, size);
        i += size;
    }
}

std::string LinkPlainReferences(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t i = 0;
    while (i < text.size()) {
        size_t end = LineEnd(text, i);
        LinkLine(text, i, end, &out);
        i = end;
        if (i < text.size()) out += text[i++];
    }
    return out;
}

}  // namespace

std::string ViewerThreadText(const std::string& cp932) { return LinkPlainReferences(WriteCharacters(cp932)); }
