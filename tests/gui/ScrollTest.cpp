// Scroll bars: value kept in range, the owner told of every change, the
// defaults, and the mouse on arrows, track and thumb.
#include <gtest/gtest.h>

#include "Forms.h"
#include "Headless.h"

using namespace System;
using namespace System::Vorn::Forms;

namespace {

// Counts the notices the view gets from its bars, then lets the base class handle them as usual.
class CountingView : public ScrollableControl {
public:
    void OnScroll(Pointer<EventArgs> e) override {
        scrolls++;
        ScrollableControl::OnScroll(e);
    }
    int scrolls = 0;
};

// The area of 500 × 300 is larger than the 200 × 100 view both ways, so both bars are needed. Each
// is 16 pixels thick, which leaves 184 × 84 to show.
class ScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = new Form();
        form->set_ClientSize(200, 100);
        view = new CountingView();
        view->set_Bounds(0, 0, 200, 100);
        form->controls->Add(view);
        form->Show();
        view->set_ScrollArea(Drawing::Rectangle(0, 0, 500, 300));
        // The tests count from zero, whatever setting the area raised.
        view->scrolls = 0;
    }
    void TearDown() override { form->Dispose(); }

    Pointer<Form> form;
    Pointer<CountingView> view;
};

}  // namespace

// The large step is the visible length and the maximum is the area less that length: 500 - 184 =
// 316 across and 300 - 84 = 216 down. Both small steps are one line of the default font.
TEST_F(ScrollTest, DefaultsSuitATextView) {
    ScrollBar& h = *view->hScrollBar;
    ScrollBar& v = *view->vScrollBar;
    EXPECT_EQ(v.get_Bounds(), Drawing::Rectangle(184, 0, 16, 84));
    EXPECT_EQ(h.get_Bounds(), Drawing::Rectangle(0, 84, 184, 16));
    EXPECT_EQ(h.maximum, 500 - 184);
    EXPECT_EQ(v.maximum, 300 - 84);
    EXPECT_EQ(h.largeChange, 184);
    EXPECT_EQ(v.largeChange, 84);
    EXPECT_EQ(v.smallChange, Control::get_DefaultFont()->get_Height());
    EXPECT_EQ(h.smallChange, Control::get_DefaultFont()->get_Height());
}

// A control that shows the area in less than the room up to its bars steps
// and ends by what it shows; a negative side goes back to the bars.
TEST_F(ScrollTest, AViewSizeSetsTheLargeStepAndTheEnd) {
    ScrollBar& h = *view->hScrollBar;
    ScrollBar& v = *view->vScrollBar;
    view->set_ViewSize(Drawing::Size(180, 80));
    // The area is set again after each change of the view size, and the steps and maximums are
    // checked after that.
    view->set_ScrollArea(Drawing::Rectangle(0, 0, 500, 300));
    EXPECT_EQ(h.largeChange, 180);
    EXPECT_EQ(v.largeChange, 80);
    EXPECT_EQ(h.maximum, 500 - 180);
    EXPECT_EQ(v.maximum, 300 - 80);
    // Each side is judged by itself: the width goes back to the 184 up to the bar, while the
    // height stays at 80.
    view->set_ViewSize(Drawing::Size(-1, 80));
    view->set_ScrollArea(Drawing::Rectangle(0, 0, 500, 300));
    EXPECT_EQ(h.largeChange, 184);
    EXPECT_EQ(h.maximum, 500 - 184);
    EXPECT_EQ(v.maximum, 300 - 80);
}

// The maximum is 216. A request is clamped before it is compared with the current value, so 217
// after 100000 is no change and raises no notice.
TEST_F(ScrollTest, SetValueClampsAndNotifiesOnlyOnChange) {
    ScrollBar& v = *view->vScrollBar;
    struct Step {
        int requested, expected, scrollsAfter;
    } steps[] = {
        {-5, 0, 0},       // already 0: no change, no notice
        {40, 40, 1},
        {40, 40, 1},
        {100000, 216, 2},
        {217, 216, 2},
        {-1, 0, 3},
    };
    for (const Step& s : steps) {
        v.set_Value(s.requested);
        EXPECT_EQ(v.get_Value(), s.expected) << s.requested;
        EXPECT_EQ(view->scrolls, s.scrollsAfter) << s.requested;
    }
}

