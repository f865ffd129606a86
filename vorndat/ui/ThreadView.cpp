/*
 * Shows one current thread and turns tabs, pointer and keys into painting, pop-ups and jumps. A
 * tab change saves the old thread's scroll position, swaps the thread and sets the new scroll area
 * and position. Painting records which rows it drew, and hit tests search just those, so they
 * depend on an earlier paint of the same thread. A pointer move looks up the element below it and
 * may start the timer, whose tick builds the pop-up from the thread's own rows; the next move or
 * mouse press closes it.
 */
#include "ThreadView.h"

#include <algorithm>
#include <climits>

#include "Saturating.h"

using System::Pointer;
using System::String;
using System::Drawing::Color;
using System::Drawing::Graphics;
using System::Drawing::Point;
using System::Drawing::Rectangle;
using System::Drawing::Size;
using namespace System::Vorn::Forms;

namespace {
const Color BLACK = 0xFF000000;
const Color WHITE = 0xFFFFFFFF;
const int HOVER_INTERVAL = 1000;
// Room along the right and bottom edges beside the post area.
const int EDGE = 20;
}  // namespace

ThreadView::ThreadView() : threads(new System::Collections::ArrayList<Pointer<ThreadData>>()) {
    Pointer<ThreadView> self(this);
    tabBar = new TabBar();
    Subscribe(tabBar->SelectedIndexChanged, self, &ThreadView::tabBar_SelectedIndexChanged);
    controls->Add(Pointer<Control>(tabBar));
    vScrollBar->smallChange += 1;
    hoverTimer = new Timer();
    hoverTimer->set_Interval(HOVER_INTERVAL);
    Subscribe(hoverTimer->Tick, self, &ThreadView::hoverTimer_Tick);
}

void ThreadView::Create() {
    ScrollableControl::Create();
    // A tick with no hovered element just stops the timer, so starting it here opens nothing by
    // itself.
    hoverTimer->Start();
}

void ThreadView::Dispose() {
    hoverTimer->Dispose();
    ScrollableControl::Dispose();
}

void ThreadView::LayoutScrollBars() {
    Size client = get_ClientSize();
    tabBar->set_Bounds(0, client.Height - 16, 242, 16);
    // Fills the room between the tabs and the corner: in a client 508 wide it covers 242 to 491,
    // and the vertical bar starts at 492.
    hScrollBar->set_Bounds(242, client.Height - 16, client.Width - 258, 16);
    vScrollBar->set_Bounds(client.Width - 16, 0, 16, client.Height - 16);
    // The bars step and end by the post area, which is narrower and lower
    // than the room up to them: a page never skips a row.
    set_ViewSize(Size(client.Width - EDGE, client.Height - EDGE));
}

void ThreadView::OnScroll(Pointer<System::EventArgs> e) {
    ScrollableControl::OnScroll(e);
    Refresh();
}

// Reads the digits right after the last slash and stops at the first other character, so "a/7-9"
// gives 7. Without a slash, or without a digit behind it, the result is 0, which callers take as
// no reference.
int ThreadView::ReferenceNumber(const String& link) {
    int slash = -1;
    for (int i = link.length - 1; i >= 0; i--) {
        if (link[i] == '/') {
            slash = i;
            break;
        }
    }
    if (slash < 0) return 0;
    int value = 0;
    for (int i = slash + 1; i < link.length && link[i] >= '0' && link[i] <= '9'; i++) {
        int digit = static_cast<int>(link[i] - '0');
        // A number too large for an int names no post this thread can have.
        if (value > (INT_MAX - digit) / 10) return INT_MAX;
        // The check before this keeps the sum within an int: from 214748364 a digit 7 still fits,
        // while 8 has already returned INT_MAX.
        value = value * 10 + digit;
    }
    return value;
}

Pointer<LayoutLine> ThreadView::PostHead(ThreadData& thread, int n) {
    // Posts count from 1 but the list from 0. The 0 that ReferenceNumber gives for no reference
    // ends here as an empty pointer, so callers need just one test.
    if (n < 1 || n > thread.postHeads->count) return Pointer<LayoutLine>();
    return thread.postHeads->get_Item(n - 1);
}

