// Windows and controls.
//
// Every Control draws into its own bitmap (get_Bitmap(), the pixel format of
// Drawing.h) of its width × height. Painting a control: the library fills
// the bitmap with get_BackColor() (a Form calls its virtual Erase instead),
// calls the virtual OnPaint, then paints each visible child the same way
// and copies the child's bitmap (opaque, alpha ignored) to the child's
// position, in the order of the controls collection. A top-level Form shows
// its composed bitmap: in the sdl backend as a real window whose client area
// is exactly width × height at screen position (x, y) (a Form with an empty
// text is a borderless window at that position); in the desktop backend as a
// window of the session's desktop, whose outer corner, title bar and border
// included, is at desktop position (x, y) (a Form with an empty text has no
// frame and never takes the focus); in the headless backend nowhere (read it
// back with Headless.h).
//
// Controls and forms derive from System::Object, are created with `new` and
// held in a System::Pointer; a control never lives on the stack. A new
// control is 100 × 23 at (0, 0), visible, black on its parent's colour; a
// new form is 300 × 300, hidden until Show, on DefaultBackColor.
//
// Mouse input goes to the topmost visible control under the pointer (while a
// button is held, to the control that got the press), in its own client
// coordinates. The control's NCHitTest(x, y) decides the kind: 1 (HitClient,
// the default everywhere) gives OnMouseMove/OnMouseDown/OnMouseUp, any other
// value the OnNCMouse* operations. Moving onto and off a control calls its
// OnMouseEnter / OnMouseLeave. A press and release of the primary button (1)
// inside the same control calls its OnClick. The wheel moves the vertical
// bar of the scrollable control under the pointer by three small steps a
// notch. Keys go to the form (OnKeyDown / OnKeyUp raise KeyDown / KeyUp).
// Timers tick only inside Application::Run / DoEvents.
//
// Repainting: Refresh paints at once and shows the result; the change
// notifications (text, colours, bounds, children, scrolling) only mark the
// form, which DoEvents then repaints whole.
//
// Events are Event<A> lists (EventHandler.h): subscribe with
// Subscribe(control->Click, target, &T::method); the library raises them
// with the control as sender.
#pragma once

#include "ArrayList.h"
#include "Drawing.h"
#include "EventHandler.h"
#include "KeyCodes.h"

namespace System::Vorn::Forms {

using System::Drawing::Color;
using System::Drawing::Point;
using System::Drawing::Rectangle;
using System::Drawing::Size;

// A window (and every control's bitmap) is at most this wide and high; the
// part of a larger control beyond it is not drawn.
const int MAX_EXTENT = 16384;

// Button values of MouseEventArgs::button (a mask while moving).
struct MouseButtons {
    enum : int { None = 0, Left = 1, Right = 2, Middle = 4 };
};

// Values of NCHitTest.
enum HitTest { HitNowhere = 0, HitClient = 1 };

class MouseEventArgs : public EventArgs {
public:
    MouseEventArgs(int button, int x, int y) : button(button), x(x), y(y) {}
    String get_TypeName() override { return String("System.Vorn.Forms.MouseEventArgs"); }
    int get_Button() const { return button; }
    int get_X() const { return x; }
    int get_Y() const { return y; }
    Point get_Location() const { return Point(x, y); }

    // 1 primary, 2 secondary, 4 middle (MouseButtons).
    int button;
    int x;
    int y;
};

class KeyEventArgs : public EventArgs {
public:
    explicit KeyEventArgs(int keyCode) : keyCode(keyCode) {}
    String get_TypeName() override { return String("System.Vorn.Forms.KeyEventArgs"); }
    int get_KeyCode() const { return keyCode; }

    int keyCode;
};

// What a window delivers to WndProc; coordinates are the receiver's client
// coordinates.
struct WindowMessage {
    enum Kind { MouseMove, MouseDown, MouseUp, MouseLeave, MouseWheel, KeyDown, KeyUp, Close, Activate, Deactivate };
    Kind kind;
    int x = 0;
    int y = 0;
    int button = 0;   // the button pressed or released; the held mask for MouseMove
    int keyCode = 0;
    int wheel = 0;    // notches, positive away from the user
    // The pointer is on the frame the window system draws around a form
    // (title bar, border): the form's OnNCMouse* get it.
    bool onFrame = false;
};

class Control;
class Form;

// The controls collection: Add makes the control a child (and creates it
// when the parent is already created); removal detaches it.
class ControlCollection : public Collections::ArrayList<Pointer<Control>> {
public:
    explicit ControlCollection(Control* owner) : owner(owner) {}
    void Add(Pointer<Control> control) override;
    void RemoveAt(int index) override;

private:
    friend class Control;
    Control* owner;
};

class Control : public Object {
public:
    Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    ~Control() override;
    String get_TypeName() override { return String("System.Vorn.Forms.Control"); }

