// Halvik through the headless backend: the window it builds and the colour
// cycle of its text art, read back from the pixels.
#include <gtest/gtest.h>

#include <set>

#include "Headless.h"
#include "TextArtForm.h"

using namespace System;
using namespace System::Vorn::Forms;
using System::Drawing::Color;

namespace {

// Opaque grey, with the alpha byte on top. The tests count text pixels as whatever differs from
// this value, so it has to equal the form's back colour exactly.
const Color GREY = 0xFFC0C0C0;

// The colours in the label's area of the window other than the back colour.
std::set<Color> TextColours(Pointer<Form> form) {
    // One capture serves the whole scan, so the set describes a single moment. The label starts at
    // (20, 8) and is 48 high, hence rows 8 to 55; it is 96 wide, but the window ends at x 112, so
    // the scan stops there.
    Pointer<Drawing::Bitmap> shown = Headless::Capture(form);
    std::set<Color> colours;
    for (int y = 8; y < 56; y++) {
        for (int x = 20; x < 112; x++) {
            if (shown->GetPixel(x, y) != GREY) colours.insert(shown->GetPixel(x, y));
        }
    }
    return colours;
}

Color Palette(int i) { return TextArtForm::PaletteColour(i); }

// The colour index is static and outlives a form, so it is put back to 0 before each form is
// built; otherwise a test would start at whatever colour the last one reached.
class HalvikTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Application::get_IsHeadless());
        TextArtForm::colourIndex = 0;
        form = new TextArtForm();
    }
    // One test disposes the form itself, so for that one this is a second Dispose on the same
    // form.
    void TearDown() override { form->Dispose(); }
    Pointer<TextArtForm> form;
};

}  // namespace

TEST_F(HalvikTest, BuildsTheWindowAndTheLabel) {
    EXPECT_TRUE(form->get_TypeName() == String("System.Vorn.Forms.Form"));
    EXPECT_TRUE(form->get_Text() == String(" H a l v i k 0 "));
    // Seven characters with a space before, between and after them: 7 + 8 = 15.
    EXPECT_EQ(form->get_Text().length, 15);
    EXPECT_EQ(form->get_Location(), Drawing::Point(200, 64));
    EXPECT_EQ(form->get_ClientSize(), Drawing::Size(112, 64));
    EXPECT_EQ(form->get_BackColor(), GREY);
    // The label reaches x 20 + 96 = 116, four pixels beyond the client width of 112.
    EXPECT_EQ(form->label->get_Bounds(), Drawing::Rectangle(20, 8, 96, 48));
    ASSERT_EQ(form->controls->count, 1);
    // Comparing the raw pointers asks for the very same object, not an equal one.
    EXPECT_EQ(form->controls->get_Item(0).get(), form->label.get());
    EXPECT_EQ(form->timer->get_Interval(), 500);
    EXPECT_FALSE(form->timer->get_Enabled());  // until the window is created
}

TEST_F(HalvikTest, ArtHasFourLinesOfOneToFourWords) {
    String art = form->label->get_Text();
    ASSERT_EQ(art.length, 45);
    // The four counts add up to the whole length, 6 + 6 + 3 + 30 = 45, so no other character can
    // be in the art. Three line feeds with none at the end make four lines.
    int ideographic = 0, spaces = 0, feeds = 0, letters = 0;
    for (int i = 0; i < art.length; i++) {
        unsigned int c = art[i];
        ideographic += c == 0x3000;
        spaces += c == ' ';
        feeds += c == '\n';
        letters += c == 'o' || c == 'r' || c == 'z';
    }
    EXPECT_EQ(ideographic, 6);
    EXPECT_EQ(spaces, 6);
    EXPECT_EQ(feeds, 3);
    EXPECT_EQ(letters, 30);
    EXPECT_NE(art[art.length - 1], static_cast<unsigned int>('\n'));
}

