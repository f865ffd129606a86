// The thread-file tool, run as users run it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/Command.h"
#include "../support/UnwrittenPipe.h"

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
    std::string Temp(const std::string& name) {
        return testing::TempDir() + "/dt2-" + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
    }
    static std::string Quoted(const std::string& path) { return "'" + path + "'"; }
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

TEST_F(Dt2Test, Failures) {
    std::string text = Temp("bad.txt");
    std::string packed = Temp("x.DT2");
    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"ok\nab\xE3\x80\x9C\n", "line 2, column 3: U+301C has no CP932 code"},
        {"\xEF\xBB\xBFok \xF0\x9F\x98\x80", "line 1, column 4: U+1F600 has no CP932 code"},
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
    const Case cases[] = {
        {"cat " + Quoted(bomb), "holds more than 64 MiB once unpacked"},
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

}  // namespace