    // ---- virtual operations, in this slot order ----
    // Creates the control (and its children) if needed, then makes it visible.
    virtual void Show();
    virtual void Hide();
    // Creates the children (a Form: its window). Called once by Show or Add.
    virtual void Create();
    // A Form: hides and disposes it, ending Application::Run for it.
    virtual void Close();
    // Disposes the children, lets go of the event lists and (a Form) the
    // window. Safe to call more than once.
    virtual void Dispose();
    // A graphics context on get_Bitmap(), sized to the control.
    virtual Pointer<Drawing::Graphics> CreateGraphics();
    // Dispatches one message to the operations below.
    virtual void WndProc(WindowMessage& message);
    // The kind of a point: HitClient (1, the base's answer for every point:
    // the whole control is client area) or anything else for non-client.
    virtual int NCHitTest(int x, int y);
    // Draws the control's own content; the base draws nothing.
    virtual void OnPaint();
    // The three change notifications repaint the control at the next
    // DoEvents.
    virtual void OnTextChanged(Pointer<EventArgs> e);
    virtual void OnForeColorChanged(Pointer<EventArgs> e);
    virtual void OnBackColorChanged(Pointer<EventArgs> e);
    // The mouse and key operations raise the matching event.
    virtual void OnMouseMove(Pointer<MouseEventArgs> e);
    virtual void OnMouseDown(Pointer<MouseEventArgs> e);
    virtual void OnMouseUp(Pointer<MouseEventArgs> e);
    virtual void OnMouseEnter(Pointer<EventArgs> e);
    virtual void OnMouseLeave(Pointer<EventArgs> e);
    virtual void OnClick(Pointer<EventArgs> e);
    // The non-client operations do nothing.
    virtual void OnNCMouseDown(Pointer<MouseEventArgs> e);
    virtual void OnNCMouseUp(Pointer<MouseEventArgs> e);
    virtual void OnNCMouseMove(Pointer<MouseEventArgs> e);
    virtual void OnKeyDown(Pointer<KeyEventArgs> e);
    virtual void OnKeyUp(Pointer<KeyEventArgs> e);

    // ---- properties ----
    Point get_Location() const { return Point(x, y); }
    void set_Location(Point p) { set_Location(p.X, p.Y); }
    void set_Location(int newX, int newY);
    // The outer size: a form's includes the frame its window system draws
    // around it (none in the sdl and headless backends).
    Size get_Size() const;
    void set_Size(Size s) { set_Size(s.Width, s.Height); }
    void set_Size(int newWidth, int newHeight);
    // The inside of the frame; a control's is its whole size.
    Size get_ClientSize() const { return Size(width, height); }
    void set_ClientSize(Size s) { set_ClientSize(s.Width, s.Height); }
    void set_ClientSize(int newWidth, int newHeight);
    Rectangle get_Bounds() const;
    void set_Bounds(Rectangle r) { set_Bounds(r.X, r.Y, r.Width, r.Height); }
    void set_Bounds(int newX, int newY, int newWidth, int newHeight);
    String get_Text() const { return text; }
    void set_Text(const String& value);
    Color get_ForeColor() const { return foreColor; }
    void set_ForeColor(Color value);
    // backColor 0 means "the parent's" (a Form's default is DefaultBackColor).
    Color get_BackColor() const;
    void set_BackColor(Color value);
    bool get_Visible() const { return visible; }
    bool get_Created() const { return created; }
    bool get_IsDisposed() const { return disposed; }
    Pointer<ControlCollection> get_Controls() const { return controls; }
    Control* get_Parent() const { return parent; }
    // The drawing bitmap; always width × height (each at most MAX_EXTENT) after a
    // paint or CreateGraphics.
    Pointer<Drawing::Bitmap> get_Bitmap();
    // The shared default font.
    static Pointer<Drawing::Font> get_DefaultFont();
    static const Color DefaultBackColor = 0xFFE0E0E0;
    static const Color DefaultForeColor = 0xFF000000;

    // Paints the control now (see the top of this file) and shows the result
    // in its window.
    void Refresh();
    // Repaints the control's form at the next DoEvents.
    void Invalidate();
    // Client point to screen point, and back.
    Point PointToScreen(Point p) const;
    Point PointToScreen(int px, int py) const { return PointToScreen(Point(px, py)); }
    Point PointToClient(Point p) const;
    // The form this control is on (itself for a Form); null when detached.
    Form* FindForm() const;

