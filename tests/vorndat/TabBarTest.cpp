/*
 * Checks the tab bar's measures, hit testing, selection event and painting. The fixture puts a bar
 * in a headless form and subscribes a Recorder, which notes the selected index at each event,
 * while pixel tests read a captured picture. A tab with text width w starts w + 16 columns before
 * the next one but is drawn w + 24 wide, so neighbours share 8 columns. Adding a tab also selects
 * it, so tests that need another selection set it afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Headless.h"
#include "TabBar.h"

using System::Pointer;
using System::String;
using System::Drawing::Bitmap;
using System::Drawing::Color;
using namespace System::Vorn::Forms;

namespace {

const Color BLACK = 0xFF000000;
const Color WHITE = 0xFFFFFFFF;

// Records the selected index at every raise of the bar's event.
class Recorder : public System::Object {
public:
    explicit Recorder(Pointer<TabBar> bar) : bar(bar) {}
    // Reads the index from the bar while the event is being raised, so the bar must have stored
    // the new selection before it raises.
    void OnChanged(Pointer<System::Object>, Pointer<System::EventArgs>) { seen.push_back(bar->selectedIndex); }
    Pointer<TabBar> bar;
    std::vector<int> seen;
};

class TabBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = new Form();
        form->set_ClientSize(300, 16);
        bar = new TabBar();
        bar->set_Bounds(0, 0, 242, 16);
        form->controls->Add(Pointer<Control>(bar));
        form->Show();
        recorder = new Recorder(bar);
        // Subscribed before any tab exists, so the events of the first AddItem calls are recorded
        // too.
        Subscribe(bar->SelectedIndexChanged, recorder, &Recorder::OnChanged);
    }
    void TearDown() override {
        // The bar's event refers to the recorder and the recorder to the bar; clearing this
        // pointer breaks the ring. OnChanged uses the pointer, so the selection must not change
        // after this.
        recorder->bar = Pointer<TabBar>();
        form->Dispose();
    }
    // Measured at run time, so the expected positions hold for whatever widths the default font
    // has.
    int Width(const char* text) { return Control::get_DefaultFont()->GetSize(String(text)).Width; }
    Pointer<Bitmap> Shot() { return Headless::Capture(Pointer<Control>(bar)); }

    Pointer<Form> form;
    Pointer<TabBar> bar;
    Pointer<Recorder> recorder;
};

TEST_F(TabBarTest, HitSpansTouchWithoutGapAndLeftEdgesAddTextWidths) {
    bar->AddItem(String("2"));
    bar->AddItem(String("3"));
    int w0 = Width("2");
    int w1 = Width("3");
    EXPECT_EQ(bar->GetItemLeft(0), 0);
    EXPECT_EQ(bar->GetItemLeft(1), w0 + 16);
    // A tab takes hits from 4 columns right of its left edge up to 4 columns into the next tab's.
    // With both texts 6 wide, tab 0 has x 4 to 25, tab 1 has 26 to 47, and 48 hits nothing.
    struct Case { int x; int tab; } cases[] = {
        {-1, -1}, {0, -1}, {3, -1}, {4, 0}, {w0 + 19, 0}, {w0 + 20, 1},
        {w0 + w1 + 35, 1}, {w0 + w1 + 36, -1}, {500, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(bar->GetItemAt(c.x), c.tab) << "x " << c.x;
}

TEST_F(TabBarTest, EveryAddRaisesTheEventForTheNewestTab) {
    bar->AddItem(String("2"));
    bar->AddItem(String("3"));
    bar->AddItem(String("4"));
    EXPECT_EQ(recorder->seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(bar->selectedIndex, 2);
}

TEST_F(TabBarTest, ClicksSelectOnlyOtherTabsWithThePrimaryButton) {
    bar->AddItem(String("2"));
    bar->AddItem(String("3"));
    // Drops the 0 and 1 recorded while adding. Tab 1 is now selected, so a click on tab 0 is a
    // real change.
    recorder->seen.clear();
    int inFirst = 6;
    Headless::Click(form, inFirst, 8, MouseButtons::Right);
    Headless::Click(form, inFirst, 8, MouseButtons::Middle);
    EXPECT_TRUE(recorder->seen.empty()) << "only the primary button selects";
    Headless::Click(form, 2, 8);
    EXPECT_TRUE(recorder->seen.empty()) << "x 0 ... 3 hits no tab";
    Headless::Click(form, inFirst, 8);
    EXPECT_EQ(recorder->seen, (std::vector<int>{0}));
    Headless::Click(form, inFirst, 15);
    EXPECT_EQ(recorder->seen, (std::vector<int>{0})) << "the selected tab raises nothing";
    // With two tabs, -1 and 2 are both out of range. They are ignored: no event, and tab 0 stays
    // selected.
    bar->set_SelectedIndex(-1);
    bar->set_SelectedIndex(2);
    EXPECT_EQ(recorder->seen, (std::vector<int>{0}));
    EXPECT_EQ(bar->selectedIndex, 0);
}

TEST_F(TabBarTest, EmptyBarPaintsNothingAndIgnoresClicks) {
    Pointer<Bitmap> shot = Shot();
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 242; x++) ASSERT_EQ(shot->GetPixel(x, y), bar->get_BackColor()) << x << "," << y;
    }
    Headless::Click(form, 10, 8);
    EXPECT_TRUE(recorder->seen.empty());
    EXPECT_EQ(bar->selectedIndex, -1);
}

TEST_F(TabBarTest, TabsAreSlantedTrapezoidsAndOnlyUnselectedOnesHaveATopLine) {
    bar->AddItem(String("2"));
    bar->AddItem(String("3"));
    // Adding left tab 1 selected, so tab 0 is chosen here to have one tab of each kind.
    bar->set_SelectedIndex(0);
    int w0 = Width("2");
    int x1 = w0 + 16;
    int w1 = Width("3");
    Pointer<Bitmap> shot = Shot();
    Color back = bar->get_BackColor();
    // Edges fall one column inward every two rows on both sides of a tab.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(shot->GetPixel(i, 2 * i), BLACK) << "left edge of tab 0, column " << i;
        EXPECT_EQ(shot->GetPixel(i, 2 * i + 1), BLACK);
        // With both texts 6 wide, x1 is 22 and this edge runs from column 51 in row 0 to column 44
        // in row 14.
        EXPECT_EQ(shot->GetPixel(x1 + w1 + 23 - i, 2 * i), BLACK) << "right edge of tab 1";
    }
    // The selected tab is white and open at the top; the other is closed.
    EXPECT_EQ(shot->GetPixel(9, 0), WHITE);
    EXPECT_EQ(shot->GetPixel(x1 + w1 + 14, 0), BLACK);
    EXPECT_EQ(shot->GetPixel(x1 + w1 + 14, 5), back);
    // Bottom edges, and nothing drawn past the last tab.
    EXPECT_EQ(shot->GetPixel(9, 15), BLACK);
    EXPECT_EQ(shot->GetPixel(x1 + w1 + 24, 0), back);
    EXPECT_EQ(shot->GetPixel(x1 + w1 + 24, 15), back);
}

// In the 8 overlapping columns the tab drawn last wins: the selected one.
TEST_F(TabBarTest, SelectedTabIsDrawnOverBothNeighbours) {
    bar->AddItem(String("2"));
    bar->AddItem(String("3"));
    bar->AddItem(String("4"));
    int x1 = bar->GetItemLeft(1);
    int x2 = bar->GetItemLeft(2);
    // Column x1 + 7: tab 1's left side at step 7 (white above row 14),
    // tab 0's right side at step 0 (black rows 0 and 1).
    bar->set_SelectedIndex(1);
    Pointer<Bitmap> shot = Shot();
    EXPECT_EQ(shot->GetPixel(x1 + 7, 0), WHITE);
    EXPECT_EQ(shot->GetPixel(x1 + 7, 14), BLACK);
    // Column x2 is step 7 of tab 1's right side, black only in rows 14 and 15. If tab 2 were on
    // top, its own left edge would make row 0 black.
    EXPECT_EQ(shot->GetPixel(x2, 0), WHITE) << "tab 1's right side covers tab 2's left edge";
    bar->set_SelectedIndex(0);
    shot = Shot();
    EXPECT_EQ(shot->GetPixel(x1 + 7, 0), BLACK);
    // Unselected neighbours: the left one's right side covers the next one.
    EXPECT_EQ(shot->GetPixel(x2 + 7, 1), BLACK) << "tab 1 drawn after tab 2";
    EXPECT_EQ(shot->GetPixel(x2 + 7, 5), bar->get_BackColor());
}

// The selected tab's text sits one row higher than an unselected one's.
TEST_F(TabBarTest, SelectedTextSitsOnePixelHigher) {
    // Both tabs carry the same label, so their glyphs can be compared pixel by pixel.
    bar->AddItem(String("2"));
    bar->AddItem(String("2"));
    int x1 = bar->GetItemLeft(1);
    int w = Width("2");
    bar->set_SelectedIndex(0);
    Pointer<Bitmap> shot = Shot();
    int darkSame = 0;
    int darkTotal = 0;
    // Rows 1 to 12 of the selected tab are set against rows 2 to 13 of the other, which keeps
    // clear of the top line in row 0 and the bottom edge in row 15.
    for (int y = 1; y < 13; y++) {
        for (int x = 12; x < 12 + w; x++) {
            bool selectedDark = shot->GetPixel(x, y) == BLACK;
            bool otherDark = shot->GetPixel(x1 + x, y + 1) == BLACK;
            darkTotal += selectedDark ? 1 : 0;
            darkSame += selectedDark == otherDark ? 1 : 0;
        }
    }
    // Without this, two areas with no text at all would also match in every pixel.
    EXPECT_GT(darkTotal, 0) << "the tab text is drawn";
    EXPECT_EQ(darkSame, 12 * w) << "same glyph, one row apart";
}

}  // namespace
