// The sdl backend on a real X server: window placement and size, the pixels
// the server shows, borderless pop-ups, real mouse input, the event loop.
#include <gtest/gtest.h>

#include <vector>

#include "../support/XTools.h"
#include "../support/Wait.h"
#include "Forms.h"

using namespace System;
using namespace System::Vorn::Forms;
using System::Drawing::Color;

namespace {

// Pumps the event loop while polling `done`; the window system's latency
// is not what is tested.
template <typename Check>
bool PumpUntil(Check done) {
    // Events are dispatched before every check; without that, handlers would not run and the
    // awaited state could not come about.
    return WaitUntil([&] {
        Application::DoEvents();
        return done();
    }, 30);
}

// Draws something different in each part of the window, with text, a translucent fill and a
// one-pixel frame, so that shifted, cropped or swapped colours show up in the comparison.
class Pattern : public Form {
public:
    void OnPaint() override {
        Pointer<Drawing::Graphics> g = CreateGraphics();
        g->FillRectangle(0xFFFF0000, 0, 0, width / 2, height / 2);
        // Taking the rest as width - width / 2 leaves no gap at an odd width.
        g->FillRectangle(0xFF00FF00, width / 2, 0, width - width / 2, height / 2);
        g->FillRectangle(0x800000FF, 0, height / 2, width, height - height / 2);
        g->DrawString(String("Vorn 窓"), get_DefaultFont(), 0xFF000000, 4, height / 2 + 2);
        g->DrawRectangle(0xFFFFFFFF, 0, 0, width - 1, height - 1);
    }
};

class Counter : public Object {
public:
    void Tick(Pointer<Object>, Pointer<EventArgs>) {
        // The third tick closes the form from inside the handler, which is what ends
        // Application::Run.
        if (++ticks == 3) form->Close();
    }
    void Clicked(Pointer<Object>, Pointer<EventArgs>) { clicks++; }
    // Set only by the test that uses Tick; Clicked does not need it. The counter does not own the
    // form, so the form has to live as long as ticks can arrive.
    Form* form = nullptr;
    int ticks = 0;
    int clicks = 0;
};

class KeyLog : public Object {
public:
    void Down(Pointer<Object>, Pointer<KeyEventArgs> e) { codes.push_back(e->keyCode); }
    std::vector<int> codes;
};

}  // namespace

TEST(Window, ClientAreaIsExactlyTheFormAndShowsItsPixels) {
    ASSERT_FALSE(Application::get_IsHeadless()) << "this test needs the sdl backend and an X server";
    Pointer<Pattern> form(new Pattern());
    form->set_Text(String("vorn window test"));
    form->set_Location(100, 80);
    form->set_ClientSize(64, 48);
    form->Show();
    std::string id;
    // The window is found by its title, and the id is empty until the server knows it. The
    // assignment inside the check keeps the id for the calls below.
    ASSERT_TRUE(PumpUntil([&] { return !(id = XTools::FindWindow("vorn window test")).empty(); }));
    XTools::Geometry g = XTools::WindowGeometry(id);
    EXPECT_EQ(g.width, 64);
    EXPECT_EQ(g.height, 48);
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 80);
    Pointer<Drawing::Bitmap> expected = Headless::Capture(form);
    // Stays -1 if no screenshot of the right size was ever taken, so that case does not pass for a
    // match.
    int differences = -1;
    // Repeated until the picture matches, since the server may show the window before its pixels
    // have arrived.
    PumpUntil([&] {
        Pointer<Drawing::Bitmap> shown = XTools::Screenshot(id);
        if (shown.IsNull() || shown->get_Size() != expected->get_Size()) return false;
        differences = 0;
        for (int y = 0; y < 48; y++) {
            for (int x = 0; x < 64; x++) {
                // The screen has no alpha: compare the colour channels.
                differences += (shown->GetPixel(x, y) & 0xFFFFFF) != (expected->GetPixel(x, y) & 0xFFFFFF);
            }
        }
        return differences == 0;
    });
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(form->PointToScreen(Drawing::Point(5, 6)), Drawing::Point(105, 86));
    form->Close();
}