TEST_F(HalvikTest, TheArtIsDrawnAtTheLabelInTheTextColour) {
    // Calling the handler by hand puts colour 0 on the label and moves the index on to 1, without
    // waiting for the timer.
    form->timer_Tick(Pointer<Object>(), Pointer<EventArgs>(new EventArgs()));
    form->Show();
    Pointer<Drawing::Bitmap> expected(new Drawing::Bitmap(112, 64));
    Drawing::Graphics g(expected);
    g.Clear(GREY);
    g.DrawString(form->label->get_Text(), Control::get_DefaultFont(), Palette(0), 20, 8);
    // The expected picture is built by drawing the same text straight onto a grey bitmap at the
    // label's corner. Comparing the whole window also catches stray pixels outside the label.
    Pointer<Drawing::Bitmap> shown = Headless::Capture(form);
    int differences = 0;
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 112; x++) differences += shown->GetPixel(x, y) != expected->GetPixel(x, y);
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(TextColours(form), std::set<Color>{Palette(0)});
}

TEST_F(HalvikTest, EachTickStepsThroughTheEightColoursAndWrapsAround) {
    form->timer_Tick(Pointer<Object>(), Pointer<EventArgs>(new EventArgs()));
    EXPECT_EQ(TextArtForm::colourIndex, 1);
    form->Show();
    const std::set<Color> first = TextColours(form);
    // The index is one ahead of the colour on show. Tick 1 goes from colour 0 to 1 and leaves the
    // index at 2; tick 8 goes from 7 back to 0 and leaves it at 1.
    for (int tick = 1; tick <= 8; tick++) {
        // Stopping one millisecond short and then adding it pins the interval at exactly 500.
        Headless::AdvanceClock(499);
        EXPECT_EQ(TextColours(form), std::set<Color>{Palette((tick - 1) % 8)}) << "before tick " << tick;
        Headless::AdvanceClock(1);
        std::set<Color> now = TextColours(form);
        EXPECT_EQ(now, std::set<Color>{Palette(tick % 8)}) << "tick " << tick;
        EXPECT_EQ(now.count(GREY), 0u);
        EXPECT_EQ(TextArtForm::colourIndex, (tick + 1) % 8);
    }
    EXPECT_EQ(TextColours(form), first);
}

TEST_F(HalvikTest, DisposingStopsTheTimer) {
    form->Show();
    Headless::AdvanceClock(500);
    EXPECT_EQ(TextArtForm::colourIndex, 1);
    form->Dispose();
    // Ten intervals, deliberately not a multiple of eight: a timer still running would leave the
    // index at 3, while eight ticks would bring it back to 1 unnoticed.
    Headless::AdvanceClock(5000);
    EXPECT_EQ(TextArtForm::colourIndex, 1);
    EXPECT_TRUE(form->timer->Tick.IsNull());
}

namespace {

// Stays -1 if the hook never runs, and becomes 0 for wrong colours or 1 for the right ones, so the
// test can tell these apart after Main returns.
int colourSeenByHook = -1;

void WatchOneTick(Pointer<Form> shown) {
    std::set<Color> before = TextColours(shown);
    Headless::AdvanceClock(500);
    std::set<Color> after = TextColours(shown);
    colourSeenByHook = before == std::set<Color>{Palette(0)} && after == std::set<Color>{Palette(1)} ? 1 : 0;
}

}  // namespace

TEST(HalvikMain, ShowsColourZeroThenRunsUntilTheWindowCloses) {
    TextArtForm::colourIndex = 0;
    Headless::SetRunHook(WatchOneTick);
    TextArtForm::Main();
    Headless::SetRunHook(nullptr);
    EXPECT_EQ(colourSeenByHook, 1);
    // One step was taken before the hook saw colour 0, and one by the hook's 500 ms. Four more
    // ticks in the 2000 ms below would make it 6.
    EXPECT_EQ(TextArtForm::colourIndex, 2);
    Headless::AdvanceClock(2000);  // the form is gone with its timer
    EXPECT_EQ(TextArtForm::colourIndex, 2);
}