    // ---- fields, read and written directly by the programs ----
    // Position relative to the parent's client area (a Form: the screen
    // position of its outer corner, frame included) and the client size.
    // Writing them directly takes effect at the next paint.
    int x;
    int y;
    int width;
    int height;
    Color foreColor;
    Color backColor;
    String text;
    bool visible;
    Pointer<ControlCollection> controls;
    Pointer<Drawing::Bitmap> bitmap;
    Control* parent;

    Event<EventArgs> Click;
    Event<KeyEventArgs> KeyDown;
    Event<KeyEventArgs> KeyUp;
    Event<MouseEventArgs> MouseDown;
    Event<MouseEventArgs> MouseUp;
    Event<MouseEventArgs> MouseMove;

    // ---- library internals ----
    // Paints this control and its children into their bitmaps.
    void PaintTree();
    // Topmost visible descendant (or this) under a client point.
    Control* ChildAt(int px, int py);
    // This control's offset within its form's client area.
    Point OffsetInForm() const;

protected:
    bool created;
    bool disposed;

private:
    friend class ControlCollection;
    // Copies this control's bitmap into each ancestor, up to the window.
    void ComposeIntoAncestors();
};

class Form : public Control {
public:
    Form();
    ~Form() override;
    String get_TypeName() override { return String("System.Vorn.Forms.Form"); }

    void Show() override;
    void Hide() override;
    void Create() override;
    void Close() override;
    void Dispose() override;
    void WndProc(WindowMessage& message) override;

    // ---- virtual operations added by Form, in this slot order ----
    // Fills the form's bitmap with get_BackColor() before OnPaint.
    virtual void Erase();
    virtual void OnActivated(Pointer<EventArgs> e);
    virtual void OnDeactivate(Pointer<EventArgs> e);

    // 0.0 (invisible) … 1.0 (opaque, the default); a window manager without
    // compositing shows the window opaque.
    double get_Opacity() const { return opacity; }
    void set_Opacity(double value);
    bool get_IsClosed() const { return closed; }

    double opacity;

    // ---- library internals ----
    // Paints the whole form and shows it.
    void PaintAndPresent();
    bool needsPaint;
    // The window of the backend (null before Create and after Dispose).
    void* window;

protected:
    bool closed;

private:
    // Mouse routing state.
    Pointer<Control> capture;     // the child that got the press
    Pointer<Control> hovered;     // the child last under the pointer
    bool captureIsSelf;           // the form itself got the press
    bool hoveredIsSelf;
    int captureButton;            // 0 when nothing holds the capture
    int heldButtons;
    void RouteMouse(WindowMessage& message);
    void RouteFrameMouse(const WindowMessage& message);
    void SetHovered(Control* target);
};

class ScrollableControl;

// A scroll bar: arrow buttons at both ends (small step), the track (large
// step) and a thumb that can be dragged. Its value stays in 0 … maximum.
class ScrollBar : public Control {
public:
    // `owner` (may be null) is told of every change of the value.
    ScrollBar(bool vertical, ScrollableControl* owner);
    String get_TypeName() override { return String("System.Vorn.Forms.ScrollBar"); }

    void OnPaint() override;
    void OnMouseDown(Pointer<MouseEventArgs> e) override;
    void OnMouseMove(Pointer<MouseEventArgs> e) override;
    void OnMouseUp(Pointer<MouseEventArgs> e) override;

    int get_Value() const { return value; }
    // Clamps to 0 … maximum; a change calls the owner's OnScroll and raises
    // ValueChanged.
    void set_Value(int newValue);
    int get_Maximum() const { return maximum; }
    // Negative counts as 0; the value is clamped (and notifies) if needed.
    void set_Maximum(int newMaximum);
    int get_SmallChange() const { return smallChange; }
    void set_SmallChange(int v) { smallChange = v; }
    int get_LargeChange() const { return largeChange; }
    void set_LargeChange(int v) { largeChange = v; }
    bool get_Vertical() const { return vertical; }

    int value;
    int maximum;
    int smallChange;
    int largeChange;
    bool vertical;
    ScrollableControl* owner;
    Event<EventArgs> ValueChanged;

    // Geometry along the bar: arrow length, thumb start and length.
    int ArrowLength() const;
    int ThumbStart() const;
    int ThumbLength() const;

private:
    int dragOffset;  // -1 when not dragging
};

// A control that shows part of a larger area through two scroll bars.
// Defaults: vertical bar (width − 16, 0, 16, height − 16), horizontal bar
// (0, height − 16, width − 16, 16); the visible extent is the vertical bar's
// x by the horizontal bar's y, unless set_ViewSize names a smaller part of
// the client area that shows the scroll area; each bar's maximum is the
// area's size minus the visible extent (at least 0), its large step the
// visible extent, its small step the default font's height.
class ScrollableControl : public Control {
public:
    ScrollableControl();
    ~ScrollableControl() override;
    String get_TypeName() override { return String("System.Vorn.Forms.ScrollableControl"); }

