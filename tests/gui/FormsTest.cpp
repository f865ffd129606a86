// Forms and controls through the headless backend: input routing and its
// order, composition of children, timers on the virtual clock, buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/ChildProcess.h"
#include "Forms.h"
#include "Headless.h"

using namespace System;
using namespace System::Vorn::Forms;
using System::Drawing::Color;

namespace {

// Shared by the probes, the listeners and the tests of this file. The fixture empties it before
// each of its tests; a plain TEST that reads it has to clear it first, because entries of an
// earlier test in the same process are still there.
std::vector<std::string> journal;

// One line per mouse operation, for example "down child 6,11 b1": the operation, the probe's name,
// the coordinates exactly as the control received them, and the button number (b0 for a plain
// move).
std::string Where(const char* what, const std::string& who, const Pointer<MouseEventArgs>& e) {
    return std::string(what) + " " + who + " " + std::to_string(e->x) + "," + std::to_string(e->y) + " b" +
           std::to_string(e->button);
}

// Writes every operation it receives into the journal.
template <typename Base>
class Probe : public Base {
public:
    explicit Probe(std::string name) : name(std::move(name)) {}
    void OnMouseMove(Pointer<MouseEventArgs> e) override { journal.push_back(Where("move", name, e)); }
    void OnMouseDown(Pointer<MouseEventArgs> e) override { journal.push_back(Where("down", name, e)); }
    void OnMouseUp(Pointer<MouseEventArgs> e) override { journal.push_back(Where("up", name, e)); }
    void OnNCMouseDown(Pointer<MouseEventArgs> e) override { journal.push_back(Where("ncdown", name, e)); }
    void OnMouseEnter(Pointer<EventArgs>) override { journal.push_back("enter " + name); }
    void OnMouseLeave(Pointer<EventArgs>) override { journal.push_back("leave " + name); }
    // Unlike the mouse overrides above, which end at the journal, this one passes the call on, so
    // the base class still does its own click work after the entry is written.
    void OnClick(Pointer<EventArgs> e) override {
        journal.push_back("click " + name);
        Base::OnClick(e);
    }
    // Rows 0 … 3 are a non-client strip.
    int NCHitTest(int, int y) override { return y >= 0 && y < 4 ? 2 : HitClient; }
    std::string name;
};

// Event handlers that note each call in the journal, the senders list or both, so that a test can
// check the order of the calls and who raised them.
class Listener : public Object {
public:
    void Clicked(Pointer<Object> sender, Pointer<EventArgs>) {
        senders.push_back(sender.get());
        journal.push_back("Click event");
    }
    void Ticked(Pointer<Object> sender, Pointer<EventArgs>) {
        journal.push_back("tick " + std::to_string(Application::get_Now()));
        senders.push_back(sender.get());
    }
    void Key(Pointer<Object>, Pointer<KeyEventArgs> e) { journal.push_back("key " + std::to_string(e->keyCode)); }
    // Adds Key to the very event that is being raised. The count is 1 only during the first raise;
    // the second raise finds two handlers and adds none, so each key gives one "first" and one
    // "key" entry.
    void KeyAndSubscribeAnother(Pointer<Object> sender, Pointer<KeyEventArgs> e) {
        journal.push_back("first " + std::to_string(e->keyCode));
        // The KeyDown event passes the form as its sender, and the handler count is read from that
        // form.
        auto* form = dynamic_cast<Form*>(sender.get());
        if (form->KeyDown->count == 1) Subscribe(form->KeyDown, Pointer<Listener>(this), &Listener::Key);
    }
    // Plain addresses, kept only to be compared with get() of the expected object; they keep
    // nothing alive.
    std::vector<Object*> senders;
};

// A form of 100 × 80 with one child at (10, 20), 30 × 40 in size. The child covers columns 10 to
// 39 and rows 20 to 59 of the form, so form point (15, 30) is child point (5, 10), and form rows
// 20 to 23 are the child's non-client strip.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal.clear();
        // A fatal failure in SetUp makes gtest skip the test body, so no test sends headless input
        // to another backend.
        ASSERT_TRUE(Application::get_IsHeadless()) << "run with VORN_GUI=headless";
        form = new Probe<Form>("form");
        form->set_ClientSize(100, 80);
        child = new Probe<Control>("child");
        child->set_Bounds(10, 20, 30, 40);
        form->controls->Add(child);
        form->Show();
        // Drops whatever adding the child and showing the form wrote, so that a journal compared
        // whole holds the test's own input alone.
        journal.clear();
    }
    void TearDown() override { form->Dispose(); }

    Pointer<Probe<Form>> form;
    Pointer<Probe<Control>> child;
};

}  // namespace

