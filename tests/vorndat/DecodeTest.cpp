/*
 * Checks the decoding of CP932 bytes, with a few character references among them, into code points
 * and into UTF-8. Tables of short inputs pin down single cases, and a sweep over lead and next
 * bytes compares the decoder with iconv. For longer input, DecodeByRules works out the expected
 * text one character at a time, and ExpectRules holds both decoders to it. Where the decoder is
 * meant to differ from iconv, as for duplicate codes, the expectation is replaced by '?' before
 * comparing.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "Decode.h"

namespace {

// Copies by length and not up to a terminator, so a decoded zero byte stays in the result and can
// be compared.
std::vector<unsigned int> Decode(const std::string& bytes) {
    System::String text =
        DecodeSjis(reinterpret_cast<const unsigned char*>(bytes.data()), 0, static_cast<int>(bytes.size()));
    return std::vector<unsigned int>(text.data, text.data + text.length);
}

// Gives a braced list a type EXPECT_EQ can compare; the call's parentheses also keep the list's
// commas from splitting the macro's arguments.
std::vector<unsigned int> Points(std::initializer_list<unsigned int> points) { return points; }

// glibc's CP932 converter: the independent reference. Empty when it has no
// character for the bytes.
class ReferenceDecoder {
public:
    // With the byte order named in "UTF-32LE", iconv writes no byte order mark, so the output
    // holds nothing but the characters.
    ReferenceDecoder() : cd(iconv_open("UTF-32LE", "CP932")) {}
    ~ReferenceDecoder() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    // To be asserted before the first Decode, which hands the descriptor to iconv unchecked.
    bool Ready() const { return cd != reinterpret_cast<iconv_t>(-1); }

    std::vector<unsigned int> Decode(const std::string& bytes) {
        // Puts the descriptor back in its initial state, so that a call that failed leaves nothing
        // behind for this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A character takes at least one byte and gives one code point here, so one element per
        // byte is enough; the spare one keeps the buffer from being empty.
        std::vector<unsigned int> out(bytes.size() + 1);
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char* outPointer = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * sizeof(unsigned int);
        // An invalid or cut sequence makes iconv return -1, and the whole input then counts as
        // having no character, even if its start was converted.
        if (iconv(cd, &in, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return {};
        // outLeft is what remained unused, in bytes. A pair that gives one character starts with 3
        // elements, 12 bytes, and leaves 8, so (12 - 8) / 4 = 1 element is kept.
        out.resize((out.size() * sizeof(unsigned int) - outLeft) / sizeof(unsigned int));
        return out;
    }

private:
    // Closed by the destructor, so the helpers take the decoder by reference: a copy would close
    // the same descriptor again.
    iconv_t cd;
};

// Second codes of characters that CP932 encodes twice.
bool IsDuplicateCode(int lead, int trail) {
    if (lead == 0x87) return (trail >= 0x90 && trail <= 0x92) || (trail >= 0x95 && trail <= 0x97) || (trail >= 0x9A && trail <= 0x9C);
    // The whole of both rows counts, assigned or not, since '?' is expected for an unassigned pair
    // anyway.
    if (lead == 0xED || lead == 0xEE) return true;
    // Only these trails are duplicates; others in the row keep their character, as FA 40 does with
    // 0x2170 in NamedCharacters.
    if (lead == 0xFA) return (trail >= 0x4A && trail <= 0x54) || (trail >= 0x58 && trail <= 0x5B);
    return false;
}

// The gap between the two ranges holds 0xA0 and the one-byte katakana, 0xA1 to 0xDF, which must
// not take a second byte.
bool IsLead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

TEST(DecodeSjis, NamedCharacters) {
    struct Case {
        std::string bytes;
        std::vector<unsigned int> expected;
    };
    // Literals such as "\x82\x7F" "a" are split because a hex escape would otherwise take the "a"
    // as another digit. The row with a zero byte passes its length, without which the string would
    // end there.
    const Case cases[] = {
        {"\x82\xA0", {0x3042}},
        {"\x81\x40", {0x3000}},
        {"\x81\x5F", {0xFF3C}},
        {"\x81\x60", {0xFF5E}},
        {"\x87\x40", {0x2460}},
        {"\xFA\x40", {0x2170}},
        {"\xF0\x40", {0xE000}},
        {"\xF9\xFC", {0xE757}},
        {"\x87\x90", {'?'}},
        {"\xED\x40", {'?'}},
        {"\xFC\x4C", {'?'}},
        {"\xFC\x4B", {0x9ED1}},
        {"\xB1", {0xFF71}},
        {"\xA1", {0xFF61}},
        {"\xDF", {0xFF9F}},
        {"\xA0", {'?'}},
        {"\x80", {'?'}},
        {"\xFD\xFE\xFF", {'?', '?', '?'}},
        {"\x5C", {0x5C}},
        {"\x7E", {0x7E}},
        {std::string("\x00\x01\x7F", 3), {0x00, 0x01, 0x7F}},
        // A lead byte takes the next byte whatever it is.
        {"\x82\x20", {'?'}},
        {"\x82\x7F" "a", {'?', 'a'}},
        {"\x82\x3F" "a", {'?', 'a'}},
        {"\x82\xFD" "a", {'?', 'a'}},
        // A lead byte at the end has no trail byte.
        {"a\x82", {'a', '?'}},
        {"\xE0", {'?'}},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << "bytes " << testing::PrintToString(c.bytes);
}

// A reference counts only in lower case and with its semicolon; anything else stays as text, and
// what a reference yields is not read again.
TEST(DecodeSjis, References) {
    struct Case {
        std::string bytes;
        std::vector<unsigned int> expected;
    };
    const Case cases[] = {
        {"&nbsp;", {0x20}},
        {"&gt;&lt;&amp;", {'>', '<', '&'}},
        // Decoded once: "&amp;lt;" is the text "&lt;".
        {"&amp;lt;", {'&', 'l', 't', ';'}},
        {"&GT;", {'&', 'G', 'T', ';'}},
        {"&gt", {'&', 'g', 't'}},
        {"&g", {'&', 'g'}},
        {"&", {'&'}},
        {"&hearts;", {'&', 'h', 'e', 'a', 'r', 't', 's', ';'}},
        {"&#38;", {'&', '#', '3', '8', ';'}},
        {"a&gt;b", {'a', '>', 'b'}},
        {"\x82\xA0&lt;\x82\xA0", {0x3042, '<', 0x3042}},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << "bytes " << c.bytes;
}

TEST(DecodeSjis, RangeWithinBuffer) {
    const unsigned char bytes[] = {'x', 0x82, 0xA0, '&', 'g', 't', ';', 'y'};
    EXPECT_EQ(DecodeSjis(bytes, 0, 0).length, 0);
    // A negative length is an empty range, not an error.
    EXPECT_EQ(DecodeSjis(bytes, 3, -1).length, 0);
    // The range ends inside a reference and after a lead byte.
    System::String cut = DecodeSjis(bytes, 1, 4);
    EXPECT_EQ(std::vector<unsigned int>(cut.data, cut.data + cut.length), Points({0x3042, '&', 'g'}));
    // The buffer does hold a fitting trail byte, 0xA0, right after this range, but it must not be
    // used: the lead byte becomes '?'.
    System::String lead = DecodeSjis(bytes, 0, 2);
    EXPECT_EQ(std::vector<unsigned int>(lead.data, lead.data + lead.length), Points({'x', '?'}));
}

// Every lead byte with every possible next byte, and every single byte,
// against the reference decoder.
TEST(DecodeSjis, MatchesReferenceDecoderOnEveryPair) {
    ReferenceDecoder reference;
    ASSERT_TRUE(reference.Ready()) << "glibc has no CP932 converter; install the locales' gconv modules";
    for (int lead = 0; lead < 256; lead++) {
        if (!IsLead(lead)) continue;
        for (int trail = 0; trail < 256; trail++) {
            std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            std::vector<unsigned int> expected = reference.Decode(bytes);
            bool validTrail = trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
            // One '?' stands for both bytes, so the expectation also proves that an unfit second
            // byte is consumed with its lead.
            if (!validTrail || IsDuplicateCode(lead, trail) || expected.size() != 1) expected = {'?'};
            ASSERT_EQ(Decode(bytes), expected) << std::hex << "lead 0x" << lead << " trail 0x" << trail;
        }
    }
    for (int b = 0; b < 256; b++) {
        if (IsLead(b)) continue;
        std::string bytes{static_cast<char>(b)};
        std::vector<unsigned int> expected = reference.Decode(bytes);
        // For these bytes the expected value is fixed here, whatever iconv says. A lone "&" begins
        // no complete reference and stays itself.
        if (b == 0x80 || b == 0xA0 || b >= 0xFD || b == '&') expected = {static_cast<unsigned int>(b == '&' ? '&' : '?')};
        EXPECT_EQ(Decode(bytes), expected) << std::hex << "byte 0x" << b;
    }
}

// The decoding rules one character at a time, as plainly as they read, over
// the reference decoder for pairs.
std::vector<unsigned int> DecodeByRules(const std::string& bytes, ReferenceDecoder& reference) {
    // Tried only where a character starts. After a lead byte the "&" is taken as its trail, so 82
    // followed by "&gt;" gives '?', 'g', 't', ';'.
    const std::pair<std::string, unsigned int> references[] = {{"&nbsp;", ' '}, {"&gt;", '>'}, {"&lt;", '<'}, {"&amp;", '&'}};
    std::vector<unsigned int> out;
    size_t p = 0;
    while (p < bytes.size()) {
        int b = static_cast<unsigned char>(bytes[p]);
        bool matched = false;
        for (const auto& [text, point] : references) {
            // compare stops at the end of the string, so a reference cut off there does not match
            // and its "&" is plain text.
            if (bytes.compare(p, text.size(), text) == 0) {
                out.push_back(point);
                p += text.size();
                matched = true;
                break;
            }
        }
        // p already stands behind the reference; the step at the end of the loop would skip a
        // character.
        if (matched) continue;
        if (b < 0x80) {
            out.push_back(static_cast<unsigned int>(b));
        } else if (b >= 0xA1 && b <= 0xDF) {
            // The katakana lie in the same order in both codes, a fixed distance apart: 0xB1 +
            // 0xFEC0 = 0xFF71.
            out.push_back(static_cast<unsigned int>(b) + 0xFEC0);
        } else if (!IsLead(b) || p + 1 == bytes.size()) {
            out.push_back('?');
        } else {
            int trail = static_cast<unsigned char>(bytes[p + 1]);
            std::vector<unsigned int> pair = reference.Decode(bytes.substr(p, 2));
            bool valid = trail >= 0x40 && trail <= 0xFC && trail != 0x7F && !IsDuplicateCode(b, trail) && pair.size() == 1;
            out.push_back(valid ? pair[0] : '?');
            // Skips the trail byte, valid or not; the step below skips the lead.
            p++;
        }
        p++;
    }
    return out;
}

std::string Utf8(const std::vector<unsigned int>& points) {
    std::string out;
    for (unsigned int point : points) {
        // The top byte of the word is the number of UTF-8 bytes, which follow from the lowest byte
        // up. For 0x3042, in UTF-8 E3 81 82, that is 0x038281E3.
        uint32_t word = Utf8Word(point);
        for (uint32_t k = 0; k < word >> 24; k++) out.push_back(static_cast<char>(word >> (8 * k)));
    }
    return out;
}

// The code points against the rules, and the UTF-8 against theirs.
void ExpectRules(const std::string& bytes, ReferenceDecoder& reference) {
    std::vector<unsigned int> decoded = Decode(bytes);
    std::vector<unsigned int> expected = DecodeByRules(bytes, reference);
    std::string shown =
        bytes.size() > 400 ? "(" + std::to_string(bytes.size()) + " of them)" : testing::PrintToString(bytes);
    // Found only for the message, since the printed vectors of a long range are of little help in
    // locating a difference.
    size_t at = 0;
    while (at < decoded.size() && at < expected.size() && decoded[at] == expected[at]) at++;
    ASSERT_EQ(decoded, expected) << "first difference at code point " << at << " of bytes " << shown;
    int length = static_cast<int>(bytes.size());
    // SjisUtf8Room gives the size to reserve for this many input bytes; the count the decoder
    // returns then cuts the string to what was written.
    std::string utf8(SjisUtf8Room(length), '\0');
    utf8.resize(DecodeSjisToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), length, utf8.data()));
    ASSERT_EQ(utf8, Utf8(expected)) << "UTF-8 of bytes " << shown;
}

// Long ranges take the decoder's block path; runs of lead bytes, stray
// trail bytes, ASCII runs and references across block edges are where it
// could slip.
// Ranges of a megabyte and more are decoded without being counted first.
TEST(DecodeSjis, LongRandomRangesFollowTheRules) {
    ReferenceDecoder reference;
    ASSERT_TRUE(reference.Ready());
    const std::string pieces[] = {"&gt;", "&nbsp;", "&amp;", "&", "&l", "\x82\xA0", "\x88\x9F", "a", " ", ";",
                                  "\x81", "\x9F", "\xE0", "\xFC", "\xB1", "\x80", "\xA0", "\xFF", "\x7F", "\x40",
                                  // ASCII runs of about a word or more, which UTF-8 copies whole
                                  "abcdefg", "a quick fox ", "0123456789abcdefghij<br> "};
    // The second set runs from 2 bytes below 1 << 20 to 70 above it, so that sizes on both sides
    // of the megabyte can come up.
    const struct {
        int rounds;
        size_t smallest;
        size_t largest;
    } lengths[] = {{3000, 1, 400}, {3, (1 << 20) - 2, (1 << 20) + 70}};
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 random(20240601);
    for (const auto& [rounds, smallest, largest] : lengths) {
        for (int round = 0; round < rounds; round++) {
            std::string bytes;
            // A lower bound: the last piece is added whole, so the input can end up to 24 bytes
            // beyond it.
            size_t size = smallest + random() % (largest - smallest + 1);
            while (bytes.size() < size) bytes += pieces[random() % std::size(pieces)];
            ExpectRules(bytes, reference);
            // A failed ASSERT leaves only ExpectRules, so the loop has to stop itself.
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// Block edges: a reference whose "&" ends an ASCII block, a pair and a
// reference across an edge, a lead byte as the last byte.
TEST(DecodeSjis, BlockEdgesFollowTheRules) {
    ReferenceDecoder reference;
    ASSERT_TRUE(reference.Ready());
    // 63 letters put the next byte at offset 63, the last of a 64-byte block, and what follows it
    // into the next block.
    const std::string a63(63, 'a');
    const std::string a64(64, 'a');
    // In the last case 129 lead bytes pair up among themselves and the odd one takes the "a", so
    // the pairing has to be carried across two block edges.
    const std::string cases[] = {
        a63 + "&gt;" + a64,           a63 + "&nbsp;" + a64 + a64,   a63 + "&x" + a64,
        a63 + "\x82\xA0" + a64,        a64 + a63 + "\x88",          a64 + a64 + a63 + "&amp;",
        "\x82" + a64 + "\xB1" + a64,    std::string(129, '\x82') + "a" + a64,
    };
    for (const std::string& bytes : cases) {
        ExpectRules(bytes, reference);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// The length counts from the index, not from the start of the buffer. "&gt;" within 3 bytes is
// false although the fourth byte is there, and an empty pattern matches even at length -1.
TEST(StartsWith, ComparesWithinTheGivenLength) {
    const unsigned char bytes[] = {'&', 'g', 't', ';', 'x'};
    struct Case {
        int index;
        int length;
        const char* pattern;
        bool expected;
    };
    const Case cases[] = {
        {0, 5, "&gt;", true},  {0, 4, "&gt;", true}, {0, 3, "&gt;", false}, {0, 5, "&lt;", false},
        {0, 5, "&GT;", false}, {1, 4, "gt;x", true}, {1, 4, "gt;xy", false}, {0, 0, "", true},
        {0, 0, "&", false},    {4, 1, "x", true},    {0, -1, "", true},     {0, -1, "&", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartsWith(bytes, c.index, c.length, c.pattern), c.expected)
            << "pattern " << c.pattern << " at " << c.index << " within " << c.length;
}

}  // namespace
