/*
 * Draws and hit-tests a row of overlapping tabs whose widths follow from their texts in the
 * default font. Adding a tab and clicking one both go through set_SelectedIndex, which repaints
 * first and raises the event after. Painting and hit testing share the same step of text width
 * plus 16, so a change to one needs the same change in the other.
 */
#include "TabBar.h"

using System::Pointer;
using System::String;
using System::Drawing::Color;
using System::Drawing::Graphics;
using namespace System::Vorn::Forms;

namespace {
const Color BLACK = 0xFF000000;
const Color WHITE = 0xFFFFFFFF;
}  // namespace

TabBar::TabBar() : items(new System::Collections::ArrayList<String>()), selectedIndex(-1) {}

int TabBar::TextWidth(int index) {
    return get_DefaultFont()->GetSize(items->get_Item(index)).Width;
}

void TabBar::AddItem(String text) {
    items->Add(text);
    // Selects the new tab, so the handlers run before AddItem returns.
    set_SelectedIndex(items->count - 1);
}

void TabBar::set_SelectedIndex(int index) {
    // The current index or one out of range causes no repaint and no event.
    if (index == selectedIndex || index < 0 || index >= items->count) return;
    selectedIndex = index;
    // The bar shows the new tab before any handler runs.
    Refresh();
    OnSelectedIndexChanged(Pointer<System::EventArgs>(new System::EventArgs()));
}

void TabBar::OnSelectedIndexChanged(Pointer<System::EventArgs> e) {
    Raise(SelectedIndexChanged, Pointer<System::Object>(this), e);
}

int TabBar::GetItemLeft(int index) {
    int left = 0;
    // The step is 8 less than the drawn width, so neighbours overlap: with a text 10 wide, tab 0
    // covers columns 0 to 33 and tab 1 starts at 26.
    for (int i = 0; i < index; i++) left += TextWidth(i) + 16;
    return left;
}

int TabBar::GetItemAt(int x) {
    int pos = 0;
    for (int i = 0; i < items->count; i++) {
        int w = TextWidth(i);
        // The zones meet halfway through the overlap: for a text 10 wide, tab 0 takes 4 to 29 and
        // tab 1 begins at 30.
        if (pos + 4 <= x && x < pos + w + 20) return i;
        pos += w + 16;
    }
    return -1;
}

void TabBar::DrawItem(Pointer<Graphics> g, int index) {
    Pointer<System::Drawing::Font> font = get_DefaultFont();
    int x0 = GetItemLeft(index);
    int w = TextWidth(index);
    int h = height;
    bool selected = index == selectedIndex;
    Color fill = selected ? WHITE : get_BackColor();

    // Slanted sides: one column inward every two rows.
    for (int i = 0; i < 8; i++) {
        int left = x0 + i;
        int right = x0 + w + 23 - i;
        if (i > 0) {
            // At i = 3 this fills rows 0 to 5, just above the black edge pixels in rows 6 and 7.
            g->DrawLine(fill, left, 0, left, 2 * i - 1);
            g->DrawLine(fill, right, 0, right, 2 * i - 1);
        }
        g->SetPixel(left, 2 * i, BLACK);
        g->SetPixel(left, 2 * i + 1, BLACK);
        g->SetPixel(right, 2 * i, BLACK);
        g->SetPixel(right, 2 * i + 1, BLACK);
    }
    g->FillRectangle(fill, x0 + 8, 0, w + 8, h - 1);
    g->DrawLine(BLACK, x0 + 8, h - 1, x0 + w + 15, h - 1);
    g->DrawString(items->get_Item(index), font, BLACK, x0 + 12, selected ? 1 : 2);
    // The selected tab stays open at the top, joined to the view above.
    if (!selected) g->DrawLine(BLACK, x0, 0, x0 + w + 23, 0);
}

void TabBar::OnPaint() {
    if (items->count == 0) return;
    Pointer<Graphics> g = CreateGraphics();
    // Right to left, so each tab's right side covers the next tab's left side.
    for (int i = items->count - 1; i >= 0; i--) {
        if (i != selectedIndex) DrawItem(g, i);
    }
    // Drawn last, so it covers the slanted sides of both neighbours.
    if (selectedIndex >= 0) DrawItem(g, selectedIndex);
    g->Dispose();
}

void TabBar::OnMouseDown(Pointer<MouseEventArgs> e) {
    Control::OnMouseDown(e);
    if (e->button != MouseButtons::Left) return;
    int i = GetItemAt(e->x);
    if (i != -1) set_SelectedIndex(i);
}

void TabBar::Dispose() {
    SelectedIndexChanged = Event<System::EventArgs>();
    Control::Dispose();
}