// The pointer's way is form, child, form. Each crossing writes the leave of the old control, then
// the enter of the new one, then the move itself; the click follows the up. Child coordinates are
// the form's less (10, 20), so (16, 31) arrives as (6, 11).
TEST_F(FormsTest, MouseMessagesReachTheControlUnderThePointerInItsCoordinates) {
    Headless::MouseMove(form, 5, 5);
    Headless::MouseMove(form, 15, 30);
    Headless::MouseDown(form, 16, 31);
    Headless::MouseUp(form, 16, 31);
    Headless::MouseMove(form, 60, 60);
    const std::vector<std::string> expected = {
        "enter form",        "move form 5,5 b0",   "leave form",         "enter child", "move child 5,10 b0",
        "down child 6,11 b1", "up child 6,11 b1",   "click child",        "leave child", "enter form",
        "move form 60,60 b0",
    };
    EXPECT_EQ(journal, expected);
}

// While the button is held, moves and the release go to the child even outside its bounds: (80, 5)
// less (10, 20) is (70, -15). Enter and leave still follow the pointer, which is why "enter form"
// stands before a move that the child receives.
TEST_F(FormsTest, ThePressedControlKeepsTheMouseUntilRelease) {
    Headless::MouseDown(form, 15, 30);
    Headless::MouseMove(form, 80, 5);  // over the form, outside the child
    Headless::MouseUp(form, 80, 5);
    // The pointer was left over the form, so this second press first brings "leave form" and
    // "enter child". The release is inside the child, so a click missing here is due to the button
    // and not to the place.
    Headless::MouseDown(form, 15, 30, MouseButtons::Right);
    Headless::MouseUp(form, 15, 30, MouseButtons::Right);
    const std::vector<std::string> expected = {
        "enter child",       "down child 5,10 b1",  "leave child",        "enter form", "move child 70,-15 b1",
        "up child 70,-15 b1", "leave form",          "enter child",        "down child 5,10 b2",
        "up child 5,10 b2",
    };
    // Released outside: no click; the secondary button never clicks.
    EXPECT_EQ(journal, expected);
}

// Form row 22 is row 2 of the child, inside its strip of rows 0 to 3, so the press arrives as
// OnNCMouseDown. Entry 0 is the enter that comes before a press on a control newly under the
// pointer; entry 1 is the press.
TEST_F(FormsTest, NonClientPointsGoToTheNonClientOperations) {
    Headless::MouseDown(form, 15, 22);
    Headless::MouseUp(form, 15, 22);
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal[1], "ncdown child 5,2 b1");
}

TEST_F(FormsTest, KeysRaiseTheFormsKeyDownInSubscriptionOrder) {
    Pointer<Listener> listener(new Listener());
    Subscribe(form->KeyDown, listener, &Listener::KeyAndSubscribeAnother);
    Headless::KeyDown(form, Keys::PageDown);
    Headless::KeyDown(form, Keys::NumPad9);
    // The handler added during the first raise already runs in it.
    const std::vector<std::string> expected = {"first 34", "key 34", "first 105", "key 105"};
    EXPECT_EQ(journal, expected);
}

// The coloured control covers columns 50 to 59 and rows 5 to 14. Its first and last pixels are
// read, and then the column just right of it, so a control placed or sized one pixel wrong is
// noticed.
TEST_F(FormsTest, ChildrenAreComposedAtTheirPositionsWithInheritedBackground) {
    form->set_BackColor(0xFF102030);
    Pointer<Control> coloured(new Control());
    coloured->set_Bounds(50, 5, 10, 10);
    coloured->set_BackColor(0xFFFF0000);
    form->controls->Add(coloured);
    // Colour and children were changed after the form was shown; the pending paint has to run
    // before the picture is taken.
    Headless::RunPendingEvents();
    Pointer<Drawing::Bitmap> shown = Headless::Capture(form);
    EXPECT_EQ(shown->get_Size(), Drawing::Size(100, 80));
    EXPECT_EQ(shown->GetPixel(0, 0), 0xFF102030u);
    EXPECT_EQ(shown->GetPixel(10, 20), 0xFF102030u);  // the child inherits the form's colour
    EXPECT_EQ(shown->GetPixel(50, 5), 0xFFFF0000u);
    EXPECT_EQ(shown->GetPixel(59, 14), 0xFFFF0000u);
    EXPECT_EQ(shown->GetPixel(60, 14), 0xFF102030u);
    coloured->Hide();
    Headless::RunPendingEvents();
    EXPECT_EQ(Headless::GetPixel(form, 55, 10), 0xFF102030u);
}

