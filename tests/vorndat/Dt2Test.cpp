// The thread-file tool, run as users run it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "../support/Command.h"
#include "../support/UnwrittenPipe.h"
#include "../support/TemporaryFolder.h"
#include "Decode.h"

namespace {

const std::string DT2 = std::string(VORN_TOOL_DIR) + "/dt2";
const std::string FIXTURE = std::string(VORN_SOURCE_DIR) + "/tests/vorndat/fixtures/two-posts.utf8.txt";

// Runs the tool with its standard error folded into the output.
CommandResult RunDt2(const std::string& arguments) { return RunCommand("'" + DT2 + "' " + arguments + " 2>&1"); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class Dt2Test : public testing::Test {
protected:
    // A file in the test's own folder: tests of other builds run at the same time.
    std::string Temp(const std::string& name) { return (folder.path() / name).string(); }
    static std::string Quoted(const std::string& path) { return "'" + path + "'"; }

    TemporaryFolder folder{"dt2-test"};
};

TEST_F(Dt2Test, Utf8ThreadRoundTripsAndShowsItsRows) {
    std::string packed = Temp("t.DT2");
    ASSERT_EQ(RunDt2("pack --utf8 " + Quoted(FIXTURE) + " " + Quoted(packed)).exitCode, 0);
    EXPECT_EQ(ReadFile(packed).substr(0, 3), "BZh");

    CommandResult back = RunDt2("unpack --utf8 " + Quoted(packed));
    EXPECT_EQ(back.exitCode, 0);
    EXPECT_EQ(back.output, ReadFile(FIXTURE));

    CommandResult rows = RunDt2("cat " + Quoted(packed));
    EXPECT_EQ(rows.exitCode, 0);
    EXPECT_EQ(rows.output,
              "\n"
              "テスト スレ\n"
              "\n"
              "1 名前： Anon◆abc [sage] 投稿日： 06/01/01 12:00 ID:x\n"
              "hi\n"
              "see >>2\n"
              "\n"
              "2 名前： 名無しさん 投稿日： 06/01/01 12:01 ID:y\n"
              "ｱｲｳ ♥ ①ⅰ～ &lt;\n"
              "\n");
}

TEST_F(Dt2Test, ShiftJisInputIsPackedAsItIs) {
    std::string sjis = Temp("t.txt");
    std::string packed = Temp("t.DT2");
    std::string raw = Temp("raw.txt");
    // "あ", a lead byte that takes the "<" after it, and an undefined pair:
    // kept byte for byte.
    WriteFile(sjis, "\x82\xA0<>\x81<>\x85\x40<>&gt;<>\n");
    ASSERT_EQ(RunDt2("pack " + Quoted(sjis) + " " + Quoted(packed)).exitCode, 0);
    ASSERT_EQ(RunDt2("unpack " + Quoted(packed) + " " + Quoted(raw)).exitCode, 0);
    EXPECT_EQ(ReadFile(raw), ReadFile(sjis));
    // As UTF-8, bytes without a character become "?"; references stay.
    EXPECT_EQ(RunDt2("unpack --utf8 " + Quoted(packed)).output, "あ<>?>?<>&gt;<>\n");
    // Through the viewer's decoder, references are decoded.
    EXPECT_EQ(RunDt2("decode " + Quoted(packed)).output, "あ<>?>?<>><>\n");
}

// A board's dat file is read as it is, told from a .DT2 by the bzip2
// signature.
TEST_F(Dt2Test, DecodeAndCatReadPlainShiftJis) {
    std::string sjis = Temp("board.dat");
    std::string packed = Temp("board.DT2");
    WriteFile(sjis, "\x96\xBC\x96\xB3\x82\xB5<>sage<>06/01/01<>\x82\xA0&gt;\x81<br>BZh<><>\n");
    ASSERT_EQ(RunDt2("pack " + Quoted(sjis) + " " + Quoted(packed)).exitCode, 0);
    for (const char* command : {"decode ", "cat "}) {
        CommandResult plain = RunDt2(command + Quoted(sjis));
        CommandResult fromPacked = RunDt2(command + Quoted(packed));
        EXPECT_EQ(plain.exitCode, 0) << command << plain.output;
        EXPECT_EQ(plain.output, fromPacked.output) << command;
    }
    EXPECT_EQ(RunDt2("decode " + Quoted(sjis)).output, "名無し<>sage<>06/01/01<>あ>?br>BZh<><>\n");
}

// dt2 decode reads and decodes plain text a piece at a time; whatever falls
// at the ends of the pieces (a lead byte before a line feed, references, long
// lines), the text decodes as one range through the viewer's decoder would.
TEST_F(Dt2Test, DecodeOfALargeFileMatchesOneWholeDecode) {
    const std::string pieces[] = {"\x82\xA0", "\x88\x9F", "&gt;", "&amp;", "&", "a", " ", "\x81\n", "\n", "\r\n",
                                  "\xB1", "\x80", "\xFC", "<>", std::string(1, '\0')};
    std::mt19937 random(18);
    std::string text;
    while (text.size() < 3'000'000) {
        text += pieces[random() % std::size(pieces)];
        // Once, a line longer than any piece.
        if (text.size() > 1'000'000 && text.size() < 1'000'010) text += std::string(600'000, '\x82');
    }
    text += "\x82";  // a lead byte as the very last byte
    std::string plain = Temp("large.dat");
    WriteFile(plain, text);
    System::String whole = DecodeSjis(reinterpret_cast<const unsigned char*>(text.data()), 0, static_cast<int>(text.size()));
    std::string expected(static_cast<size_t>(whole.ToUtf8(nullptr, 0)) + 1, '\0');
    expected.resize(static_cast<size_t>(whole.ToUtf8(expected.data(), static_cast<int>(expected.size()))));
    CommandResult decoded = RunDt2("decode " + Quoted(plain));
    EXPECT_EQ(decoded.exitCode, 0);
    ASSERT_EQ(decoded.output.size(), expected.size());
    EXPECT_TRUE(decoded.output == expected) << "the decoded text differs from one whole decode";
}

// What input methods type for these characters is not the code point CP932
// reads back; each packs to the code Windows gives it.
TEST_F(Dt2Test, TypedCharactersPackToTheirWindowsCodes) {
    std::string text = Temp("typed.txt");
    std::string packed = Temp("typed.DT2");
    struct Case {
        const char* utf8;
        const char* cp932;
    };
    const Case cases[] = {
        {"\xE3\x80\x9C", "\x81\x60"},  // U+301C WAVE DASH
        {"\xE2\x88\x92", "\x81\x7C"},  // U+2212 MINUS SIGN
        {"\xE2\x80\x96", "\x81\x61"},  // U+2016 DOUBLE VERTICAL LINE
        {"\xC2\xA2", "\x81\x91"},      // U+00A2 CENT SIGN
        {"\xC2\xA3", "\x81\x92"},      // U+00A3 POUND SIGN
        {"\xC2\xAC", "\x81\xCA"},      // U+00AC NOT SIGN
        {"\xE2\x80\x94", "\x81\x5C"},  // U+2014 EM DASH
        // The code points CP932 reads these codes as still pack to them.
        {"\xEF\xBD\x9E", "\x81\x60"},  // U+FF5E FULLWIDTH TILDE
        {"\xE2\x80\x95", "\x81\x5C"},  // U+2015 HORIZONTAL BAR
    };
    for (const Case& c : cases) {
        WriteFile(text, std::string("a") + c.utf8 + "b");
        ASSERT_EQ(RunDt2("pack --utf8 " + Quoted(text) + " " + Quoted(packed)).exitCode, 0) << c.utf8;
        EXPECT_EQ(RunDt2("unpack " + Quoted(packed)).output, std::string("a") + c.cp932 + "b") << c.utf8;
    }
}

TEST_F(Dt2Test, EveryCharacterWithoutACodeIsReportedInOneRun) {
    std::string text = Temp("bad.txt");
    std::string packed = Temp("bad.DT2");
    std::remove(packed.c_str());
    // En dash, an emoji, a stray byte and a Hangul syllable over three lines.
    WriteFile(text, "a\xE2\x80\x93<>\xF0\x9F\x98\x80\n\n\xE3\x81\x82\xFE\xEA\xB0\x80\n");
    CommandResult result = RunDt2("pack --utf8 " + Quoted(text) + " " + Quoted(packed));
    EXPECT_EQ(result.exitCode, 1);
    std::string name = "dt2: " + text + ": ";
    EXPECT_EQ(result.output, name + "line 1, column 2: \"\xE2\x80\x93\" (U+2013) has no CP932 code\n" + name +
                                 "line 1, column 5: \"\xF0\x9F\x98\x80\" (U+1F600) has no CP932 code\n" + name +
                                 "line 3, column 2: byte 0xFE is not valid UTF-8\n" + name +
                                 "line 3, column 3: \"\xEA\xB0\x80\" (U+AC00) has no CP932 code\n");
    EXPECT_FALSE(std::ifstream(packed).good()) << "a text with errors must not be packed";
}

TEST_F(Dt2Test, Failures) {
    std::string text = Temp("bad.txt");
    std::string packed = Temp("x.DT2");
    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"ok\nab\xE2\x80\x93\n", "line 2, column 3: \"\xE2\x80\x93\" (U+2013) has no CP932 code"},
        {"\xEF\xBB\xBFok \xF0\x9F\x98\x80", "line 1, column 4: \"\xF0\x9F\x98\x80\" (U+1F600) has no CP932 code"},
        {"a\xFF", "line 1, column 2: byte 0xFF is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        WriteFile(text, c.input);
        CommandResult result = RunDt2("pack --utf8 " + Quoted(text) + " " + Quoted(packed));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }

    WriteFile(text, "n<><>d<>body<>\n");
    ASSERT_EQ(RunDt2("pack " + Quoted(text) + " " + Quoted(packed)).exitCode, 0);
    std::string whole = ReadFile(packed);
    WriteFile(packed, whole.substr(0, whole.size() / 2));
    CommandResult cut = RunDt2("cat " + Quoted(packed));
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.output.find("is not a complete bzip2 file"), std::string::npos) << cut.output;

    EXPECT_EQ(RunDt2("unpack " + Quoted(Temp("missing.DT2"))).exitCode, 1);
    EXPECT_EQ(RunDt2("frobnicate").exitCode, 2);
    EXPECT_EQ(RunDt2("pack onlyone").exitCode, 2);
}

TEST_F(Dt2Test, InputsThatCannotBeThreadsFailAtOnce) {
    // Five 16 MiB streams: 80 MiB once unpacked, more than any thread may hold.
    std::string bomb = Temp("bomb.DT2");
    ASSERT_EQ(RunCommand("head -c 16777216 /dev/zero | bzip2 -c > " + Quoted(Temp("stream")) + " && for i in 1 2 3 4 5; "
                         "do cat " + Quoted(Temp("stream")) + "; done > " + Quoted(bomb)).exitCode,
              0);
    UnwrittenPipe pipe(Temp("pipe"));
    ASSERT_TRUE(pipe.Made());
    struct Case {
        std::string arguments;
        const char* message;
    };
    // Within the byte limit, but more posts than the viewer builds.
    std::string posts = Temp("posts.txt");
    std::string postsPacked = Temp("posts.DT2");
    std::string lines;
    for (int k = 0; k <= 100000; k++) lines += "a<>b<>c<>d<>\n";
    WriteFile(posts, lines);
    ASSERT_EQ(RunCommand("bzip2 -c " + Quoted(posts) + " > " + Quoted(postsPacked)).exitCode, 0);
    const Case cases[] = {
        {"cat " + Quoted(bomb), "holds more than 64 MiB once unpacked"},
        {"pack " + Quoted(posts) + " " + Quoted(Temp("out.DT2")), "holds 100001 posts, more than the 100000 the viewer holds"},
        {"pack --as-written " + Quoted(posts) + " " + Quoted(Temp("out.DT2")), "holds 100001 posts"},
        {"cat " + Quoted(postsPacked), "holds 100001 posts"},
        {"cat " + Quoted(posts), "holds 100001 posts"},
        {"unpack " + Quoted(Temp("pipe")), "not a regular file"},
        {"pack " + Quoted(Temp("pipe")) + " " + Quoted(Temp("out.DT2")), "not a regular file"},
    };
    for (const Case& c : cases) {
        // The bound only keeps a tool that waits on the pipe from hanging the test.
        CommandResult result = RunCommand("timeout 60 '" + DT2 + "' " + c.arguments + " 2>&1");
        EXPECT_EQ(result.exitCode, 1) << c.arguments;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
}

// Plain references, "&quot;", numeric references and a literal heart are
// packed as the viewer reads them; --as-written keeps the references.
TEST_F(Dt2Test, PackWritesTheViewersFormsUnlessAskedToKeepTheText) {
    std::string text = Temp("board.txt");
    std::string packed = Temp("board.DT2");
    WriteFile(text, "名<><>日<>本文<>スレ\n名<><>日<>&gt;&gt;1 &quot;&#12354;&quot; &#9829; ♥<>\n");
    ASSERT_EQ(RunDt2("pack --utf8 " + Quoted(text) + " " + Quoted(packed)).exitCode, 0);
    EXPECT_EQ(RunDt2("unpack --utf8 " + Quoted(packed)).output,
              "名<><>日<>本文<>スレ\n名<><>日<><a href=\"../test/read.cgi/thread/0/1\" target=\"_blank\">&gt;&gt;1</a> "
              "\"あ\" &hearts; &hearts;<>\n");
    CommandResult rows = RunDt2("cat " + Quoted(packed));
    EXPECT_EQ(rows.exitCode, 0);
    EXPECT_NE(rows.output.find(">>1 \"あ\" ♥ ♥\n"), std::string::npos) << rows.output;

    ASSERT_EQ(RunDt2("pack --utf8 --as-written " + Quoted(text) + " " + Quoted(packed)).exitCode, 0);
    EXPECT_EQ(RunDt2("unpack --utf8 " + Quoted(packed)).output,
              "名<><>日<>本文<>スレ\n名<><>日<>&gt;&gt;1 &quot;&#12354;&quot; &#9829; &hearts;<>\n");
    EXPECT_EQ(RunDt2("unpack --as-written " + Quoted(packed)).exitCode, 2) << "only pack keeps the text";
}

// Text that starts as a bzip2 stream does ("BZh1") is still text.
TEST_F(Dt2Test, TextStartingWithBzh1IsDecodedAsText) {
    std::string sjis = Temp("bzh.dat");
    WriteFile(sjis, "BZh1\x82\xA0<><>06/01/01<>b<>\n");
    CommandResult decoded = RunDt2("decode " + Quoted(sjis));
    EXPECT_EQ(decoded.exitCode, 0) << decoded.output;
    EXPECT_EQ(decoded.output, "BZh1あ<><>06/01/01<>b<>\n");
    EXPECT_EQ(RunDt2("cat " + Quoted(sjis)).exitCode, 0);
}

// Decoding text needs no window library; only `cat`'s helper, which
// measures rows with the viewer's font, loads it.
TEST_F(Dt2Test, StartsWithoutTheWindowLibrary) {
    CommandResult loaded = RunCommand("LD_TRACE_LOADED_OBJECTS=1 '" + DT2 + "'");
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
    ASSERT_NE(loaded.output.find("libc.so"), std::string::npos) << loaded.output;
    for (const char* library : {"libSDL2", "libX11", "libwayland", "libpulse", "libfreetype", "libpng"})
        EXPECT_EQ(loaded.output.find(library), std::string::npos) << library << " in\n" << loaded.output;
}

}  // namespace
