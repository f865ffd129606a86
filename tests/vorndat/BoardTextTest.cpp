// Threads as today's boards write them, read into the viewer's forms: plain
// references linked, character references written as characters, threads
// too large refused, bzip2 told from text. Expected texts are written in
// UTF-8 and turned into CP932 by glibc, not by our tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../support/TemporaryFolder.h"
#include "BoardText.h"
#include "Bzip2.h"
#include "Cp932.h"
#include "ThreadFile.h"
#include "ThreadFiles.h"
#include "ThreadTestSupport.h"

using vorndat_test::Sjis;

namespace {

std::string Anchor(const std::string& numbers, const std::string& text) {
    return "<a href=\"" + std::string(PLAIN_REFERENCE_TARGET) + numbers + "\" target=\"_blank\">" + text + "</a>";
}

// One post whose body is `body`.
std::string Line(const std::string& body) { return "名無し<>sage<>06/01/01 ID:a<>" + body + "<>題\n"; }

struct Case {
    std::string body;
    std::string expected;
};

TEST(ViewerThreadText, PlainReferencesInTheBodyBecomeAnchors) {
    const std::string tagged = "<a href=\"../test/read.cgi/b/1/3\" target=\"_blank\">&gt;&gt;3</a>";
    const Case cases[] = {
        {"&gt;&gt;12 だね", Anchor("12", "&gt;&gt;12") + " だね"},
        {">>12", Anchor("12", ">>12")},
        {"＞＞１２へ", Anchor("12", "＞＞１２") + "へ"},
        {"&gt;>１2", Anchor("12", "&gt;>１2")},
        {">>12-15 と >>12,15", Anchor("12-15", ">>12-15") + " と " + Anchor("12,15", ">>12,15")},
        {"＞＞３－５，９０", Anchor("3-5,90", "＞＞３－５，９０")},
        {">>1,2,3x", Anchor("1,2,3", ">>1,2,3") + "x"},
        // A separator with no number after it is text.
        {">>12- と >>12,", Anchor("12", ">>12") + "- と " + Anchor("12", ">>12") + ","},
        {"&gt;&gt;&gt;4", "&gt;" + Anchor("4", "&gt;&gt;4")},
        // Already tagged, or no reference: unchanged.
        {tagged, tagged},
        {"<a href=\"http://example.org/?q=>>5\">&gt;&gt;5</a> >>6", "<a href=\"http://example.org/?q=>>5\">&gt;&gt;5</a> " +
                                                                      Anchor("6", ">>6")},
        {"&gt;12 と &gt;&gt; 12 と >>x", "&gt;12 と &gt;&gt; 12 と >>x"},
        {"&gt;&gt;1234567", "&gt;&gt;1234567"},
        {"<br>>>7<br>", "<br>" + Anchor("7", ">>7") + "<br>"},
        // The ">" that ends a tag is no mark.
        {"<br>>7 <b>>7 </b>>7", "<br>>7 <b>>7 </b>>7"},
        {tagged + ">8", tagged + ">8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewerThreadText(Sjis(Line(c.body))), Sjis(Line(c.expected))) << c.body;
    }
}

// What the viewer's parser finds on the raw bytes, a separator after a lead
// byte that has no trail, stays what it is.
TEST(ViewerThreadText, AStrayLeadByteHidesNoSeparator) {
    std::string line = "a<>b<>c<>x\xFA<>>1\n";
    EXPECT_EQ(ViewerThreadText(line), line);
    EXPECT_EQ(ViewerThreadText("a<>b<>c<>\xFA>>1<>\n"), "a<>b<>c<>\xFA" + Anchor("1", ">>1") + "<>\n");
}

// A thread read once is in the viewer's forms: reading it again (a packed
// .DT2 given to vorn view) changes nothing.
TEST(ViewerThreadText, ReadingTwiceChangesNothing) {
    std::string once = ViewerThreadText(Sjis(Line("&gt;&gt;1>3 &#62;&#62;2 &quot;&#12354; &&#35;49; ＞＞１－２ <br>>4")));
    EXPECT_EQ(ViewerThreadText(once), once);
}

TEST(ViewerThreadText, OnlyTheBodyIsLinked) {
    std::string line = ">>1<>>>2<>>>3 ID:x<>本文<>>>4 スレ\n";
    EXPECT_EQ(ViewerThreadText(Sjis(line)), Sjis(line));
    // Every line has its own fields; "\r\n" ends one.
    std::string two = "a<>b<>c<>>>1<>\r\nd<>e<>f<>>>2<>";
    EXPECT_EQ(ViewerThreadText(two),
              "a<>b<>c<>" + Anchor("1", ">>1") + "<>\r\nd<>e<>f<>" + Anchor("2", ">>2") + "<>");
}

TEST(ViewerThreadText, CharacterReferencesAreWrittenAsTheCharacters) {
    const Case cases[] = {
        {"&quot;引用&quot;", "\"引用\""},
        {"&#12354;&#x3044;&#X3046;&#x41;", "あいうA"},
        {"&#12316;", "～"},  // the wave dash takes the code Windows gives it
        {"&#9829; &#x2665;", "&hearts; &hearts;"},
        // What would be mark-up stays the viewer's references.
        {"&#60;br&#62; &#38;hearts; &#62;&#62;3", "&lt;br&gt; &amp;hearts; " + Anchor("3", "&gt;&gt;3")},
        // No character in CP932, a control, beyond Unicode, malformed: as written.
        {"&#x1F600; &#160; &#10; &#0; &#xD800; &#1114112; &#x; &#12354 &QUOT;",
         "&#x1F600; &#160; &#10; &#0; &#xD800; &#1114112; &#x; &#12354 &QUOT;"},
        {"<a href=\"x&quot;y\">&quot;</a>", "<a href=\"x&quot;y\">\"</a>"},
        // A character that would complete the reference before it into another.
        {"&&#35;12354; &#&#x34;0; &#38;&#35;49;", "&&#35;12354; &#&#x34;0; &amp;#49;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewerThreadText(Sjis(Line(c.body))), Sjis(Line(c.expected))) << c.body;
    }
    std::string name = "&quot;名&quot;<>&#12354;<>&#x41; ID:x<>b<>&#9829;\n";
    EXPECT_EQ(ViewerThreadText(Sjis(name)), Sjis("\"名\"<>あ<>A ID:x<>b<>&hearts;\n")) << "every field";
}

TEST(Utf8ToCp932, AHeartBecomesTheHeartsReference) {
    std::string cp932;
    EXPECT_TRUE(Utf8ToCp932("a♥b\n♡", &cp932).size() == 1) << "the white heart has no code";
    std::vector<Cp932Error> errors = Utf8ToCp932("a♥b", &cp932);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(cp932, "a&hearts;b");
    errors = Utf8ToCp932("♥♥\xE2\x80\x93", &cp932);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].column, 3) << "columns count characters as written";
}

class ThreadFileTest : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = (folder.path() / name).string();
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        return path;
    }
    TemporaryFolder folder{"thread-file-test"};
};