// The canvas paints 4 × 4 pixels at its own origin, which are columns 70 to 73 and rows 60 to 63
// of the form, so (71, 61) lies inside them.
TEST_F(FormsTest, RefreshOfAChildShowsInTheFormAtOnce) {
    class Canvas : public Control {
    public:
        void OnPaint() override { CreateGraphics()->FillRectangle(colour, 0, 0, 4, 4); }
        Color colour = 0xFF00FF00;
    };
    Pointer<Canvas> canvas(new Canvas());
    canvas->set_Bounds(70, 60, 8, 8);
    form->controls->Add(canvas);
    form->Refresh();
    EXPECT_EQ(form->bitmap->GetPixel(71, 61), 0xFF00FF00u);
    canvas->colour = 0xFF0000FF;
    // Refreshing the child alone must update the form's bitmap during the call. The pixel is read
    // with no event loop in between, and needsPaint shows that no further paint is left waiting.
    canvas->Refresh();
    EXPECT_EQ(form->bitmap->GetPixel(71, 61), 0xFF0000FFu);
    EXPECT_FALSE(form->needsPaint);
}

// The fields are assigned without set_ClientSize, so no setter can react to the change; the paint
// itself has to notice it and give the bitmap the new size.
TEST_F(FormsTest, SizeFieldsWrittenDirectlyTakeEffectAtThePaint) {
    form->width = 40;
    form->height = 30;
    form->Refresh();
    EXPECT_EQ(Headless::Capture(form)->get_Size(), Drawing::Size(40, 30));
}

// Each side is limited by itself: the width of 1000000 is cut to 16384 while the height of 10
// stays.
TEST_F(FormsTest, HugeControlsDrawOnlyTheirFirst16384PixelsEachWay) {
    form->width = 1000000;
    form->height = 10;
    form->Refresh();
    EXPECT_EQ(Headless::Capture(form)->get_Size(), Drawing::Size(16384, 10));
}

TEST(Bitmaps, ARequestBeyondTwoToThe28PixelsEndsWithTheOutOfMemoryMessage) {
    // 2^15 × 2^14 is 2^29 pixels, twice the limit. The constructor ends the process with code 1,
    // so it runs in a child process whose exit code and output can be read.
    ChildResult result = RunInChild([] { Drawing::Bitmap tooBig(1 << 15, 1 << 14); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "ERROR: [Bitmap] out of memory (32768x16384)\n");
}

// The sums come to (84, 62) on the screen, and PointToClient has to take the same offsets off
// again.
TEST_F(FormsTest, PointToScreenAddsTheOffsetsOfTheControlAndTheForm) {
    form->set_Location(48, 16);
    Drawing::Point p = child->PointToScreen(Drawing::Point(26, 26));
    EXPECT_EQ(p, Drawing::Point(48 + 10 + 26, 16 + 20 + 26));
    EXPECT_EQ(child->PointToClient(p), Drawing::Point(26, 26));
}

TEST_F(FormsTest, ClosingTheWindowDisposesTheForm) {
    class Closing : public Form {
    public:
        // Records the call and then hands it on; without Form::Dispose the window would not get
        // the closed state checked below. The journal must hold exactly one entry, so closing may
        // call Dispose only once.
        void Dispose() override {
            journal.push_back("dispose");
            Form::Dispose();
        }
    };
    Pointer<Closing> window(new Closing());
    window->Show();
    Headless::CloseWindow(window);
    EXPECT_TRUE(window->get_IsClosed());
    EXPECT_FALSE(window->get_Visible());
    EXPECT_EQ(journal, std::vector<std::string>{"dispose"});
}

// Both timers share one listener, and the tests follow the virtual clock, so every tick falls on
// an exact millisecond and nothing waits in real time.
TEST(Timers, TickOnTheVirtualClockOnlyInsideTheLoop) {
    journal.clear();
    Pointer<Listener> listener(new Listener());
    Pointer<Timer> slow(new Timer());
    Pointer<Timer> fast(new Timer());
    slow->set_Interval(300);
    fast->set_Interval(200);
    Subscribe(slow->Tick, listener, &Listener::Ticked);
    Subscribe(fast->Tick, listener, &Listener::Ticked);
    // The clock belongs to the process and may already have been moved by other tests, so expected
    // times are counted from here.
    unsigned long long start = Application::get_Now();
    slow->Start();
    fast->Start();
    EXPECT_TRUE(journal.empty());
    Headless::AdvanceClock(199);
    EXPECT_TRUE(journal.empty());
    // The ticks must come in the order they are due, not timer by timer, and each handler must see
    // the clock at its own due time instead of the final 500.
    Headless::AdvanceClock(301);  // to 500: 200, 300, 400
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0], "tick " + std::to_string(start + 200));
    EXPECT_EQ(journal[1], "tick " + std::to_string(start + 300));
    EXPECT_EQ(journal[2], "tick " + std::to_string(start + 400));
    EXPECT_EQ(listener->senders[0], fast.get());
    EXPECT_EQ(listener->senders[1], slow.get());
    // From 500 to 1500 the stopped timer adds nothing and the slow one ticks four times, which
    // makes 3 + 4 = 7 entries.
    fast->Stop();
    Headless::AdvanceClock(1000);  // slow only: 600, 900, 1200, 1500
    EXPECT_EQ(journal.size(), 7u);
    // A disposed timer drops its handlers, and starting it again has no effect: another 1000 ms
    // leave the count at 7.
    slow->Dispose();
    slow->Start();
    Headless::AdvanceClock(1000);
    EXPECT_EQ(journal.size(), 7u);
    EXPECT_TRUE(slow->Tick.IsNull());
}