void ThreadView::tabBar_SelectedIndexChanged(Pointer<System::Object>, Pointer<System::EventArgs>) {
    int k = tabBar->selectedIndex;
    // Tabs added while loading have no thread yet.
    if (k >= threads->count) return;
    // The view has one scroll position for all threads, so it must be stored before currentThread
    // changes.
    if (currentThread) currentThread->scrollPosition = get_ScrollPosition();
    currentThread = threads->get_Item(k);
    if (!currentThread) {
        Refresh();
        return;
    }
    // The library repaints through OnScroll after each of these.
    set_ScrollArea(Rectangle(0, 0, currentThread->width, currentThread->height));
    // Comes after the area, so the saved position is applied with this thread's extent already in
    // place.
    set_ScrollPosition(currentThread->scrollPosition);
}

void ThreadView::OnPaint() {
    Pointer<Graphics> g = CreateGraphics();
    Size client = get_ClientSize();
    int vw = client.Width - EDGE;
    int vh = client.Height - EDGE;
    // A status text takes the place of the thread for as long as it is set. Clearing the field
    // does not repaint by itself.
    if (statusText.length > 0) {
        Pointer<System::Drawing::Font> font = get_DefaultFont();
        g->FillRectangle(get_BackColor(), 0, 0, vw, vh);
        Size text = g->MeasureString(statusText, font);
        g->DrawString(statusText, font, BLACK, (vw - text.Width) / 2, (vh - text.Height) / 2);
    } else if (currentThread) {
        PaintThread(g, *currentThread, vw, vh);
    }
    g->Dispose();
    ScrollableControl::OnPaint();
}

// Paints the rows that meet the post area and records them as a half-open range, from
// firstVisibleLine up to but not including endVisibleLine. HitTest and OnMouseDown read that
// range.
void ThreadView::PaintThread(Pointer<Graphics> g, ThreadData& thread, int vw, int vh) {
    Point scroll = get_ScrollPosition();
    int sy = scroll.Y;
    // Stays -1 when no row is drawn, which makes HitTest return empty.
    thread.firstVisibleLine = -1;
    thread.endVisibleLine = thread.lines->count;
    g->FillRectangle(WHITE, 0, 0, vw, vh);
    for (int i = 0; i < thread.lines->count; i++) {
        LayoutLine& row = *thread.lines->get_Item(i);
        int top = row.y;
        // With sy 100 and vh 50, a row from 80 to 100 and one from 150 to 170 both count, so the
        // range can reach one row beyond the area at each end.
        int bottom = top + row.height;
        // A row touching the span at either end counts as drawn.
        bool drawn = (sy <= top && top < sy + vh) || (sy <= bottom && bottom < sy + vh) ||
                     (top <= sy && sy < bottom) || (top <= sy + vh && sy + vh < bottom);
        if (!drawn) {
            // Relies on rows being stored top to bottom: undrawn rows before the first drawn one
            // are skipped, and the first undrawn one after it ends the range.
            if (thread.firstVisibleLine >= 0) {
                thread.endVisibleLine = i;
                break;
            }
            continue;
        }
        if (thread.firstVisibleLine < 0) thread.firstVisibleLine = i;
        int y = top - sy;
        // A backColor of 0 means no fill of its own; the white laid down before the loop shows.
        if (row.backColor != 0) g->FillRectangle(row.backColor, 0, y, vw, row.height);
        int x = row.x - scroll.X;
        for (int k = 0; k < row.elements->count; k++) {
            Pointer<LayoutElement> element = row.elements->get_Item(k);
            element->Draw(g, x, y + (row.height - element->height) / 2);
            x = SaturatingAdd(x, element->width);
        }
    }
}

Pointer<LayoutElement> ThreadView::HitTest(int x, int y) {
    if (!currentThread) return Pointer<LayoutElement>();
    ThreadData& thread = *currentThread;
    Point scroll = get_ScrollPosition();
    // Turns the client point into thread coordinates: y 30 at scroll 500 looks for the row
    // covering 530.
    int rowY = y + scroll.Y;
    int first = thread.firstVisibleLine;
    if (first < 0 || first >= thread.endVisibleLine) return Pointer<LayoutElement>();
    for (int i = first; i < thread.endVisibleLine; i++) {
        LayoutLine& row = *thread.lines->get_Item(i);
        if (row.y <= rowY && rowY < row.y + row.height) {
            int columnX = x + scroll.X;
            int d = row.x;
            for (int k = 0; k < row.elements->count; k++) {
                Pointer<LayoutElement> element = row.elements->get_Item(k);
                int end = SaturatingAdd(d, element->width);
                // The left edge belongs to the element and the right edge to the next one, so an
                // element of width 0 is never hit. The full row height counts, even above and
                // below a shorter element.
                if (d <= columnX && columnX < end) return element;
                d = end;
            }
            return Pointer<LayoutElement>();
        }
    }
    return Pointer<LayoutElement>();
}