TEST_F(ThreadFileTest, TextStartingLikeBzip2IsText) {
    std::vector<std::string> problems;
    ThreadFile file;
    std::string utf8 = "BZh1 の人<><>06/01/01<>本文 >>1<>題\n";
    ASSERT_TRUE(ReadThreadFile(Write("bzh.txt", utf8), ThreadFileUse::FOR_VIEWER, &file, &problems))
        << (problems.empty() ? "" : problems[0]);
    EXPECT_EQ(file.kind, ThreadFileKind::UTF8);
    EXPECT_EQ(file.cp932, Sjis("BZh1 の人<><>06/01/01<>本文 " + Anchor("1", ">>1") + "<>題\n"));

    std::string sjis = Sjis("BZh9ロ<><>日<>本文<>\n");
    ASSERT_TRUE(ReadThreadFile(Write("bzh.dat", sjis), ThreadFileUse::AS_WRITTEN, &file, &problems));
    EXPECT_EQ(file.kind, ThreadFileKind::SHIFT_JIS);
    EXPECT_EQ(file.cp932, sjis);
}

// A .DT2 whose text has plain references is repacked for the viewer; one
// that needs nothing is handed on as it is.
TEST_F(ThreadFileTest, PackedThreadsAreRepackedOnlyWhenTheirTextChanges) {
    std::string plain = Sjis("名<><>日<>&gt;&gt;1<>\n");
    std::string linked = Sjis("名<><>日<>" + Anchor("1", "&gt;&gt;1") + "<>\n");
    for (const std::string& text : {plain, linked}) {
        std::string packed;
        ASSERT_TRUE(HostIo::Bzip2Compress(text, &packed));
        ThreadFile file;
        std::vector<std::string> problems;
        ASSERT_TRUE(ReadThreadFile(Write("t.DT2", packed), ThreadFileUse::FOR_VIEWER, &file, &problems));
        EXPECT_EQ(file.kind, ThreadFileKind::PACKED);
        EXPECT_EQ(file.cp932, linked);
        HostIo::Bzip2Output unpacked;
        ASSERT_EQ(HostIo::Bzip2Decompress(file.packed.data(), file.packed.size(), HostIo::BZIP2_OUTPUT_LIMIT, &unpacked),
                  HostIo::Bzip2Status::Complete);
        EXPECT_EQ(std::string(unpacked.Data(), unpacked.Size()), linked);
        if (text == linked) {
            EXPECT_EQ(file.packed, packed);
        }
    }
}

TEST(ThreadSize, PostsAndMarksAgainstTheViewersLimits) {
    auto fits = [](const std::string& text) {
        char why[128];
        bool fits = ThreadFits(MeasureThread(reinterpret_cast<const unsigned char*>(text.data()), text.size()), why,
                               sizeof why);
        return fits ? std::string("fits") : std::string(why);
    };
    std::string post = "a<>b<>c<>d<>\n";
    std::string most;
    for (long k = 0; k < MAX_THREAD_POSTS; k++) most += k % 2 == 0 ? post : "a<>b<>c<>d<>\r\n\n";
    EXPECT_EQ(fits(most), "fits") << "empty lines and \"\\r\\n\" are no posts";
    EXPECT_EQ(fits(most + "x"), "100001 posts, more than the 100000 the viewer holds");

    std::string marks = "a<>b<>c<>";
    for (long k = 0; k < MAX_THREAD_MARKS / 4; k++) marks += "<br>&hearts;<br><a href=\"x/1\">y</a>";
    EXPECT_EQ(fits(marks + "\n"), "fits");
    EXPECT_EQ(fits(marks + "<br\n"), "fits") << "a cut mark is none";
    EXPECT_EQ(fits(marks + "<br>\n"), "500001 line breaks, hearts and links, more than the 500000 the viewer holds");
}

}  // namespace
