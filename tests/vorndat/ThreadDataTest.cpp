/*
 * Builds threads from the bytes of small thread files and compares the resulting rows with
 * expected element lists. A line holds name, mail, date, body and title in that order, split by
 * "<>". Rows 0 to 2 are the logo, the title and an empty row; posts start at row 3 with a header,
 * then body rows, then an empty spacer. The tests go through the ThreadTest fixture, whose Build
 * runs the ThreadData constructor, and read rows back as UTF-8 views, so expectations can be
 * written as plain literals. Input with Japanese text has to pass through Sjis first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ThreadTestSupport.h"

namespace vorndat_test {
namespace {

// An empty mail field gives a GREEN name without underline. A filled one turns the name BLUE and
// underlined, and the mail follows it in PURPLE within square brackets.
const unsigned int GREEN = ViewerColors::NAME_NO_MAIL;
const unsigned int BLUE = ViewerColors::NAME_MAIL;
const unsigned int PURPLE = ViewerColors::MAIL;
const unsigned int TITLE = ViewerColors::TITLE;

using Rows = std::vector<std::vector<ElementView>>;

// Rows 3 ... of a thread (the posts), as element lists.
Rows PostRows(const System::Pointer<ThreadData>& thread) {
    Rows rows;
    for (int k = 3; k < thread->lines->count; k++) rows.push_back(Elements(*thread->lines->get_Item(k)));
    return rows;
}

// The offsets tell apart rows that have equal element lists: an empty body row sits at 24, the
// spacer after a post at 0.
std::vector<int> PostRowOffsets(const System::Pointer<ThreadData>& thread) {
    std::vector<int> xs;
    for (int k = 3; k < thread->lines->count; k++) xs.push_back(thread->lines->get_Item(k)->x);
    return xs;
}

// The name and mail elements are passed in ready made because their count varies: a trip adds one
// and a filled mail field adds another. The date is expected as a single element together with its
// label, even when it is the empty string.
std::vector<ElementView> Header(int number, std::vector<ElementView> nameAndMail, const std::string& date) {
    std::vector<ElementView> row = {Text(std::to_string(number), BLACK, false, true), Text(" 名前： ")};
    row.insert(row.end(), nameAndMail.begin(), nameAndMail.end());
    row.push_back(Text(" 投稿日： " + date));
    return row;
}

// One line that uses all five fields. The "</b>" in the name ends the bold part, so the name
// becomes two elements, and the trip keeps its trailing space. The mail after that trip is
// "[sage]", without the leading space that it has after a plain name.
TEST_F(ThreadTest, ExamplePostElementByElement) {
    auto thread = Build(Sjis(
        "Anon</b>◆abc <b><>sage<>06/01/01 12:00 ID:x<>hi<br>see <a href=\"../test/read.cgi/b/1/2\" "
        "target=\"_blank\">&gt;&gt;2</a><>Title\n"));
    ElementView logo{"logo", "", 0, false, false, ""};
    EXPECT_EQ(Elements(Row(thread, 0)), std::vector<ElementView>{logo});
    EXPECT_EQ(Row(thread, 0).backColor, ViewerColors::LOGO_BACK);
    EXPECT_EQ(Elements(Row(thread, 1)), std::vector<ElementView>{Text("Title", TITLE, true, false)});
    EXPECT_EQ(Row(thread, 1).backColor, ViewerColors::TITLE_BACK);
    EXPECT_EQ(Row(thread, 1).x, 32);
    EXPECT_EQ(Row(thread, 1).height, 30);
    EXPECT_TRUE(Elements(Row(thread, 2)).empty());

    // The references in the anchor text are decoded to ">>2", and the link keeps just the href
    // value; the other attribute of the tag leaves no trace.
    Rows expected = {
        Header(1, {Text("Anon", BLUE, true, true), Text("◆abc ", BLUE, false, true), Text("[sage]", PURPLE, true, false)},
               "06/01/01 12:00 ID:x"),
        {Text("hi")},
        {Text("see "), Link(">>2", "../test/read.cgi/b/1/2")},
        {},
    };
    EXPECT_EQ(PostRows(thread), expected);
    // Header at 8, two body rows at 24, spacer at 0.
    EXPECT_EQ(PostRowOffsets(thread), (std::vector<int>{8, 24, 24, 0}));
    EXPECT_EQ(thread->postCount, 1);
    ASSERT_EQ(thread->postHeads->count, 1);
    // Compares addresses: postHeads must refer to the very row object that is in lines, not to an
    // equal copy.
    EXPECT_EQ(thread->postHeads->get_Item(0).get(), &Row(thread, 3));
}

TEST_F(ThreadTest, NameAndMailColours) {
    struct Case {
        std::string nameField;
        std::string mail;
        std::vector<ElementView> expected;
    };
    const Case cases[] = {
        {"名無し", "", {Text("名無し", GREEN, true, false)}},
        {"a</b>◆t<b>", "", {Text("a", GREEN, true, false), Text("◆t", GREEN, false, false)}},
        {"x", "m", {Text("x", BLUE, true, true), Text(" [m]", PURPLE, true, false)}},
        // Only a trip: the name is empty.
        {"</b>◆t<b>", "", {Text("", GREEN, true, false), Text("◆t", GREEN, false, false)}},
    };
    for (const Case& c : cases) {
        auto thread = Build(Sjis(c.nameField + "<>" + c.mail + "<>d<>b<>\n"));
        EXPECT_EQ(Elements(Row(thread, 3)), Header(1, c.expected, "d")) << "name field " << c.nameField;
    }
}

// Both inputs hold no post, the second one because it consists of line ends alone. The title and
// spacer rows exist even then.
TEST_F(ThreadTest, EmptyFileHasOnlyTheFixedRows) {
    for (const std::string& bytes : {std::string(), std::string("\r\n\n\r")}) {
        auto thread = Build(bytes);
        ASSERT_EQ(thread->lines->count, 3);
        EXPECT_EQ(thread->postCount, 0);
        EXPECT_EQ(thread->postHeads->count, 0);
        // Logo 40, title 30 and the spacer, which is one pixel higher than the font. No post row
        // is there to exceed the logo, so the width stays 120.
        EXPECT_EQ(thread->height, LOGO_HEIGHT + 30 + FontHeight() + 1);
        EXPECT_EQ(thread->width, LOGO_WIDTH);
    }
}

TEST_F(ThreadTest, LineEndsGiveNoEmptyPosts) {
    // The doubled ends matter most: the empty line between two ends must not count as a post.
    for (const char* end : {"\r\n", "\n", "\r", "\n\n", "\r\n\r\n"}) {
        std::string e(end);
        auto thread = Build("a<><>d<>x<>" + e + "b<><>d<>y<>" + e);
        EXPECT_EQ(thread->postCount, 2) << "line end " << testing::PrintToString(e);
        // Three fixed rows plus header, one body row and spacer for each of the two posts, 9 in
        // total.
        EXPECT_EQ(thread->lines->count, 3 + 2 * 3);
    }
    // The last line needs no line end.
    EXPECT_EQ(Build("a<><>d<>x<>\nb<><>d<>y<>")->postCount, 2);
}

TEST_F(ThreadTest, EmptyBodyGivesOneEmptyBodyRow) {
    auto thread = Build("n<><>d<><>\n");
    // The first empty list is the body row and the second the spacer; only the offsets checked
    // next can tell them apart.
    EXPECT_EQ(PostRows(thread), (Rows{Header(1, {Text("n", GREEN, true)}, "d"), {}, {}}));
    EXPECT_EQ(PostRowOffsets(thread), (std::vector<int>{8, 24, 0}));
}

// The first line has an empty title field and is passed over, the second supplies "Late", and
// "Later" on the third must not replace it.
TEST_F(ThreadTest, TitleComesFromTheFirstLineThatHasOne) {
    auto thread = Build("a<><>d<>x<>\nb<><>d<>y<>Late\nc<><>d<>z<>Later\n");
    EXPECT_EQ(Elements(Row(thread, 1)), std::vector<ElementView>{Text("Late", TITLE, true, false)});
    EXPECT_EQ(thread->postCount, 3);
}

// Posts in a row that carry the same name, then names of the same length
// that differ only in their last byte, an empty one and a trip.
TEST_F(ThreadTest, EachPostShowsItsOwnNameAfterOthers) {
    // The order of the names is the point of the test. If a name were carried over from the
    // previous post, or matched by its length or first bytes alone, one of these neighbours would
    // show the wrong text.
    const std::vector<std::string> names = {"名無し", "名無し", "名無い", "名無し", "", "名無し</b>◆t<b>", "名無し", "a"};
    std::string text;
    for (const std::string& name : names) text += name + "<><>d<>b<>\n";
    auto thread = Build(Sjis(text));
    const std::vector<std::vector<ElementView>> expected = {
        {Text("名無し", GREEN, true, false)},
        {Text("名無し", GREEN, true, false)},
        {Text("名無い", GREEN, true, false)},
        {Text("名無し", GREEN, true, false)},
        {Text("", GREEN, true, false)},
        {Text("名無し", GREEN, true, false), Text("◆t", GREEN, false, false)},
        {Text("名無し", GREEN, true, false)},
        {Text("a", GREEN, true, false)},
    };
    ASSERT_EQ(thread->postHeads->count, static_cast<int>(names.size()));
    for (size_t k = 0; k < names.size(); k++)
        EXPECT_EQ(Elements(*thread->postHeads->get_Item(static_cast<int>(k))), Header(static_cast<int>(k) + 1, expected[k], "d"))
            << "post " << k + 1;
}

TEST_F(ThreadTest, PostNumbersAndHeads) {
    // The three bodies have two rows, one row and an empty row, so the heads are not evenly spaced
    // and a fixed step between them would fail.
    auto thread = Build("a<><>d<>x<br>y<>\nb<><>d<>z<>\nc<><>d<><>\n");
    ASSERT_EQ(thread->postHeads->count, 3);
    for (int k = 0; k < 3; k++) {
        LayoutLine& head = *thread->postHeads->get_Item(k);
        EXPECT_EQ(Elements(head)[0], Text(std::to_string(k + 1), BLACK, false, true));
        // A row's index is its position in lines, which lets other code go from a head to the rows
        // below it.
        EXPECT_EQ(thread->lines->get_Item(head.index).get(), &head);
    }
    // The first post takes four rows: header, "x", "y" and spacer. The second head is therefore
    // row 7.
    EXPECT_EQ(thread->postHeads->get_Item(1)->index, 3 + 4);
}

// A "<b>" or "</b>" in the body drops the text gathered before it. In the first line "<b>" drops
// "hidden" and "</b>" drops "shown", which leaves "also".
TEST_F(ThreadTest, BoldAndTripTagsInTheBodyHideTheTextBeforeThem) {
    auto thread = Build("n<><>d<>hidden<b>shown</b>also<>\n");
    EXPECT_EQ(PostRows(thread)[1], std::vector<ElementView>{Text("also")});
    auto second = Build("n<><>d<>before<b>after<>\n");
    EXPECT_EQ(PostRows(second)[1], std::vector<ElementView>{Text("after")});
}

TEST_F(ThreadTest, UnlistedTagsAndStrayBracketsStayText) {
    // "<b " is not the tag "<b>" and stays as typed. In "<<>" the first bracket is text and the
    // remaining two characters are the separator that ends the body.
    auto thread = Build(Sjis("n<><>d<><font color=red>赤</font> a<b <<>\n"));
    EXPECT_EQ(PostRows(thread)[1], std::vector<ElementView>{Text("<font color=red>赤</font> a<b <")});
    // A "<" as the last byte of a line is text too.
    auto last = Build("n<><>d<>x<>t<");
    EXPECT_EQ(Elements(Row(last, 1)), std::vector<ElementView>{Text("t<", TITLE, true, false)});
}

TEST_F(ThreadTest, HeartsAndReferencesInTheBody) {
    auto thread = Build("n<><>d<>a&hearts;&hearts;b&amp;&hearts<>\n");
    // Neighbouring hearts have no empty text element between them. "&amp;" becomes "&" inside the
    // running text, while "&hearts" without its semicolon stays literal, so both end up in one
    // element.
    EXPECT_EQ(PostRows(thread)[1], (std::vector<ElementView>{Text("a"), Heart(), Heart(), Text("b&&hearts")}));
}

// An unfinished tag also swallows the "<>" appended to the body, yet the post must still be closed
// with the text before the tag kept. An anchor with no text leaves no link element behind.
TEST_F(ThreadTest, LinksWithoutTheirEnd) {
    struct Case {
        std::string body;
        std::vector<ElementView> expected;
    };
    const Case cases[] = {
        {"<a href=\"t\">x</a>y", {Link("x", "t"), Text("y")}},
        // No ">" after the target: the rest of the line is part of the tag.
        {"a<a href=\"t\" x", {Text("a")}},
        // No closing quotation mark: the target runs to the end of the line.
        {"a<a href=\"target", {Text("a")}},
        // Anchor text without an opening tag links nowhere.
        {"x</a>", {Link("x", "")}},
        {"<a href=\"t\"></a>z", {Text("z")}},
    };
    for (const Case& c : cases) {
        auto thread = Build("n<><>d<>" + c.body + "<>\n");
        EXPECT_EQ(PostRows(thread)[1], c.expected) << "body " << c.body;
    }
}

// Adds up the rows independently: each row starts where the one above ends, and the thread's size
// must match the totals. The title is left empty because a title does not count towards the width.
TEST_F(ThreadTest, RowTopsAndThreadSize) {
    auto thread = Build(Sjis("名前<>m<>2006/01/01<>本文&hearts;<br><>\n"));
    int y = 0;
    int width = 0;
    for (int k = 0; k < thread->lines->count; k++) {
        LayoutLine& row = Row(thread, k);
        EXPECT_EQ(row.index, k);
        EXPECT_EQ(row.y, y) << "row " << k;
        y += row.height;
        width = std::max(width, row.x + row.width);
    }
    EXPECT_EQ(thread->height, y);
    EXPECT_EQ(thread->width, width);
    EXPECT_EQ(Row(thread, 0).height, LOGO_HEIGHT);
    EXPECT_EQ(Row(thread, 2).height, FontHeight() + 1);
}

TEST_F(ThreadTest, TitleNeverWidensTheThread) {
    std::string title(400, 'T');
    auto thread = Build("n<><>d<>b<>" + title + "\n");
    EXPECT_EQ(Elements(Row(thread, 1)).size(), 1u);
    // The long title is measured in its own row but left out of the thread's width, so the row
    // reaches past it.
    EXPECT_GT(Row(thread, 1).x + Row(thread, 1).width, thread->width);
}

// Lines that break the field order lose no text: content met before the date
// field has ended follows the header row, and a line cut short is closed as
// if its missing separators were there, keeping its post number.
TEST_F(ThreadTest, BrokenLinesKeepTheirText) {
    struct Case {
        std::string line;
        Rows expected;
    };
    // A heart, break or link met too early moves the text before it into the first body row, and
    // the header keeps what follows. For "a&hearts;b" the name is "b" and the body row starts with
    // "a" and the heart. In "n<>m<br>" the mail text moves down, so the mail counts as empty and
    // the name is GREEN.
    const Case cases[] = {
        {"plain text", {Header(1, {Text("plain text", GREEN, true)}, ""), {}}},
        {"n<>m", {Header(1, {Text("n", BLUE, true, true), Text(" [m]", PURPLE, true, false)}, ""), {}}},
        {"n<><>date", {Header(1, {Text("n", GREEN, true)}, "date"), {}}},
        {"a&hearts;b<><>d<>c<>", {Header(1, {Text("b", GREEN, true)}, "d"), {Text("a"), Heart(), Text("c")}, {}}},
        {"a<br>b<><>d<>c<>", {Header(1, {Text("b", GREEN, true)}, "d"), {Text("a")}, {Text("c")}, {}}},
        {"<a href=\"t\">x</a><><>d<>c<>", {Header(1, {Text("", GREEN, true)}, "d"), {Link("x", "t"), Text("c")}, {}}},
        {"n<>m<br>", {Header(1, {Text("n", GREEN, true)}, ""), {Text("m")}, {}}},
    };
    for (const Case& c : cases) {
        // The complete second line shows that a broken one neither absorbs the next post nor
        // disturbs its number.
        auto thread = Build(c.line + "\nz<><>d<>next<>\n");
        Rows rows = PostRows(thread);
        ASSERT_GE(rows.size(), c.expected.size()) << "line " << c.line;
        // Compares only the leading rows, since the rows of the second post come after them.
        EXPECT_EQ(Rows(rows.begin(), rows.begin() + static_cast<long>(c.expected.size())), c.expected)
            << "line " << c.line;
        EXPECT_EQ(thread->postCount, 2) << "line " << c.line;
        EXPECT_EQ(Elements(*thread->postHeads->get_Item(1))[0], Text("2", BLACK, false, true)) << "line " << c.line;
    }
}

TEST_F(ThreadTest, FirstThreadMakesThePictures) {
    // SetUp has already filled both pictures, so they are cleared to make the ThreadData
    // constructor create them itself.
    logoBitmap.Clear();
    heartBitmap.Clear();
    Build("");
    ASSERT_FALSE(logoBitmap.IsNull());
    ASSERT_FALSE(heartBitmap.IsNull());
    // The heart, row by row ('#' red, '.' as a new bitmap leaves it).
    const char* heart[12] = {
        ".#...#..", "###.###.", "#######.", "#######.", "#######.", ".#####..",
        ".#####..", ".#####..", "..###...", "..###...", "...#....", "........",
    };
    ASSERT_EQ(heartBitmap->get_Width(), 8);
    ASSERT_EQ(heartBitmap->get_Height(), 12);
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 8; x++) {
            unsigned int expected = heart[y][x] == '#' ? 0xFFFF0000 : 0;
            EXPECT_EQ(heartBitmap->GetPixel(x, y), expected) << "heart pixel " << x << "," << y;
        }
    }
    // Later threads share them.
    System::Drawing::Bitmap* logo = logoBitmap.get();
    Build("");
    // An unchanged address proves that the second thread did not create the logo again.
    EXPECT_EQ(logoBitmap.get(), logo);
}

TEST_F(ThreadTest, LargeThreadBuildsWithEveryPost) {
    const int posts = 20000;
    std::string text;
    // Header, two body rows and spacer make four rows a post, 80003 rows with the fixed ones.
    // After the separator the body begins with ">>1", which is plain text here because no anchor
    // surrounds it.
    for (int k = 0; k < posts; k++) text += "n<>sage<>06/01/01 ID:x<>>>1 body<br>second<>\n";
    auto thread = Build(text);
    EXPECT_EQ(thread->postCount, posts);
    EXPECT_EQ(thread->lines->count, 3 + posts * 4);
}

}  // namespace
}  // namespace vorndat_test