    // ---- virtual operations added by ScrollableControl, in this slot order ----
    // Places the scroll bars for the current size.
    virtual void LayoutScrollBars();
    // Called after the scroll position changes (and after set_ScrollArea
    // and set_ScrollPosition); the base repaints at the next DoEvents.
    virtual void OnScroll(Pointer<EventArgs> e);

    // The scrolled area; relayouts, updates the bars and calls OnScroll.
    void set_ScrollArea(Rectangle area);
    Rectangle get_ScrollArea() const { return scrollArea; }
    // (horizontal value, vertical value).
    Point get_ScrollPosition() const;
    // Sets both values (clamped), then calls OnScroll once.
    void set_ScrollPosition(Point p);
    void set_ScrollPosition(int px, int py) { set_ScrollPosition(Point(px, py)); }
    Pointer<ScrollBar> get_HScrollBar() const { return hScrollBar; }
    Pointer<ScrollBar> get_VScrollBar() const { return vScrollBar; }
    // The size of the part that shows the scroll area, for a control that
    // draws less than the room up to its bars; a negative width or height
    // means up to the bars. Takes effect at the next layout of the bars.
    void set_ViewSize(Size size) { viewSize = size; }

    Rectangle scrollArea;
    Pointer<ScrollBar> hScrollBar;
    Pointer<ScrollBar> vScrollBar;

    // ---- library internals ----
    // LayoutScrollBars, then the bars' maxima and large steps.
    void UpdateScrollBars();
    // Set by a bar during set_ScrollPosition so that OnScroll runs once.
    bool batchingScroll;
    Size viewSize;
};

// Text centred in a raised box; drawn sunken while the primary button is
// held on it. A click raises Click.
class Button : public Control {
public:
    Button();
    String get_TypeName() override { return String("System.Vorn.Forms.Button"); }
    void OnPaint() override;
    void OnMouseDown(Pointer<MouseEventArgs> e) override;
    void OnMouseUp(Pointer<MouseEventArgs> e) override;
    void OnMouseMove(Pointer<MouseEventArgs> e) override;

    bool get_Pressed() const { return pressed && pointerInside; }

private:
    bool pressed;
    bool pointerInside;
};

// Text in the fore colour from the top left, one line per line feed, each
// line one font height below the last; clipped to the bounds.
class Label : public Control {
public:
    Label();
    String get_TypeName() override { return String("System.Vorn.Forms.Label"); }
    void OnPaint() override;
};

// Ticks every `interval` milliseconds while started, only inside the event
// loop; a tick that comes due several times before the loop runs is raised
// once. In the headless backend time is Headless::AdvanceClock's.
class Timer : public Object {
public:
    Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() override;
    String get_TypeName() override { return String("System.Vorn.Forms.Timer"); }

    // Stops the timer for good and lets go of its Tick handlers.
    virtual void Dispose();
    virtual void OnTick(Pointer<EventArgs> e);

    // The first tick comes one interval after Start.
    void Start();
    void Stop();
    bool get_Enabled() const { return enabled; }
    void set_Enabled(bool on) { on ? Start() : Stop(); }
    int get_Interval() const { return interval; }
    // Milliseconds, at least 1; a running timer restarts its interval.
    void set_Interval(int milliseconds);

    int interval;
    bool enabled;
    bool disposed;
    Event<EventArgs> Tick;

    // ---- library internals ----
    unsigned long long due;
};

class Application {
public:
    // Chooses the backend: VORN_GUI=host (or sdl), desktop or headless;
    // otherwise the desktop when one runs in the session, else host windows
    // when a display is there and SDL starts, else headless. VORN_GUI=desktop
    // with no desktop running ends the program with exit code 1. Also done
    // on first use.
    static void Initialize();
    // Closes what is left and shuts the backend down.
    static void Dispose();
    // Shows the form and dispatches events until it is closed. Headless:
    // shows it, runs pending events, runs the hook of Headless::SetRunHook
    // if one is set (otherwise advances the clock by VORN_GUI_RUN_MS and
    // saves the form as PNG to VORN_GUI_SHOT when these are set), then closes
    // the form.
    static void Run(Pointer<Form> form);
    // Dispatches pending input, fires due timers and repaints invalidated
    // forms; never waits. In a headless run (VORN_GUI_RUN_MS set, no run
    // hook) each call is one 10 ms frame of the program's own loop; when the
    // run's time is over the first shown form is saved to VORN_GUI_SHOT and
    // every form is closed, so that a loop "while visible" ends.
    static void DoEvents();
    // Milliseconds of the clock that drives the timers.
    static unsigned long long get_Now();
    static bool get_IsHeadless();
};

}  // namespace System::Vorn::Forms
