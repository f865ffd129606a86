/*
 * Checks that String decodes UTF-8 into an array of code points and encodes it back, and that
 * joining, comparing and cutting work on those code points. Lengths and positions in a String
 * therefore count code points, not bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "String.h"

using System::String;

namespace {

std::vector<unsigned int> codePoints(const String& s) {
    return std::vector<unsigned int>(s.data, s.data + s.length);
}

TEST(String, DecodesUtf8AndReplacesEachMalformedByte) {
    struct Case {
        const char* text;
        std::vector<unsigned int> expected;
    };
    // E3 81 82 decodes to 3 * 4096 + 1 * 64 + 2 = 0x3042. The literal after \xFF is separate
    // because the hex escape would otherwise take the letter a as another digit.
    const Case cases[] = {
        {"", {}},
        {"A.EX2", {'A', '.', 'E', 'X', '2'}},
        {"\xE3\x81\x82\xEF\xBD\xB1", {0x3042, 0xFF71}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xE3\x81", {0xFFFD, 0xFFFD}},          // cut short
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},          // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // surrogate
        {"\xFF" "a", {0xFFFD, 'a'}},
    };
    for (const Case& c : cases) EXPECT_EQ(codePoints(String(c.text)), c.expected) << c.text;
    EXPECT_EQ(codePoints(String("abc", 2)), (std::vector<unsigned int>{'a', 'b'}));
    EXPECT_EQ(String(static_cast<const char*>(nullptr)).length, 0);
}

TEST(String, JoinsComparesAndCuts) {
    String path = String("/APPS/VORNFRMS/") + String("PAINT.APP");
    EXPECT_TRUE(path == String("/APPS/VORNFRMS/PAINT.APP"));
    EXPECT_TRUE(path.EndsWith(String(".APP")));
    EXPECT_FALSE(path.EndsWith(String(".app")));
    EXPECT_TRUE(path.EndsWith(String("")));
    EXPECT_FALSE(String("P").EndsWith(String(".APP")));
    // The folder part fills positions 0 to 14 and the whole path has length 24, so a cut from 30
    // is empty and one from 22 stops after two characters.
    EXPECT_TRUE(path.Substring(15, 5) == String("PAINT"));
    EXPECT_TRUE(path.Substring(20) == String(".APP"));
    EXPECT_EQ(path.Substring(30, 2).length, 0);
    EXPECT_TRUE(path.Substring(22, 100) == String("PP"));
    String grown("a");
    grown += String("\xE3\x81\x82");
    EXPECT_EQ(codePoints(grown), (std::vector<unsigned int>{'a', 0x3042}));
    Array<unsigned int> raw(2);
    raw[0] = 'o';
    raw[1] = 'k';
    EXPECT_TRUE(String(raw) == String("ok"));
}

TEST(String, CopiesShareStorageAndEncodeBackToUtf8) {
    String a("\xE3\x81\x82z");
    String b = a;
    EXPECT_EQ(*a.counter, 2);
    char buffer[8];
    // Three bytes for the first character and one for z; the terminator is not counted.
    EXPECT_EQ(b.ToUtf8(buffer, sizeof(buffer)), 4);
    EXPECT_STREQ(buffer, "\xE3\x81\x82z");
    char tiny[3];
    // Four bytes do not fit here, yet the buffer must still end in a terminator.
    b.ToUtf8(tiny, sizeof(tiny));
    EXPECT_EQ(tiny[2], '\0');
}

}  // namespace
