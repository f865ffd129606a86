// The stock controls: scroll bar, scrollable control, button and label.
#include <algorithm>

#include "Forms.h"
#include "LibraryEvents.h"

namespace System::Vorn::Forms {

using Drawing::Graphics;

namespace {

const int BAR_THICKNESS = 16;
// Keeps the thumb large enough to grab however long the scroll range is.
const int MINIMUM_THUMB = 8;
const Color TRACK_COLOR = 0xFFF0F0F0;
const Color FACE_COLOR = 0xFFD8D8D8;
const Color EDGE_COLOR = 0xFF808080;
const Color LIGHT_EDGE = 0xFFFFFFFF;
const Color MARK_COLOR = 0xFF404040;
const Color PRESSED_SHADE = 0x30000000;

// A small filled triangle pointing up, down, left or right, centred in the
// square of side `size` at (x, y).
void DrawArrow(Graphics& g, int x, int y, int size, bool vertical, bool forward) {
    int half = std::max(size / 4, 1);
    int cx = x + size / 2;
    int cy = y + size / 2;
    for (int i = 0; i < half; i++) {
        int tip = forward ? half - 1 - i : i;
        int offset = i - half / 2;
        if (vertical) {
            g.DrawLine(MARK_COLOR, cx - tip, cy + offset, cx + tip, cy + offset);
        } else {
            g.DrawLine(MARK_COLOR, cx + offset, cy - tip, cx + offset, cy + tip);
        }
    }
}

void DrawRaisedBox(Graphics& g, int x, int y, int w, int h, Color face) {
    if (w <= 0 || h <= 0) return;
    g.FillRectangle(face, x, y, w, h);
    g.DrawRectangle(EDGE_COLOR, x, y, w - 1, h - 1);
    if (w > 2 && h > 2) {
        g.DrawLine(LIGHT_EDGE, x + 1, y + 1, x + w - 3, y + 1);
        g.DrawLine(LIGHT_EDGE, x + 1, y + 1, x + 1, y + h - 3);
    }
}

}  // namespace

// ---- ScrollBar ----

ScrollBar::ScrollBar(bool vertical, ScrollableControl* owner)
    : value(0), maximum(0), smallChange(Control::get_DefaultFont()->get_Height()), largeChange(0),
      vertical(vertical), owner(owner), dragOffset(-1) {
    // The length of 100 is only a start value; a bar owned by a scrollable control gets its real
    // place from LayoutScrollBars.
    width = vertical ? BAR_THICKNESS : 100;
    height = vertical ? 100 : BAR_THICKNESS;
    backColor = TRACK_COLOR;
}

int ScrollBar::ArrowLength() const {
    int length = vertical ? height : width;
    int thickness = vertical ? width : height;
    // Arrows are as long as the bar is thick, but at most half its length, so the two cannot
    // overlap. A bar 16 thick and 20 long has arrows of 10 and no track.
    return std::max(0, std::min(thickness, length / 2));
}

int ScrollBar::ThumbLength() const {
    int length = vertical ? height : width;
    int track = std::max(0, length - 2 * ArrowLength());
    if (maximum <= 0) return track;
    long long visible = largeChange > 0 ? largeChange : track;
    // The thumb takes the share of the track that the visible part has of the whole. With a track
    // of 200, a maximum of 300 and a largeChange of 100 it is 200 * 100 / 400 = 50, then held
    // between the minimum and the track.
    long long thumb = track * visible / (maximum + visible);
    return static_cast<int>(std::min<long long>(track, std::max<long long>(thumb, std::min(MINIMUM_THUMB, track))));
}

int ScrollBar::ThumbStart() const {
    int length = vertical ? height : width;
    int track = std::max(0, length - 2 * ArrowLength());
    int room = track - ThumbLength();
    if (maximum <= 0 || room <= 0) return ArrowLength();
    // Maps the value onto the room left beside the thumb. With arrows of 16, a room of 150, a
    // maximum of 300 and a value of 150, the thumb starts at 16 + 75 = 91. The product is 64-bit
    // because long ranges would overflow an int.
    return ArrowLength() + static_cast<int>(static_cast<long long>(room) * value / maximum);
}

void ScrollBar::OnPaint() {
    Pointer<Graphics> g = CreateGraphics();
    int length = vertical ? height : width;
    int thickness = vertical ? width : height;
    int arrow = ArrowLength();
    if (arrow > 0) {
        int endAt = length - arrow;
        DrawRaisedBox(*g, 0, 0, vertical ? thickness : arrow, vertical ? arrow : thickness, FACE_COLOR);
        DrawRaisedBox(*g, vertical ? 0 : endAt, vertical ? endAt : 0, vertical ? thickness : arrow,
                      vertical ? arrow : thickness, FACE_COLOR);
        DrawArrow(*g, 0, 0, std::min(arrow, thickness), vertical, false);
        DrawArrow(*g, vertical ? 0 : endAt, vertical ? endAt : 0, std::min(arrow, thickness), vertical, true);
    }
    // With nothing to scroll the bar shows only its arrows and the background that PaintTree
    // filled in.
    if (maximum > 0) {
        int start = ThumbStart();
        int thumb = ThumbLength();
        DrawRaisedBox(*g, vertical ? 0 : start, vertical ? start : 0, vertical ? thickness : thumb,
                      vertical ? thumb : thickness, FACE_COLOR);
    }
    g->Dispose();
}

void ScrollBar::OnMouseDown(Pointer<MouseEventArgs> e) {
    Control::OnMouseDown(e);
    if (e->button != MouseButtons::Left) return;
    int position = vertical ? e->y : e->x;
    int length = vertical ? height : width;
    int arrow = ArrowLength();
    int start = ThumbStart();
    if (position < arrow) {
        set_Value(value - smallChange);
    } else if (position >= length - arrow) {
        set_Value(value + smallChange);
    } else if (maximum > 0 && position >= start && position < start + ThumbLength()) {
        // Remembers where inside the thumb it was grabbed, so it does not jump under the pointer;
        // a value of 0 or more means a drag is running.
        dragOffset = position - start;
    } else if (position < start) {
        // A press on the track beside the thumb moves by one page towards the pointer.
        set_Value(value - largeChange);
    } else {
        set_Value(value + largeChange);
    }
}

void ScrollBar::OnMouseMove(Pointer<MouseEventArgs> e) {
    Control::OnMouseMove(e);
    if (dragOffset < 0 || (e->button & MouseButtons::Left) == 0) return;
    int length = vertical ? height : width;
    int room = length - 2 * ArrowLength() - ThumbLength();
    if (room <= 0) return;
    long long start = (vertical ? e->y : e->x) - dragOffset - ArrowLength();
    // Inverse of ThumbStart, rounded to the nearest value by adding half the room: 75 pixels along
    // a room of 150 with a maximum of 300 gives 150. Positions beyond the track give values out of
    // range, which set_Value clamps.
    set_Value(static_cast<int>((start * maximum + room / 2) / room));
}

void ScrollBar::OnMouseUp(Pointer<MouseEventArgs> e) {
    Control::OnMouseUp(e);
    if (e->button == MouseButtons::Left) dragOffset = -1;
}

void ScrollBar::set_Value(int newValue) {
    // An unchanged value after clamping raises nothing. The new value is stored before the owner
    // and the handlers run, so both can read it.
    newValue = std::max(0, std::min(newValue, maximum));
    if (newValue == value) return;
    value = newValue;
    Invalidate();
    if (owner != nullptr && !owner->batchingScroll) owner->OnScroll(Pointer<EventArgs>(new EventArgs()));
    RaiseFrom(this, ValueChanged, Pointer<EventArgs>(new EventArgs()));
}

void ScrollBar::set_Maximum(int newMaximum) {
    maximum = std::max(0, newMaximum);
    Invalidate();
    // The new maximum must already be stored, as set_Value clamps against it. Going through
    // set_Value also tells the owner and the handlers that the value moved.
    if (value > maximum) set_Value(maximum);
}

// ---- ScrollableControl ----

ScrollableControl::ScrollableControl()
    : hScrollBar(new ScrollBar(false, this)), vScrollBar(new ScrollBar(true, this)), batchingScroll(false), viewSize(-1, -1) {
    // The bars are ordinary children and so are painted and hit tested like any other. They come
    // first in the collection, so controls added later lie above them.
    controls->Add(hScrollBar);
    controls->Add(vScrollBar);
}

ScrollableControl::~ScrollableControl() {
    // Someone else may still hold a bar, and its owner is a plain pointer that set_Value would
    // follow.
    hScrollBar->owner = nullptr;
    vScrollBar->owner = nullptr;
}

void ScrollableControl::LayoutScrollBars() {
    Size client = get_ClientSize();
    ScrollBar& v = *vScrollBar;
    ScrollBar& h = *hScrollBar;
    // Leaves a free square in the corner where the bars would meet. In a 200 x 150 client area the
    // vertical bar is at x = 184 with height 134, the horizontal one at y = 134 with width 184.
    v.x = client.Width - BAR_THICKNESS;
    v.y = 0;
    v.width = BAR_THICKNESS;
    v.height = std::max(0, client.Height - BAR_THICKNESS);
    h.x = 0;
    h.y = client.Height - BAR_THICKNESS;
    h.width = std::max(0, client.Width - BAR_THICKNESS);
    h.height = BAR_THICKNESS;
}

void ScrollableControl::UpdateScrollBars() {
    LayoutScrollBars();
    ScrollBar& v = *vScrollBar;
    ScrollBar& h = *hScrollBar;
    // A viewSize of 0 or more takes precedence; -1 means not set, and the space then ends at the
    // other bar if that is visible. A scroll area 500 wide with 184 visible gives a maximum of
    // 316.
    int visibleWidth = std::max(0, viewSize.Width >= 0 ? viewSize.Width : v.visible ? v.x : width);
    int visibleHeight = std::max(0, viewSize.Height >= 0 ? viewSize.Height : h.visible ? h.y : height);
    h.maximum = std::max(0, scrollArea.Width - visibleWidth);
    v.maximum = std::max(0, scrollArea.Height - visibleHeight);
    h.largeChange = visibleWidth;
    v.largeChange = visibleHeight;
    // Values are written directly, without set_Value, so that this call, which PaintTree also
    // makes, raises no scroll events and requests no repaint.
    h.value = std::min(h.value, h.maximum);
    v.value = std::min(v.value, v.maximum);
}

void ScrollableControl::OnScroll(Pointer<EventArgs>) { Invalidate(); }

void ScrollableControl::set_ScrollArea(Rectangle area) {
    scrollArea = area;
    UpdateScrollBars();
    OnScroll(Pointer<EventArgs>(new EventArgs()));
}

Point ScrollableControl::get_ScrollPosition() const { return Point(hScrollBar->value, vScrollBar->value); }

void ScrollableControl::set_ScrollPosition(Point p) {
    // Holds back the bars' own calls to OnScroll so that moving both axes scrolls once. OnScroll
    // then runs even if neither value changed, and ValueChanged still fires for each bar that
    // moved.
    batchingScroll = true;
    hScrollBar->set_Value(p.X);
    vScrollBar->set_Value(p.Y);
    batchingScroll = false;
    OnScroll(Pointer<EventArgs>(new EventArgs()));
}

// ---- Button ----

Button::Button() : pressed(false), pointerInside(false) { backColor = FACE_COLOR; }

void Button::OnPaint() {
    Pointer<Graphics> g = CreateGraphics();
    bool down = get_Pressed();
    if (down) {
        g->FillRectangle(PRESSED_SHADE, 0, 0, width, height);
        g->DrawRectangle(EDGE_COLOR, 0, 0, width - 1, height - 1);
    } else {
        DrawRaisedBox(*g, 0, 0, width, height, get_BackColor());
    }
    Pointer<Drawing::Font> font = get_DefaultFont();
    Size size = g->MeasureString(text, font);
    // The caption moves one pixel right and down while pressed: a 40 wide text on a 100 wide
    // button starts at 30, or at 31 when down.
    int shift = down ? 1 : 0;
    g->DrawString(text, font, foreColor, (width - size.Width) / 2 + shift, (height - size.Height) / 2 + shift);
    g->Dispose();
}

void Button::OnMouseDown(Pointer<MouseEventArgs> e) {
    Control::OnMouseDown(e);
    if (e->button != MouseButtons::Left) return;
    pressed = true;
    pointerInside = true;
    Refresh();
}

void Button::OnMouseMove(Pointer<MouseEventArgs> e) {
    Control::OnMouseMove(e);
    // Only a press begun on this button is tracked, and it repaints only when the pointer crosses
    // the edge, not on every move.
    if (!pressed) return;
    bool inside = e->x >= 0 && e->y >= 0 && e->x < width && e->y < height;
    if (inside == pointerInside) return;
    pointerInside = inside;
    Refresh();
}

void Button::OnMouseUp(Pointer<MouseEventArgs> e) {
    Control::OnMouseUp(e);
    if (e->button != MouseButtons::Left || !pressed) return;
    // Only the pressed look ends here; this method does not raise Click.
    pressed = false;
    Refresh();
}

// ---- Label ----

Label::Label() {}

void Label::OnPaint() {
    Pointer<Graphics> g = CreateGraphics();
    // The text starts at the top left corner and is cut off by the label's bitmap, as the label
    // does not size itself to its text.
    g->DrawString(text, get_DefaultFont(), foreColor, 0, 0);
    g->Dispose();
}

}  // namespace System::Vorn::Forms
