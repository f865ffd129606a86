/*
 * Measures text and bitmaps once, as elements are made, gathers the elements into rows, and draws
 * an element at the position it is given. A row takes over an element's size and fills in its
 * missing colours at the moment of adding, so the row's own colours must be set before that.
 * Widths are added with saturation, so that very long text stops at the int limit instead of
 * wrapping to a negative size.
 */
#include "Layout.h"

#include "Forms.h"
#include "Saturating.h"
#include "ViewerColors.h"

using System::Pointer;
using System::String;
using System::Drawing::Bitmap;
using System::Drawing::Color;
using System::Drawing::Font;
using System::Drawing::Graphics;
using System::Vorn::Forms::Control;

void LayoutElement::Draw(Pointer<Graphics>, int, int) {}

TextElement::TextElement(String text) : text(text), font(Control::get_DefaultFont()), bold(false), underline(false) {
    System::Drawing::Size size = font->GetSize(text);
    width = size.Width;
    height = size.Height;
}

TextElement::TextElement(String text, Color c, bool bold, bool underline) : TextElement(text) {
    foreColor = c;
    // The delegated constructor measured plain text; Draw moves one extra pixel per character when
    // bold, so 5 characters measuring 40 need 45.
    if (bold) width = SaturatingAdd(width, text.length);
    this->bold = bold;
    this->underline = underline;
}

void TextElement::Draw(Pointer<Graphics> g, int x, int y) {
    Graphics& target = *g;
    if (!bold) {
        target.DrawString(text, font, foreColor, x, y);
    } else {
        System::Drawing::Font& face = *font;
        // Past the largest int nothing can show.
        for (int i = 0, cx = x; i < text.length && cx < INT_MAX; i++) {
            unsigned int c = text.data[i];
            face.Draw(target, c, foreColor, cx, y);
            face.Draw(target, c, foreColor, SaturatingAdd(cx, 1), y);
            cx = SaturatingAdd(cx, face.GetSize(c) + 1);
        }
    }
    if (underline) target.DrawLine(foreColor, x, y + height - 1, SaturatingAdd(x, width - 1), y + height - 1);
}

LinkElement::LinkElement(String text, String target) : TextElement(text, ViewerColors::LINK, false, true) { link = target; }

BitmapElement::BitmapElement(Pointer<Bitmap> bitmap) : bitmap(bitmap) {
    width = bitmap->get_Width();
    height = bitmap->get_Height();
}

void BitmapElement::Draw(Pointer<Graphics> g, int x, int y) { g->DrawImage(bitmap, x, y); }

LayoutLine::LayoutLine()
    : width(0),
      elements(new System::Collections::ArrayList<Pointer<LayoutElement>>()),
      foreColor(0xFF000000),
      backColor(0),
      x(0),
      height(Control::get_DefaultFont()->get_Height() + 1),
      y(0),
      index(0) {}

void LayoutLine::Add(Pointer<LayoutElement> e) {
    elements->Add(e);
    width = SaturatingAdd(width, e->width);
    // Height only grows, so a row without elements keeps the default font's height plus one, or
    // whatever larger value was set beforehand.
    if (e->height > height) height = e->height;
    if (e->foreColor == 0) e->foreColor = foreColor;
    if (e->backColor == 0) e->backColor = backColor;
}