// Moving both bars in one call gives one notice. The smaller area then leaves 250 - 184 = 66
// across and nothing down, since 60 is less than 84, so the position is pulled from (316, 50) to
// (66, 0), again with one notice.
TEST_F(ScrollTest, ScrollPositionAndAreaClampAndNotifyOnce) {
    view->set_ScrollPosition(1000, 50);
    EXPECT_EQ(view->get_ScrollPosition(), Drawing::Point(316, 50));
    EXPECT_EQ(view->scrolls, 1);
    view->set_ScrollArea(Drawing::Rectangle(0, 0, 250, 60));  // now shorter than the view
    EXPECT_EQ(view->get_ScrollPosition(), Drawing::Point(66, 0));
    EXPECT_EQ(view->vScrollBar->maximum, 0);
    EXPECT_EQ(view->scrolls, 2);
}

// Column 190 lies in the vertical bar, columns 184 to 199. The up arrow takes rows 0 to 15 and the
// track rows 16 to 67.
TEST_F(ScrollTest, ArrowsStepSmallTrackStepsLargeAndTheThumbDrags) {
    ScrollBar& v = *view->vScrollBar;
    int small = v.smallChange;
    Headless::Click(form, 190, 80);  // down arrow (bar rows 68 … 83)
    EXPECT_EQ(v.value, small);
    Headless::Click(form, 190, 5);  // up arrow
    EXPECT_EQ(v.value, 0);
    Headless::Click(form, 190, 60);  // track below the thumb
    EXPECT_EQ(v.value, 84);
    Headless::Click(form, 190, 17);  // track above the thumb
    EXPECT_EQ(v.value, 0);
    // Drag the thumb from its top to the far end of the track.
    int grab = v.ThumbStart() + 1;
    Headless::MouseDown(form, 190, grab);
    // Row 400 is far below the form. The bar still follows the held mouse, and the value stops at
    // the maximum.
    Headless::MouseMove(form, 190, 400);
    Headless::MouseUp(form, 190, 400);
    EXPECT_EQ(v.value, v.maximum);
    EXPECT_EQ(v.ThumbStart() + v.ThumbLength(), 84 - v.ArrowLength());
    // Four clicks and one drag, each a single change of the value.
    EXPECT_EQ(view->scrolls, 5);
}

// A negative turn scrolls down. The last turn, times three small steps, is beyond the range of a
// 32-bit int and must still end at the maximum instead of wrapping round to the other end.
TEST_F(ScrollTest, TheWheelMovesTheVerticalBarByThreeSmallSteps) {
    ScrollBar& v = *view->vScrollBar;
    Headless::MouseWheel(form, 50, 50, -1);
    EXPECT_EQ(v.value, 3 * v.smallChange);
    Headless::MouseWheel(form, 50, 50, 5);
    EXPECT_EQ(v.value, 0);
    Headless::MouseWheel(form, 50, 50, -1000000000);
    EXPECT_EQ(v.value, v.maximum);
    EXPECT_EQ(view->scrolls, 3);
}

TEST_F(ScrollTest, BarsDrawTheirThumbWhereTheValueIs) {
    ScrollBar& v = *view->vScrollBar;
    // Gives the first and last track row in column 192 that is not in the bar's background colour,
    // or -1 for both when there is none. The arrows above row 16 and below row 67 are left out.
    auto thumbRows = [&]() {
        Pointer<Drawing::Bitmap> shown = Headless::Capture(form);
        int first = -1, last = -1;
        for (int y = 16; y < 68; y++) {
            if (shown->GetPixel(192, y) != v.get_BackColor()) {
                if (first < 0) first = y;
                last = y;
            }
        }
        return std::make_pair(first, last);
    };
    auto atTop = thumbRows();
    EXPECT_EQ(atTop.first, 16);
    v.set_Value(v.maximum);
    Headless::RunPendingEvents();
    auto atBottom = thumbRows();
    EXPECT_EQ(atBottom.second, 67);
    // The thumb may move but not change its length between the two ends.
    EXPECT_EQ(atBottom.second - atBottom.first, atTop.second - atTop.first);
}
