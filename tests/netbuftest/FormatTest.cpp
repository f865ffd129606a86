// The log formatter: the dialect's own cases, agreement with snprintf where
// C defines the same output, the bounds of logprintf and vsnformat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "Capture.h"
#include "netbuftest/stdio.h"

namespace {

// No format attribute: the dialect takes formats that C calls wrong.
std::string format(const char* pattern, ...) {
    char buffer[4096];
    va_list arguments;
    va_start(arguments, pattern);
    int length = vsformat(buffer, pattern, arguments);
    va_end(arguments);
    std::string text(buffer);
    EXPECT_EQ(static_cast<size_t>(length), text.size()) << "returned length of \"" << pattern << "\"";
    return text;
}

int boundedFormat(char* buffer, size_t size, const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    int length = vsnformat(buffer, size, pattern, arguments);
    va_end(arguments);
    return length;
}

struct IntegerCase {
    const char* pattern;
    int value;
    const char* expected;
};

TEST(NetbufFormat, IntegerConversionsFollowTheDialect) {
    const IntegerCase cases[] = {
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", -42, "-0042"},
        {"%+d", 0, "+0"},
        {"% d", 7, " 7"},
        {"%+ d", 7, "+7"},
        {"%.3d", 5, "5"},           // precision ignored
        {"%08.3d", 5, "00000005"},  // ... also next to zero fill
        {"%ld", -12, "-12"},
        {"%hd", 70000, "70000"},  // length modifiers have no effect
        {"%lx", 255, "ff"},
        {"%x", -1, "ffffffff"},
        {"%X", 255, "FF"},
        {"%o", 8, "10"},
        {"%+u", 5, "+5"},
        {"% x", 10, " a"},
        {"%+05o", 8, "+0010"},
        {"%i", INT_MIN, "-2147483648"},
        {"%012d", INT_MIN, "-02147483648"},
        {"%u", 0, "0"},
        {"%-+6d|", 3, "+3    |"},
        {"%0-4d|", 3, "3   |"},   // left-align wins over zero fill
        {"%5-d|", 3, "3    |"},   // flags may stand after the width
        {"%50d", 1, "                                                 1"},  // "0" after a digit is a digit
        {"%#x", 255, "ff"},
        {"%*d", 9, "9"},  // "*" takes no argument
        {"%c", 0x141, "A"},
        {"%-5c|", 66, "B|"},  // width ignored for characters
    };
    for (const IntegerCase& c : cases) {
        EXPECT_EQ(format(c.pattern, c.value), c.expected) << "format \"" << c.pattern << "\" with " << c.value;
    }
}

struct FixedCase {
    const char* pattern;
    double value;
    const char* expected;
};

TEST(NetbufFormat, FixedPointTruncatesTowardZero) {
    const FixedCase cases[] = {
        {"%f", 2.9, "2"},
        {"%f", -2.9, "-2"},
        {"%5f", 2.9, "    2"},
        {"%+f", 0.7, "+0"},
        {"%.2f", 1.05, "1.05"},
        {"%.1f", -0.5, "-0.5"},
        {"%.2f", 3.999, "3.99"},
        {"%.3f", 2.5, "2.500"},
        {"%.3f", -12.0625, "-12.062"},
        {"%8.2f", 3.25, "    3.25"},    // the whole part gets width - p - 1
        {"%08.2f", -3.25, "-0003.25"},
        {"%-8.2f|", 3.25, "3    .25|"},  // the whole part alone is left-aligned
        {"%+.1f", 1.5, "+1.5"},
        {"%.2f", 0.07, "0.07"},
        {"%8.2f", 0.25, "0.25"},        // whole part 0: no width, no flags
        {"%+.2f", 0.25, "0.25"},
        {"%.2f", -0.001, "0.00"},       // the cut fraction is 0, so no sign
        {"%.1f", 1.0, "1.0"},
        {"%.20f", 0.5, "0.50000000000000000000"},
        {"%f", 1e300, "2147483647"},    // outside the range: its end, no crash
        {"%.2f", -1e300, "-2147483648.00"},
    };
    for (const FixedCase& c : cases) {
        EXPECT_EQ(format(c.pattern, c.value), c.expected) << "format \"" << c.pattern << "\" with " << c.value;
    }
}

TEST(NetbufFormat, StringsAndMixedArguments) {
    EXPECT_EQ(format("%c%d", 65, 7), "A7");
    EXPECT_EQ(format("[%-10.2s]", "text"), "[text]");  // flags, width, precision ignored
    EXPECT_EQ(format("%s=%d %s", "a", 1, "b"), "a=1 b");
    EXPECT_EQ(format("100%% sure"), "100% sure");
    EXPECT_EQ(format("%5%|"), "%|");
    EXPECT_EQ(format("%d %f %x", 1, 2.5, 255), "1 2 ff");  // a double between words
    EXPECT_EQ(format(""), "");
}

TEST(NetbufFormat, UnknownLettersSwallowUpToTheNextConversion) {
    // "e and " belongs to the first conversion (the space sets the space
    // flag), the "d" of "and" ends it with the first argument.
    EXPECT_EQ(format("%e and %d", 1, 2), " 1 2");
    EXPECT_EQ(format("%zq5d|", 3), "    3|");
}

TEST(NetbufFormat, FormatEndingInsideAConversionEndsTheOutput) {
    EXPECT_EQ(format("abc%"), "abc");
    EXPECT_EQ(format("abc%-05"), "abc");
    EXPECT_EQ(format("abc%l"), "abc");
}

TEST(NetbufFormat, NullBufferWritesNothing) {
    auto call = [](const char* pattern, ...) {
        va_list arguments;
        va_start(arguments, pattern);
        int length = vsformat(nullptr, pattern, arguments);
        va_end(arguments);
        return length;
    };
    EXPECT_EQ(call("%d", 5), 0);
    EXPECT_EQ(boundedFormat(nullptr, 10, "%d", 5), 0);
}

// Where C defines the same output: every flag set that the dialect shares,
// over widths and values around the edges.
TEST(NetbufFormat, AgreesWithSnprintfOnSharedIntegerForms) {
    const int values[] = {0, 1, -1, 7, -42, 255, 4096, 99999, -100000, INT_MAX, INT_MIN, 0x7fff, -0x8000};
    const char* signedFlags[] = {"", "-", "0", "+", " ", "-+", "+0", " 0", "- ", "-0"};
    const char* unsignedFlags[] = {"", "-", "0", "-0"};
    const char* signedLetters = "di";
    const char* unsignedLetters = "uoxX";
    char pattern[32];
    char expected[128];
    for (int width = 0; width <= 14; width++) {
        for (int value : values) {
            for (const char* letter = signedLetters; *letter; letter++) {
                for (const char* flags : signedFlags) {
                    std::snprintf(pattern, sizeof(pattern), width ? "%%%s%d%c" : "%%%s%c", flags,
                                  width ? width : *letter, *letter);
                    std::snprintf(expected, sizeof(expected), pattern, value);
                    ASSERT_EQ(format(pattern, value), expected) << "format \"" << pattern << "\" with " << value;
                }
            }
            for (const char* letter = unsignedLetters; *letter; letter++) {
                for (const char* flags : unsignedFlags) {
                    std::snprintf(pattern, sizeof(pattern), width ? "%%%s%d%c" : "%%%s%c", flags,
                                  width ? width : *letter, *letter);
                    std::snprintf(expected, sizeof(expected), pattern, static_cast<unsigned>(value));
                    ASSERT_EQ(format(pattern, static_cast<unsigned>(value)), expected)
                        << "format \"" << pattern << "\" with " << value;
                }
            }
        }
    }
}

TEST(NetbufFormat, BoundedFormatFillsUpToItsSize) {
    char buffer[6] = "?????";
    EXPECT_EQ(boundedFormat(buffer, 5, "%d", 12345), 5);
    EXPECT_STREQ(buffer, "12345");
}

TEST(NetbufFormatDeathTest, BoundedFormatAssertsOnALongerResult) {
    char buffer[5];
    // The assertion line goes to standard output; send it where the death
    // test can read it.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            boundedFormat(buffer, 4, "%d", 12345);
        },
        testing::ExitedWithCode(1), "^ASSERT failure stdio:526: len <= size\n$");
}

TEST(NetbufLogPrintf, PrintsTheTextAsItIs) {
    EXPECT_EQ(captureStdout([] { logprintf("nowRecvBufCount=%d\n", 3); }), "nowRecvBufCount=3\n");
}

TEST(NetbufLogPrintf, TextAtTheLimitHasNoNotice) {
    std::string text = captureStdout([] { logprintf("%0512d", 1); });
    EXPECT_EQ(text, std::string(511, '0') + "1");
}

TEST(NetbufLogPrintf, HugeWidthsStayInsideTheBuffer) {
    // Through a pointer, which the compiler's format check does not follow.
    void (*print)(const char*, ...) = logprintf;
    std::string text = captureStdout([&] { print("%99999999999999d|%.99999999999f", 1, 0.5); });
    EXPECT_EQ(text, "logprintf:overflow" + std::string(512, ' '));
}

TEST(NetbufLogPrintf, LongerTextGetsTheNoticeAndIsCutAtTheLimit) {
    std::string text = captureStdout([] { logprintf("%05000d|%s", 7, "tail"); });
    EXPECT_EQ(text, "logprintf:overflow" + std::string(512, '0'));
}

}  // namespace
