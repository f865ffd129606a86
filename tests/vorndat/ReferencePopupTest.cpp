/*
 * Checks the pop-up that opens when the pointer rests on a reference to another post: its frame
 * and colours, where its rows lie, its hit testing and which thread it takes the post from. Each
 * test builds threads from text in memory, shows them in a Viewer, moves the headless mouse onto a
 * link and advances the test clock until the timer opens the pop-up. Expected positions are worked
 * out from the thread's own layout lines, so they follow the font.
 */
#include <gtest/gtest.h>

#include "ViewerSupport.h"

using namespace viewer_test;
using System::Drawing::Bitmap;
using System::Drawing::Color;
using namespace System::Vorn::Forms;

namespace {

const Color FRAME = 0xFF000000;
const Color PALE_YELLOW = ViewerColors::POPUP_BACK;
const Color LINK_BLUE = ViewerColors::LINK;

class ReferencePopupTest : public ::testing::Test {
protected:
    // Only post 2 holds a link, and it leads to post 3. The viewer is built from thread, so thread
    // must stay declared before it.
    ReferencePopupTest()
        : thread(MakeThread(ThreadText(4, {"one", "see " + Ref("3") + " and more", "x", "y"}))), viewer({thread}) {}

    // Rests the pointer on the link to post `post` until the pop-up opens.
    Pointer<ReferencePopup> Open(const std::string& post) {
        Place p = FindLink(*thread, Target(post));
        // The small offsets put the pointer inside the link, not on its edge. FormX and FormY turn
        // the view's coordinates into the form's.
        Headless::MouseMove(viewer.form, viewer.FormX(p.x + 2), viewer.FormY(p.y + 4));
        // Has to follow the move, which starts the timer. The pointer returned below is null if
        // nothing opened, so callers check it.
        Headless::AdvanceClock(1000);
        return viewer.view->popup;
    }

    Pointer<ThreadData> thread;
    Viewer viewer;
};

TEST_F(ReferencePopupTest, FramedPaleYellowBoxWithRowsShiftedTwoPixels) {
    // Post 2 itself, opened from a second thread's link to it.
    Pointer<ThreadData> other = MakeThread(ThreadText(3, {Ref("2"), "see " + Ref("3") + " and more", "z"}));
    Viewer v({other});
    Place link = FindLink(*other, Target("2"));
    Headless::MouseMove(v.form, v.FormX(link.x + 2), v.FormY(link.y + 4));
    Headless::AdvanceClock(1000);
    ASSERT_TRUE(v.view->popup);
    ReferencePopup& popup = *v.view->popup;
    Pointer<Bitmap> shot = Headless::Capture(Pointer<Control>(v.view->popup));
    int w = popup.width;
    int h = popup.height;
    ASSERT_EQ(shot->get_Width(), w);
    ASSERT_EQ(shot->get_Height(), h);
    for (int x = 0; x < w; x++) {
        ASSERT_EQ(shot->GetPixel(x, 0), FRAME);
        ASSERT_EQ(shot->GetPixel(x, h - 1), FRAME);
    }
    for (int y = 0; y < h; y++) {
        ASSERT_EQ(shot->GetPixel(0, y), FRAME);
        ASSERT_EQ(shot->GetPixel(w - 1, y), FRAME);
    }
    EXPECT_EQ(shot->GetPixel(1, 1), PALE_YELLOW);
    EXPECT_EQ(shot->GetPixel(w - 2, h - 2), PALE_YELLOW);

    // Header: the post number's underline at x 6, two rows below the top.
    LayoutLine& head = *other->postHeads->get_Item(1);
    Pointer<LayoutElement> number = head.elements->get_Item(0);
    // Two rows of border, the space that centres the number in its row, then the number's last
    // row. A number 12 high in a header 16 high would give 2 + 2 + 12 - 1 = 15.
    int underline = 2 + (head.height - number->height) / 2 + number->height - 1;
    for (int x = 0; x < number->width; x++) EXPECT_EQ(shot->GetPixel(head.x - 2 + x, underline), FRAME);
    // The pixel just left of the underline must be background, which pins down where the line
    // starts.
    EXPECT_EQ(shot->GetPixel(head.x - 3, underline), PALE_YELLOW);

    // Body: the link's blue underline, one header height further down.
    LayoutLine& body = *other->lines->get_Item(head.index + 1);
    Place inner = FindLink(*other, Target("3"));
    int bodyLine = 2 + head.height + (body.height - inner.element->height) / 2 + inner.element->height - 1;
    for (int x = 0; x < inner.element->width; x++) {
        EXPECT_EQ(shot->GetPixel(inner.x - 2 + x, bodyLine), LINK_BLUE);
    }
    // The 4 is two rows above the header and two below the body.
    EXPECT_EQ(h, head.height + body.height + 4);
}

TEST_F(ReferencePopupTest, EveryPointIsClientArea) {
    Pointer<ReferencePopup> popup = Open("3");
    ASSERT_TRUE(popup);
    // The points at -5 and width + 10 lie outside the pop-up and still give 1, so the frame never
    // acts as a window border.
    for (int x : {-5, 0, 3, popup->width - 1, popup->width + 10}) EXPECT_EQ(popup->NCHitTest(x, 2), 1);
    EXPECT_EQ(popup->get_TypeName(), String("System.Vorn.Forms.Form"));
}

TEST_F(ReferencePopupTest, LookupUsesTheThreadCurrentWhenTheTimerRunsOut) {
    // Post 3 of the second thread has three body rows, of the first only one.
    Pointer<ThreadData> second = MakeThread(ThreadText(3, {"", "", "a<br>b<br>c"}));
    Viewer v({thread, second});
    Place p = FindLink(*thread, Target("3"));
    Headless::MouseMove(v.form, v.FormX(p.x + 2), v.FormY(p.y + 4));
    // Switching tabs between the move and the timeout separates the thread that was pointed at
    // from the one that is current when the timer fires.
    v.view->tabBar->set_SelectedIndex(1);
    Headless::AdvanceClock(1000);
    ASSERT_TRUE(v.view->popup);
    // One header and three body rows. Post 3 of the first thread would give 2.
    EXPECT_EQ(v.view->popup->lines->count, 4);
    // Compares addresses: the pop-up shows the thread's own line objects, not copies.
    EXPECT_EQ(v.view->popup->lines->get_Item(0).get(), second->postHeads->get_Item(2).get());
}

}  // namespace