TEST(Buttons, PressShowsSunkenAndReleaseInsideRaisesClickWithTheButtonAsSender) {
    journal.clear();
    Pointer<Form> window(new Form());
    window->set_ClientSize(128, 40);
    Pointer<Button> button(new Button());
    button->set_Bounds(0, 20, 128, 20);
    button->set_Text(String("CLOCK.EX2"));
    Pointer<Listener> listener(new Listener());
    Subscribe(button->Click, listener, &Listener::Clicked);
    window->controls->Add(button);
    window->Show();
    Pointer<Drawing::Bitmap> up = Headless::Capture(window);

    Headless::MouseDown(window, 30, 30);
    EXPECT_TRUE(button->get_Pressed());
    Pointer<Drawing::Bitmap> down = Headless::Capture(window);
    int changed = 0;
    for (int y = 20; y < 40; y++) {
        // Each differing pixel adds 1. The button has 128 × 20 = 2560 pixels, and more than 50 of
        // them must change for the press to be visible.
        for (int x = 0; x < 128; x++) changed += up->GetPixel(x, y) != down->GetPixel(x, y);
    }
    EXPECT_GT(changed, 50) << "the pressed button looks the same";
    Headless::MouseUp(window, 31, 32);
    EXPECT_FALSE(button->get_Pressed());
    ASSERT_EQ(listener->senders.size(), 1u);
    EXPECT_EQ(listener->senders[0], button.get());

    // Pressed, then released off the button: no click.
    Headless::MouseDown(window, 30, 30);
    // Row 5 is above the button, which starts at row 20. The button comes up as soon as the
    // pointer leaves it, with the mouse still held.
    Headless::MouseMove(window, 30, 5);
    EXPECT_FALSE(button->get_Pressed());
    Headless::MouseUp(window, 30, 5);
    EXPECT_EQ(listener->senders.size(), 1u);
    window->Dispose();
}

// With 12 × 12 cells in a button of 60 × 20, the text starts at (60 - 12) / 2 = 24 and (20 - 12) /
// 2 = 4, and ends at column 35 and row 15.
TEST(Buttons, TextIsCentredInTheButton) {
    Pointer<Form> window(new Form());
    window->set_ClientSize(60, 20);
    Pointer<Button> button(new Button());
    button->set_Bounds(0, 0, 60, 20);
    button->set_Text(String("ab"));
    window->controls->Add(button);
    window->Show();
    Pointer<Drawing::Bitmap> shown = Headless::Capture(window);
    int left = 60, right = -1, top = 20, bottom = -1;
    // The outer two pixels on every side are left out, so that the button's edge is not taken for
    // ink.
    for (int y = 2; y < 18; y++) {
        for (int x = 2; x < 58; x++) {
            // Only pixels of exactly the text colour count as ink; the four bounds grow around
            // them.
            if (shown->GetPixel(x, y) != button->get_ForeColor()) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // "ab" is 12 × 12 cells starting at (24, 4); its ink lies inside them.
    EXPECT_GE(left, 24);
    EXPECT_LE(right, 35);
    EXPECT_GE(top, 4);
    EXPECT_LE(bottom, 15);
    window->Dispose();
}