void ThreadView::ClosePopup() {
    // Stopped even when no pop-up is open, so one still waiting for its tick is dropped.
    hoverTimer->Stop();
    if (popup) {
        popup->Hide();
        popup->Dispose();
        popup = Pointer<ReferencePopup>();
    }
}

void ThreadView::OnMouseMove(Pointer<MouseEventArgs> e) {
    // Runs on each move, so the pointer must rest for a whole interval before a pop-up opens.
    ClosePopup();
    Control::OnMouseMove(e);
    hoveredElement = HitTest(e->x, e->y);
    if (hoveredElement && ReferenceNumber(hoveredElement->link) != 0) {
        // Kept in screen coordinates, since the pop-up is a window of its own, and set off from
        // the pointer by 16 each way.
        popupLocation = PointToScreen(e->x + 16, e->y + 16);
        hoverTimer->Start();
    }
}

void ThreadView::hoverTimer_Tick(Pointer<System::Object>, Pointer<System::EventArgs>) {
    // Makes the timer fire once per rest; the next move onto a reference starts it again.
    hoverTimer->Stop();
    if (!hoveredElement || !currentThread) return;
    int n = ReferenceNumber(hoveredElement->link);
    if (n == 0) return;
    // The thread current now, not when the pointer came to rest.
    OpenPopup(*currentThread, n, popupLocation);
}

void ThreadView::OpenPopup(ThreadData& thread, int n, Point location) {
    Pointer<LayoutLine> head = PostHead(thread, n);
    // A reference past the thread's last post opens nothing.
    if (!head) return;
    int end = thread.lines->count;
    // Entry n is the header of post n + 1. With headers at rows 3 and 7, post 1 shows rows 3 to 5
    // and leaves out spacer 6.
    if (n < thread.postHeads->count) end = thread.postHeads->get_Item(n)->index;
    popup = new ReferencePopup();
    popup->set_Location(location);
    // The last row before the next post is the spacer that closes every post.
    for (int j = head->index; j < end - 1; j++) popup->lines->Add(thread.lines->get_Item(j));
    if (popup->lines->count > 0) {
        int w = 0;
        int h = 0;
        for (int j = 0; j < popup->lines->count; j++) {
            LayoutLine& row = *popup->lines->get_Item(j);
            w = std::max(w, SaturatingAdd(row.x, row.width));
            h += row.height;
        }
        popup->width = SaturatingAdd(w, 4);
        // Leaves 2 pixels above and below the rows, matching the y of 2 where the pop-up starts
        // painting: rows of 16 and 18 give 38.
        popup->height = h + 4;
    }
    popup->Show();
}

void ThreadView::OnMouseDown(Pointer<MouseEventArgs> e) {
    // Comes before the button test, so a press of any button closes the pop-up.
    ClosePopup();
    Control::OnMouseDown(e);
    if (e->button != MouseButtons::Left || !currentThread) return;
    Pointer<LayoutElement> element = HitTest(e->x, e->y);
    if (!element) return;
    // An element without a reference yields 0 and so no head, which ends the click here.
    Pointer<LayoutLine> head = PostHead(*currentThread, ReferenceNumber(element->link));
    // Only a post that starts above the first row on screen is jumped to.
    if (head && head->index < currentThread->firstVisibleLine) set_ScrollPosition(0, head->y);
}

// Keys change the scroll bar values and nothing else. Steps are passed on without a range check
// here, and each keypad digit shares the case of its navigation key.
void ThreadView::form_KeyDown(Pointer<System::Object>, Pointer<KeyEventArgs> e) {
    ScrollBar& v = *vScrollBar;
    ScrollBar& h = *hScrollBar;
    switch (e->keyCode) {
    case Keys::PageUp: case Keys::NumPad9: v.set_Value(v.value - v.largeChange); break;
    case Keys::PageDown: case Keys::NumPad3: v.set_Value(v.value + v.largeChange); break;
    case Keys::End: case Keys::NumPad1: v.set_Value(v.maximum); break;
    case Keys::Home: case Keys::NumPad7: v.set_Value(0); break;
    case Keys::Left: case Keys::NumPad4: h.set_Value(h.value - h.smallChange); break;
    case Keys::Up: case Keys::NumPad8: v.set_Value(v.value - v.smallChange); break;
    case Keys::Right: case Keys::NumPad6: h.set_Value(h.value + h.smallChange); break;
    case Keys::Down: case Keys::NumPad2: v.set_Value(v.value + v.smallChange); break;
    default: break;
    }
}
