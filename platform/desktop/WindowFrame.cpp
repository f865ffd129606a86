/*
 * Computes where the parts of a window's frame lie and paints them with pixman. The static
 * geometry functions are the single source for both drawing and hit testing, so what is seen and
 * what is clicked agree. The title bar and top border are drawn into a cached bitmap, which
 * compose copies to the target before filling the other three borders directly.
 */
#include "WindowFrame.h"

#include <algorithm>

namespace Desktop {

namespace {

using System::Drawing::Color;

const Color CLOSE_FACE = 0xFFD0D4D8;
const Color CLOSE_MARK = 0xFF202020;

// Leaves 2 pixels free above and below the button within the title bar; closeButton adds the
// matching 2.
const int CLOSE_SIZE = TITLE_BAR_HEIGHT - 4;
const int TITLE_TEXT_LEFT = 4;

// Pixman channels have 16 bits. Multiplying by 0x101 repeats the byte, so 0xD0 becomes 0xD0D0 and
// 0xFF becomes the full 0xFFFF, which a plain shift by 8 would miss.
pixman_color_t pixmanColour(Color colour) {
    auto channel = [&](int shift) { return static_cast<uint16_t>(((colour >> shift) & 0xFF) * 0x101); };
    return pixman_color_t{channel(16), channel(8), channel(0), channel(24)};
}

// With a mask the colour is blended over what is already there; without one it replaces the
// target's pixels.
void fill(pixman_image_t* target, const Rect& rect, Color colour, pixman_image_t* mask) {
    if (rect.empty()) return;
    pixman_color_t solid = pixmanColour(colour);
    pixman_image_t* source = pixman_image_create_solid_fill(&solid);
    pixman_image_composite32(mask != nullptr ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, source, mask, target, 0, 0, 0, 0,
                             rect.x, rect.y, rect.width, rect.height);
    pixman_image_unref(source);
}

}  // namespace

const Color WindowFrame::BORDER_COLOUR = 0xFF303438;
const Color WindowFrame::ACTIVE_TITLE = 0xFF2A5A9C;
const Color WindowFrame::INACTIVE_TITLE = 0xFF7C8690;
const Color WindowFrame::ACTIVE_TEXT = 0xFFFFFFFF;
const Color WindowFrame::INACTIVE_TEXT = 0xFFE0E4E8;

WindowFrame::~WindowFrame() {
    if (stripImage != nullptr) pixman_image_unref(stripImage);
}

// A framed window smaller than its own frame gets a client area of zero size, not a negative one.
Rect WindowFrame::clientRect(const Rect& outer, bool framed) {
    if (!framed) return outer;
    return Rect{outer.x + FRAME_BORDER, outer.y + FRAME_BORDER + TITLE_BAR_HEIGHT,
                std::max(0, outer.width - 2 * FRAME_BORDER),
                std::max(0, outer.height - 2 * FRAME_BORDER - TITLE_BAR_HEIGHT)};
}

// Measured from the right edge: for a window at x 100 and 200 wide, the button ends at 300 -
// FRAME_BORDER - 2. The outer height is not used.
Rect WindowFrame::closeButton(const Rect& outer) {
    return Rect{outer.x + outer.width - FRAME_BORDER - 2 - CLOSE_SIZE, outer.y + FRAME_BORDER + 2, CLOSE_SIZE,
                CLOSE_SIZE};
}

HitTest WindowFrame::hitTest(const Rect& outer, bool framed, int x, int y) {
    // The point is taken to lie inside `outer`: an unframed window answers CLIENT for any point,
    // and a framed one answers BORDER for points that match no other part.
    if (!framed || clientRect(outer, true).contains(x, y)) return HitTest::CLIENT;
    // The button lies within the title bar, so it must be tested first or a press on it would
    // count as CAPTION.
    if (closeButton(outer).contains(x, y)) return HitTest::CLOSE;
    Rect titleBar{outer.x + FRAME_BORDER, outer.y + FRAME_BORDER, outer.width - 2 * FRAME_BORDER, TITLE_BAR_HEIGHT};
    if (titleBar.contains(x, y)) return HitTest::CAPTION;
    return HitTest::BORDER;
}

void WindowFrame::renderTitleStrip(int width, const std::string& title, bool focused) {
    // Drawing text on every composition would be wasteful; the strip is kept while width, title
    // and focus stay the same. Position is not part of the key, since the strip is drawn from its
    // own corner.
    if (strip && width == stripWidth && title == stripTitle && focused == stripFocused) return;
    using namespace System;
    using namespace System::Drawing;
    const int height = FRAME_BORDER + TITLE_BAR_HEIGHT;
    strip = Pointer<Bitmap>(new Bitmap(width, height));
    Pointer<Graphics> g = Graphics::FromImage(strip);
    g->Clear(BORDER_COLOUR);
    g->FillRectangle(focused ? ACTIVE_TITLE : INACTIVE_TITLE, FRAME_BORDER, FRAME_BORDER, width - 2 * FRAME_BORDER,
                     TITLE_BAR_HEIGHT);
    Pointer<Font> font(new Font());
    // A rectangle at 0, 0 gives the button's place in the strip's own coordinates, and the height
    // may be 0 because closeButton ignores it.
    Rect close = closeButton(Rect{0, 0, width, 0});
    // The title is cut where the close button starts.
    Pointer<Bitmap> text(new Bitmap(std::max(0, close.x - FRAME_BORDER - TITLE_TEXT_LEFT), TITLE_BAR_HEIGHT));
    Pointer<Graphics> textGraphics = Graphics::FromImage(text);
    textGraphics->DrawString(String(title.c_str()), font, focused ? ACTIVE_TEXT : INACTIVE_TEXT, 0,
                             (TITLE_BAR_HEIGHT - font->get_Height()) / 2);
    g->DrawImage(text, FRAME_BORDER + TITLE_TEXT_LEFT, FRAME_BORDER);
    g->FillRectangle(CLOSE_FACE, close.x, close.y, close.width, close.height);
    g->DrawRectangle(CLOSE_MARK, close.x, close.y, close.width - 1, close.height - 1);
    const int inset = 4;
    g->DrawLine(CLOSE_MARK, close.x + inset, close.y + inset, close.x + close.width - 1 - inset,
                close.y + close.height - 1 - inset);
    g->DrawLine(CLOSE_MARK, close.x + close.width - 1 - inset, close.y + inset, close.x + inset,
                close.y + close.height - 1 - inset);
    if (stripImage != nullptr) pixman_image_unref(stripImage);
    // Pixman does not copy the pixels it is given, so `strip` stays a member for as long as this
    // image uses it.
    stripImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, strip->get_Pixels(), width * 4);
    stripWidth = width;
    stripTitle = title;
    stripFocused = focused;
}