TEST(Window, AnUntitledFormIsABorderlessWindowAtItsScreenPosition) {
    Pointer<Form> popup(new Form());
    popup->set_Location(300, 200);
    popup->width = 20;
    popup->height = 10;
    popup->set_BackColor(0xFFFF0000);
    popup->Show();
    // The pop-up covers columns 300 to 319 and rows 200 to 209. Two opposite corners must be red,
    // and the pixels just left, right and below must not, so a frame or a wrong size would fail.
    auto edges = [&](const Drawing::Bitmap& screen) {
        return screen.GetPixel(300, 200) == 0xFFFF0000 && screen.GetPixel(319, 209) == 0xFFFF0000 &&
               screen.GetPixel(299, 200) != 0xFFFF0000 && screen.GetPixel(320, 209) != 0xFFFF0000 &&
               screen.GetPixel(300, 210) != 0xFFFF0000;
    };
    EXPECT_TRUE(PumpUntil([&] { return edges(*XTools::Screenshot("root")); }));
    popup->Hide();
    popup->Dispose();
}

TEST(Window, RealClicksReachTheButton) {
    Pointer<Form> form(new Form());
    form->set_Text(String("vorn click test"));
    form->set_Location(50, 300);
    form->set_ClientSize(128, 40);
    Pointer<Button> button(new Button());
    button->set_Bounds(0, 20, 128, 20);
    button->set_Text(String("PAINT.APP"));
    Pointer<Counter> counter(new Counter());
    Subscribe(button->Click, counter, &Counter::Clicked);
    form->controls->Add(button);
    form->Show();
    std::string id;
    ASSERT_TRUE(PumpUntil([&] { return !(id = XTools::FindWindow("vorn click test")).empty(); }));
    // The position is relative to the window: row 30 is inside the button, which covers rows 20 to
    // 39.
    std::system(("xdotool mousemove --window " + id + " 64 30 click 1").c_str());
    EXPECT_TRUE(PumpUntil([&] { return counter->clicks == 1; }));
    std::system(("xdotool mousemove --window " + id + " 64 10 click 1").c_str());  // above the button
    // A click that must not arrive cannot be waited for. Each call dispatches events and ends at
    // its first check, which gives ten rounds in which a wrong click could be counted.
    for (int i = 0; i < 10; i++) PumpUntil([] { return true; });
    EXPECT_EQ(counter->clicks, 1);
    form->Close();
}

TEST(Window, KeysArriveAsTheirKeyCodesAndTheScreenIsTheDisplay) {
    // Needs an X server with a screen of 1024 × 768.
    EXPECT_EQ(Drawing::GetDefaultScreen()->get_Bounds(), Drawing::Rectangle(0, 0, 1024, 768));
    Pointer<Form> form(new Form());
    form->set_Text(String("vorn key test"));
    Pointer<KeyLog> log(new KeyLog());
    Subscribe(form->KeyDown, log, &KeyLog::Down);
    form->Show();
    std::string id;
    ASSERT_TRUE(PumpUntil([&] { return !(id = XTools::FindWindow("vorn key test")).empty(); }));
    // Waits until the window has the focus before typing, as keys sent earlier could go elsewhere.
    // Next is the X name for Page Down, so the first code is 34; KP_1 and KP_9 must give 97 and
    // 105, apart from the codes of the digit row.
    std::system(("xdotool windowfocus --sync " + id + " key Next Return Escape BackSpace Down KP_1 KP_9").c_str());
    const std::vector<int> expected = {34, 13, 27, 8, 40, 97, 105};
    // Waits for at least the expected number; codes too many then fail in the comparison below.
    EXPECT_TRUE(PumpUntil([&] { return log->codes.size() >= expected.size(); }));
    EXPECT_EQ(log->codes, expected);
    form->Close();
}

// Run must return once the form is closed by the third tick, and no fourth tick may be dispatched
// after that.
TEST(Window, RunDispatchesTimersUntilTheFormCloses) {
    Pointer<Form> form(new Form());
    form->set_Text(String("vorn loop test"));
    Pointer<Timer> timer(new Timer());
    timer->set_Interval(20);
    Pointer<Counter> counter(new Counter());
    counter->form = form.get();
    Subscribe(timer->Tick, counter, &Counter::Tick);
    timer->Start();
    Application::Run(form);
    EXPECT_EQ(counter->ticks, 3);
    EXPECT_TRUE(form->get_IsClosed());
    timer->Dispose();
}
