/*
 * Drives a thread view inside a headless form and checks scrolling, painting, links, popups, keys
 * and tabs. Mouse and key events enter through the form, whose coordinates are 2 pixels ahead of
 * the view's in both directions, and the view's in turn differ from thread coordinates by the
 * scroll position. Popups depend on a simulated clock, which moves only when a test advances it.
 * Tests that use a link scroll to it first, then compute its point, because that point is valid
 * just for the current scroll position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewerSupport.h"

using namespace viewer_test;
using System::Drawing::Bitmap;
using System::Drawing::Color;
using System::Drawing::Graphics;
using System::Drawing::Point;
using namespace System::Vorn::Forms;

namespace {

const Color BLACK = 0xFF000000;
const Color WHITE = 0xFFFFFFFF;
// The scroll bars begin at 492 and 380 within the view, 4 pixels beyond this area on either axis.
const int VIEW_W = 488;  // post area of the 508 x 396 view
const int VIEW_H = 376;

// 60 posts; some bodies carry the links the tests use.
std::string SampleText() {
    // Index k is the body of post k + 1. The links sit close together in posts 40 to 45, so that
    // scrolling to one brings its neighbours on screen too, and post 41 refers to itself. The long
    // line in post 5 makes the thread wider than the view, without which nothing could scroll
    // sideways.
    std::vector<std::string> bodies(60);
    bodies[4] = "wide " + std::string(300, 'w');
    bodies[39] = "see " + Ref("2");
    bodies[40] = Ref("41");
    bodies[41] = "down " + Ref("55");
    bodies[42] = "gone " + Ref("999");
    bodies[43] = "all <a href=\"../test/read.cgi/t/1/\">thread</a>";
    bodies[44] = "range " + Ref("12-15") + " end";
    return ThreadText(60, bodies);
}

class ThreadViewTest : public ::testing::Test {
protected:
    ThreadViewTest() : thread(MakeThread(SampleText())), viewer({thread}) {}

    LayoutLine& Row(int i) { return *thread->lines->get_Item(i); }
    // Posts count from 1, the list from 0.
    LayoutLine& Head(int post) { return *thread->postHeads->get_Item(post - 1); }
    void ScrollTo(int x, int y) { viewer.view->set_ScrollPosition(x, y); }
    Point Scroll() { return viewer.view->get_ScrollPosition(); }
    // Form client point in the middle of a link element.
    Point OnLink(const std::string& post) {
        Place p = FindLink(*thread, Target(post));
        EXPECT_GE(p.row, 0) << "no link to " << post;
        LayoutLine& row = Row(p.row);
        // Uses the middle of the element, so a test may step a pixel to either side and still be
        // on the link.
        return Point(viewer.FormX(p.x + p.element->width / 2), viewer.FormY(p.y + row.height / 2));
    }
    // Scrolls so that the row of the link to `post` is on screen, near the top.
    void Reveal(const std::string& post) {
        Place p = FindLink(*thread, Target(post));
        // Goes back to the left edge as well. The 40 pixels leave room above the link's row, so
        // points near the top edge are off the link.
        ScrollTo(0, p.y - 40);
    }
    bool PopupOpen() { return static_cast<bool>(viewer.view->popup); }

    // Declared before the viewer, as members are initialised in this order and the viewer is built
    // from the thread.
    Pointer<ThreadData> thread;
    Viewer viewer;
};

TEST_F(ThreadViewTest, BottomRowHoldsTabBarThenHorizontalBarBesideTheCorner) {
    ThreadView& v = *viewer.view;
    EXPECT_EQ(v.get_Bounds(), System::Drawing::Rectangle(2, 2, 508, 396));
    EXPECT_EQ(v.tabBar->get_Bounds(), System::Drawing::Rectangle(0, 380, 242, 16));
    // The tab bar's 242 and this bar's 250 pixels add up to 492, where the vertical bar begins.
    EXPECT_EQ(v.hScrollBar->get_Bounds(), System::Drawing::Rectangle(242, 380, 250, 16));
    EXPECT_EQ(v.vScrollBar->get_Bounds(), System::Drawing::Rectangle(492, 0, 16, 380));
    EXPECT_EQ(v.hoverTimer->interval, 1000);
    // One step of the vertical bar equals the height of a text row, the font height plus one.
    EXPECT_EQ(v.vScrollBar->smallChange, Control::get_DefaultFont()->get_Height() + 1);
}

TEST_F(ThreadViewTest, StatusTextIsCentredOnTheBackgroundInsteadOfTheThread) {
    ThreadView& v = *viewer.view;
    v.statusText = String("/APPS/X/07.DT2 を読み込み中です。。。");
    v.Refresh();
    // Captures the view alone, so its pixels need no form offset and can be compared directly with
    // the drawing below.
    Pointer<Bitmap> shot = Headless::Capture(Pointer<Control>(viewer.form->view));

    Pointer<Bitmap> expected(new Bitmap(VIEW_W, VIEW_H));
    Pointer<Graphics> g = Graphics::FromImage(expected);
    Pointer<System::Drawing::Font> font = Control::get_DefaultFont();
    g->Clear(v.get_BackColor());
    System::Drawing::Size size = g->MeasureString(v.statusText, font);
    g->DrawString(v.statusText, font, BLACK, (VIEW_W - size.Width) / 2, (VIEW_H - size.Height) / 2);
    // Counting the differences gives a single failure with a number instead of up to 183488
    // separate ones.
    int differing = 0;
    for (int y = 0; y < VIEW_H; y++) {
        for (int x = 0; x < VIEW_W; x++) differing += shot->GetPixel(x, y) != expected->GetPixel(x, y) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
}

// Rows are contiguous, so a row is drawn exactly when it reaches into the
// closed span sy ... sy + vh.
TEST_F(ThreadViewTest, VisibleRangeFollowsTheScrollPosition) {
    int k = Head(20).index;
    int rowEnd = Row(k).y + Row(k).height;
    // Places the top edge on the last pixel of post 20's header, exactly at its end and one pixel
    // past it, besides a few ordinary positions.
    int cases[] = {0, 1, rowEnd, rowEnd - 1, rowEnd + 1, Row(k).y, 1000};
    for (int sy : cases) {
        ScrollTo(0, sy);
        // A position cut down to the scroll range would make the rest of the check meaningless.
        ASSERT_EQ(Scroll().Y, sy);
        int first = -1;
        // The end index is exclusive, and equals the row count when no row starts below the view.
        int end = thread->lines->count;
        for (int i = 0; i < thread->lines->count; i++) {
            int top = Row(i).y;
            int bottom = top + Row(i).height;
            if (first < 0 && bottom >= sy) first = i;
            // Strictly greater: a row whose top lies exactly at sy + 376 still belongs to the
            // range.
            if (top > sy + VIEW_H) {
                end = i;
                break;
            }
        }
        EXPECT_EQ(thread->firstVisibleLine, first) << "sy " << sy;
        EXPECT_EQ(thread->endVisibleLine, end) << "sy " << sy;
    }
    ScrollTo(0, rowEnd);
    EXPECT_EQ(thread->firstVisibleLine, k) << "a row ending exactly at the top counts as visible";
}

// The post number is underlined along its element's bottom row; the
// underline lands where the row was placed for the current scroll.
TEST_F(ThreadViewTest, RowsArePaintedAtTheirPlacesAfterScrolling) {
    for (int sy : {0, 157, 700}) {
        ScrollTo(0, sy);
        for (int post = 1; post <= 60; post++) {
            LayoutLine& head = Head(post);
            Pointer<LayoutElement> number = head.elements->get_Item(0);
            // The number is centred vertically in its header row, which can be higher than the
            // element.
            int top = head.y - sy + (head.height - number->height) / 2;
            int line = top + number->height - 1;
            // Heads whose underline is outside the post area have no pixel to look at.
            if (top < 0 || line >= VIEW_H) continue;
            for (int x = 0; x < number->width; x++) {
                ASSERT_EQ(viewer.Pixel(2 + head.x + x, 2 + line), BLACK) << "post " << post << " sy " << sy;
            }
            // The pixel just left of the number must be background, which catches a row painted
            // too far to the left.
            EXPECT_EQ(viewer.Pixel(2 + head.x - 1, 2 + line), WHITE);
        }
    }
    ScrollTo(0, 0);
    EXPECT_EQ(viewer.Pixel(2 + 200, 2 + Row(1).y + 1), ViewerColors::TITLE_BACK) << "title row background";
}

TEST_F(ThreadViewTest, HitTestFindsElementsOfVisibleRowsOnly) {
    Reveal("2");
    Place p = FindLink(*thread, Target("2"));
    Point s = Scroll();
    // HitTest takes view coordinates, so the scroll position is subtracted from the place in the
    // thread.
    int y = p.y - s.Y + 3;
    EXPECT_EQ(viewer.view->HitTest(p.x - s.X, y).get(), p.element.get());
    // The right edge is exclusive: the last pixel belongs to the element and the next one does
    // not. The link ends its row, so past it there is nothing else to hit.
    EXPECT_EQ(viewer.view->HitTest(p.x - s.X + p.element->width - 1, y).get(), p.element.get());
    EXPECT_TRUE(viewer.view->HitTest(p.x - s.X + p.element->width, y).IsNull()) << "past the row's end";
    EXPECT_TRUE(viewer.view->HitTest(Row(p.row).x - s.X - 1, y).IsNull()) << "left of the row";
    EXPECT_TRUE(viewer.view->HitTest(10, VIEW_H + 100).IsNull()) << "below the visible rows";
}

TEST_F(ThreadViewTest, PopupOpensAfterOneIntervalAtPointerPlus16) {
    Reveal("2");
    Point at = OnLink("2");
    Headless::MouseMove(viewer.form, at.X, at.Y);
    // Stops one millisecond short of the 1000 ms interval, so that the next step proves the exact
    // moment.
    Headless::AdvanceClock(999);
    EXPECT_FALSE(PopupOpen());
    Headless::AdvanceClock(1);
    ASSERT_TRUE(PopupOpen());
    ReferencePopup& popup = *viewer.view->popup;
    // Form at (48, 16), view at (2, 2) inside it, the view's point at - (2, 2).
    EXPECT_EQ(popup.get_Location(), Point(48 + at.X + 16, 16 + at.Y + 16));
    // Post 2: header and one body row; the spacer is left out.
    ASSERT_EQ(popup.lines->count, 2);
    LayoutLine& head = Head(2);
    LayoutLine& body = Row(head.index + 1);
    // The popup refers to the thread's own rows, hence the comparison of addresses.
    EXPECT_EQ(popup.lines->get_Item(0).get(), &head);
    EXPECT_EQ(popup.lines->get_Item(1).get(), &body);
    // The widest right edge counts, with the row's indent included, plus 4; the height is the sum
    // of the rows plus the same 4.
    EXPECT_EQ(popup.width, std::max(head.x + head.width, body.x + body.width) + 4);
    EXPECT_EQ(popup.height, head.height + body.height + 4);
    EXPECT_TRUE(popup.get_Visible());

    Headless::MouseMove(viewer.form, at.X + 1, at.Y);
    EXPECT_FALSE(PopupOpen()) << "any move closes it";
    Headless::AdvanceClock(1000);
    ASSERT_TRUE(PopupOpen()) << "resting again opens a new one";
    Headless::MouseDown(viewer.form, 300, 5, MouseButtons::Right);
    EXPECT_FALSE(PopupOpen()) << "any click closes it";
}

// The second move comes at 600 ms. At 1200 ms just 600 have passed since then, so nothing opens
// until 1600. In the second half the pointer leaves the link after 500 ms, and even a long wait
// must not open a popup.
TEST_F(ThreadViewTest, EveryMoveRestartsTheCountdownAndOtherElementsStopIt) {
    Reveal("2");
    Point at = OnLink("2");
    Headless::MouseMove(viewer.form, at.X, at.Y);
    Headless::AdvanceClock(600);
    Headless::MouseMove(viewer.form, at.X - 1, at.Y);
    Headless::AdvanceClock(600);
    EXPECT_FALSE(PopupOpen());
    Headless::AdvanceClock(400);
    EXPECT_TRUE(PopupOpen());

    Headless::MouseMove(viewer.form, at.X, at.Y);
    Headless::AdvanceClock(500);
    Headless::MouseMove(viewer.form, 2 + 30, 2 + 5);  // onto the logo row
    Headless::AdvanceClock(3000);
    EXPECT_FALSE(PopupOpen());
}

// The last post has no following head to mark its end, so the popup must stop before the closing
// spacer by another way. Header and three body rows make four lines, the spacer is at index + 4,
// and the thread ends at index + 5.
TEST_F(ThreadViewTest, PopupOfTheLastPostEndsWithItsLastBodyRow) {
    std::vector<std::string> bodies = {"a", "two<br>rows " + Ref("3"), "last<br>of<br>all"};
    Pointer<ThreadData> small = MakeThread(ThreadText(3, bodies));
    Viewer v({small});
    Place p = FindLink(*small, Target("3"));
    Headless::MouseMove(v.form, v.FormX(p.x + 2), v.FormY(p.y + 3));
    Headless::AdvanceClock(1000);
    ASSERT_TRUE(v.view->popup);
    LayoutLine& head = *small->postHeads->get_Item(2);
    ASSERT_EQ(v.view->popup->lines->count, 4);
    EXPECT_EQ(v.view->popup->lines->get_Item(3).get(), small->lines->get_Item(head.index + 3).get());
    EXPECT_EQ(head.index + 5, small->lines->count) << "only the closing spacer follows";
}

TEST_F(ThreadViewTest, ClickJumpsOnlyToPostsAboveTheView) {
    Reveal("2");
    Point before = Scroll();
    Point at = OnLink("55");
    Headless::Click(viewer.form, at.X, at.Y);
    EXPECT_EQ(Scroll(), before) << "a post below the view";
    at = OnLink("2");
    ScrollTo(25, before.Y);
    // The point was computed at scroll x 0; scrolling right by 25 moves the link 25 pixels to the
    // left.
    Headless::Click(viewer.form, at.X - 25, at.Y);
    EXPECT_EQ(Scroll(), Point(0, Head(2).y)) << "header at the top, fully left";

    Reveal("12-15");
    before = Scroll();
    at = OnLink("12-15");
    Headless::Click(viewer.form, at.X, at.Y);
    EXPECT_EQ(Scroll(), Point(0, Head(12).y)) << "a range names its first post";
}

// Post 41 links to itself, so its header and the link can be placed exactly. With the header's end
// at the top edge it counts as visible and the click does nothing; one pixel further down the
// click jumps back to it. This agrees with the inclusive top edge of the visible range.
TEST_F(ThreadViewTest, HeaderEndingExactlyAtTheTopCountsAsOnScreen) {
    LayoutLine& head = Head(41);
    int sy = head.y + head.height;
    ScrollTo(0, sy);
    Point at = OnLink("41");
    Headless::Click(viewer.form, at.X, at.Y);
    EXPECT_EQ(Scroll(), Point(0, sy));
    ScrollTo(0, sy + 1);
    at = OnLink("41");
    Headless::Click(viewer.form, at.X, at.Y);
    EXPECT_EQ(Scroll(), Point(0, head.y));
}

// Past the last post, no number, or a target ending in "/": inert.
TEST_F(ThreadViewTest, LinksThatNameNoExistingPostDoNothing) {
    for (const char* target : {"999", ""}) {
        Reveal(target);
        Point before = Scroll();
        Point at = OnLink(target);
        Headless::MouseMove(viewer.form, at.X, at.Y);
        // Twice the popup interval, so a countdown that was started by mistake would have run out.
        Headless::AdvanceClock(2000);
        EXPECT_FALSE(PopupOpen()) << "link to '" << target << "'";
        Headless::Click(viewer.form, at.X, at.Y);
        EXPECT_EQ(Scroll(), before);
    }
}

TEST(ReferenceNumberTest, PostNumberAfterTheLastSlash) {
    // Reads digits from the last slash up to the first other character, so "12-15" gives 12 and
    // "4n" gives 4. Without a slash or without digits after it the result is 0, which names no
    // post as they start at 1. A number too large for an int is held at 2147483647.
    struct Case { const char* link; int number; } cases[] = {
        {"../test/read.cgi/t/1/12", 12}, {"../t/1/12-15", 12}, {"../t/1/4n", 4}, {"../t/1/", 0},
        {"12", 0}, {"", 0}, {"/0", 0}, {"a/b/7/x", 0}, {"/99999999999999999999", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(ThreadView::ReferenceNumber(String(c.link)), c.number) << c.link;
}

TEST_F(ThreadViewTest, KeysMoveTheScrollBarsByTheTable) {
    ScrollBar& v = *viewer.view->vScrollBar;
    ScrollBar& h = *viewer.view->hScrollBar;
    // These bounds keep a step from the start position inside the range in both directions, so a
    // wrong step is not hidden by the limits.
    ASSERT_GT(h.maximum, 100);
    ASSERT_GT(v.maximum, 1500);
    const int startX = 40;
    const int startY = 1000;
    int small = v.smallChange;
    int large = v.largeChange;
    int hsmall = h.smallChange;
    // Two key codes share each movement. With a large step of 376, codes 34 and 99 go from 1000 to
    // 1376. The last three codes must leave the position alone.
    struct Case { int key; int x; int y; } cases[] = {
        {33, startX, startY - large}, {105, startX, startY - large},
        {34, startX, startY + large}, {99, startX, startY + large},
        {35, startX, v.maximum}, {97, startX, v.maximum},
        {36, startX, 0}, {103, startX, 0},
        {37, startX - hsmall, startY}, {100, startX - hsmall, startY},
        {38, startX, startY - small}, {104, startX, startY - small},
        {39, startX + hsmall, startY}, {102, startX + hsmall, startY},
        {40, startX, startY + small}, {98, startX, startY + small},
        {101, startX, startY}, {13, startX, startY}, {65, startX, startY},
    };
    for (const Case& c : cases) {
        ScrollTo(startX, startY);
        Headless::PressKey(viewer.form, c.key);
        EXPECT_EQ(Scroll(), Point(c.x, c.y)) << "key " << c.key;
    }
    ScrollTo(0, 0);
    Headless::PressKey(viewer.form, 38);
    EXPECT_EQ(Scroll(), Point(0, 0)) << "kept in range";
}

// Page Down steps by the post area that is shown, so that no pixel row of the
// thread is skipped between pages, and the end shows the last row whole.
TEST_F(ThreadViewTest, PagesAndTheEndFollowThePostArea) {
    ScrollBar& v = *viewer.view->vScrollBar;
    ScrollBar& h = *viewer.view->hScrollBar;
    EXPECT_EQ(v.largeChange, VIEW_H);
    EXPECT_EQ(h.largeChange, VIEW_W);
    // The maximum is the last scroll position and not the thread's full height, so content size
    // minus the shown area.
    EXPECT_EQ(v.maximum, thread->height - VIEW_H);
    EXPECT_EQ(h.maximum, thread->width - VIEW_W);
    for (int page = 1; page <= 3; page++) {
        Headless::PressKey(viewer.form, 34);
        // The pages begin at 376, 752 and 1128.
        EXPECT_EQ(Scroll().Y, page * VIEW_H) << "page " << page;
    }
    Headless::PressKey(viewer.form, 35);
    // Far beyond the range on purpose; the position is held at the maximum, which the width check
    // below relies on.
    ScrollTo(1 << 20, Scroll().Y);
    LayoutLine& last = Row(thread->lines->count - 1);
    EXPECT_EQ(last.y + last.height - Scroll().Y, VIEW_H) << "the last row ends at the bottom of the post area";
    EXPECT_EQ(thread->width - Scroll().X, VIEW_W) << "the widest row ends at the right of the post area";
}

TEST(ThreadViewTabs, EachThreadKeepsItsOwnScrollPosition) {
    Pointer<ThreadData> a = MakeThread(ThreadText(80));
    Pointer<ThreadData> b = MakeThread(ThreadText(70));
    Viewer viewer({a, b});
    ThreadView& v = *viewer.view;
    v.set_ScrollPosition(0, 500);
    // Changing the tab has to store the old thread's position before the new thread's is applied,
    // or the values checked below would mix.
    v.tabBar->set_SelectedIndex(1);
    EXPECT_EQ(v.currentThread.get(), b.get());
    EXPECT_EQ(v.get_ScrollPosition(), Point(0, 0)) << "a thread shown first starts at the top";
    v.set_ScrollPosition(0, 120);
    v.tabBar->set_SelectedIndex(0);
    EXPECT_EQ(v.get_ScrollPosition(), Point(0, 500));
    // The scroll range must follow the thread now shown, as the two differ in length.
    EXPECT_EQ(v.vScrollBar->maximum, a->height - VIEW_H);
    v.tabBar->set_SelectedIndex(1);
    EXPECT_EQ(v.get_ScrollPosition(), Point(0, 120));
}

// A null thread keeps its tab, so painting, hit tests and the hover countdown must cope with
// having no current thread. The point used is where the other tab's link lies, so a view still
// holding that thread would be noticed.
TEST(ThreadViewTabs, TabOfAFileThatDidNotLoadShowsNothing) {
    Pointer<ThreadData> a = MakeThread(ThreadText(10, {Ref("2")}));
    Viewer viewer({a, Pointer<ThreadData>()});
    ThreadView& v = *viewer.view;
    Place p = FindLink(*a, Target("2"));
    v.tabBar->set_SelectedIndex(1);
    EXPECT_TRUE(v.currentThread.IsNull());
    EXPECT_EQ(viewer.Pixel(2 + 100, 2 + 100), v.get_BackColor()) << "only the control's base";
    EXPECT_TRUE(v.HitTest(p.x + 1, p.y + 1).IsNull());
    Headless::MouseMove(viewer.form, 2 + p.x + 1, 2 + p.y + 1);
    Headless::AdvanceClock(2000);
    EXPECT_TRUE(v.popup.IsNull());
    v.tabBar->set_SelectedIndex(0);
    // White is the background of a shown thread, so going back to the first tab has painted it
    // again.
    EXPECT_EQ(viewer.Pixel(2 + 480, 2 + 100), WHITE);
}

}  // namespace