void WindowFrame::compose(pixman_image_t* target, const Rect& outer, const std::string& title, bool focused,
                          pixman_image_t* mask) {
    if (outer.width <= 0 || outer.height <= 0) return;
    renderTitleStrip(outer.width, title, focused);
    // A window shorter than the strip shows just the strip's upper rows.
    const int stripHeight = std::min(outer.height, FRAME_BORDER + TITLE_BAR_HEIGHT);
    pixman_image_composite32(mask != nullptr ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, stripImage, mask, target, 0, 0, 0, 0,
                             outer.x, outer.y, outer.width, stripHeight);
    Rect client = clientRect(outer, true);
    int below = outer.y + stripHeight;
    int bottom = outer.y + outer.height;
    // The strip already holds the upper part of the side borders, so these start below it. If the
    // strip fills the whole height, the rectangles have height 0 and fill skips them.
    fill(target, Rect{outer.x, below, FRAME_BORDER, bottom - below}, BORDER_COLOUR, mask);
    fill(target, Rect{outer.x + outer.width - FRAME_BORDER, below, FRAME_BORDER, bottom - below}, BORDER_COLOUR, mask);
    fill(target, Rect{outer.x + FRAME_BORDER, client.y + client.height, outer.width - 2 * FRAME_BORDER,
                      bottom - (client.y + client.height)},
         BORDER_COLOUR, mask);
}

}  // namespace Desktop
