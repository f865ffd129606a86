/*
 * Draws shapes, images and text into the pixels of one shared bitmap, stored row by row with one
 * unsigned int per pixel. Rectangles and lines end in BlendSpan or BlendPixel, which clip to the
 * bitmap, so their coordinates may lie outside it. DrawImage clips and blends for itself, and
 * Clear overwrites without blending. Text goes through the font, which is handed this object to
 * draw each character on.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Drawing.h"
#include "PixelOps.h"
#include "Saturating.h"

namespace System::Drawing {

Graphics::Graphics(Pointer<Bitmap> target) : target(target) {}

Pointer<Graphics> Graphics::FromImage(Pointer<Bitmap> image) { return Pointer<Graphics>(new Graphics(image)); }

// Lets go of the bitmap; the null tests in the shape and image methods then turn later calls into
// no-ops.
void Graphics::Dispose() { target.Clear(); }

void Graphics::BlendPixel(int x, int y, Color color) {
    Bitmap* image = target.get();
    if (image == nullptr || x < 0 || y < 0 || x >= image->get_Width() || y >= image->get_Height()) return;
    unsigned int& pixel = image->get_Pixels()[static_cast<size_t>(y) * image->get_Width() + x];
    pixel = PixelOps::Blend(pixel, color);
}

void Graphics::BlendSpan(int x, int y, int length, Color color) {
    Bitmap* image = target.get();
    if (image == nullptr || y < 0 || y >= image->get_Height() || length <= 0) return;
    // The sum is taken in 64 bits so that x + length cannot overflow. For x = -3 and length 5 this
    // leaves start 0 and end 2, two pixels. A span wholly outside gives start >= end and stops
    // before a bad count reaches BlendRun.
    int64_t start = std::max<int64_t>(x, 0);
    int64_t end = std::min<int64_t>(static_cast<int64_t>(x) + length, image->get_Width());
    if (start >= end) return;
    unsigned int* row = image->get_Pixels() + static_cast<size_t>(y) * image->get_Width();
    PixelOps::BlendRun(row + start, static_cast<int>(end - start), color);
}

void Graphics::SetPixel(int x, int y, Color color) { BlendPixel(x, y, color); }

void Graphics::Clear(Color color) {
    Bitmap* image = target.get();
    if (image == nullptr || image->get_Pixels() == nullptr) return;
    // Stores the colour over the old pixels, alpha included, where the other methods blend with
    // them.
    std::fill_n(image->get_Pixels(), static_cast<size_t>(image->get_Width()) * image->get_Height(), color);
}

void Graphics::FillRectangle(Color color, int x, int y, int width, int height) {
    Bitmap* image = target.get();
    if (image == nullptr || width <= 0 || height <= 0) return;
    // Just the rows are cut here, since BlendSpan cuts the columns: y = -2 with height 5 leaves
    // rows 0 to 2.
    int64_t top = std::max<int64_t>(y, 0);
    int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, image->get_Height());
    for (int64_t row = top; row < bottom; row++) BlendSpan(x, static_cast<int>(row), width, color);
}

void Graphics::DrawRectangle(Color color, int x, int y, int width, int height) {
    // The outline takes width + 1 columns and height + 1 rows: x = 2 with width 3 touches columns
    // 2 to 5. A size of zero is allowed and gives a line or a single pixel.
    if (width < 0 || height < 0) return;
    int64_t right = static_cast<int64_t>(x) + width;
    int64_t bottom = static_cast<int64_t>(y) + height;
    // The far edges are cast back to int below, so they have to fit.
    if (right > INT32_MAX || bottom > INT32_MAX) return;
    // Top and bottom rows whole, the sides between them, every pixel once.
    BlendSpan(x, y, width + 1, color);
    // Top and bottom are the same row here, and a second span would blend it twice.
    if (height == 0) return;
    BlendSpan(x, static_cast<int>(bottom), width + 1, color);
    Bitmap* image = target.get();
    if (image == nullptr) return;
    // The corners belong to the two spans, so the sides run from y + 1 to bottom - 1. Cutting them
    // to the image keeps a very tall rectangle from looping over rows outside it.
    int64_t first = std::max<int64_t>(static_cast<int64_t>(y) + 1, 0);
    int64_t last = std::min<int64_t>(bottom - 1, image->get_Height() - 1);
    for (int64_t row = first; row <= last; row++) {
        BlendPixel(x, static_cast<int>(row), color);
        if (width > 0) BlendPixel(static_cast<int>(right), static_cast<int>(row), color);
    }
}

void Graphics::DrawLine(Color color, int x1, int y1, int x2, int y2) {
    Bitmap* image = target.get();
    if (image == nullptr) return;
    int64_t dx = static_cast<int64_t>(x2) - x1;
    int64_t dy = static_cast<int64_t>(y2) - y1;
    // Walks along the longer axis, one pixel a step, so the line has no gaps; x wins a tie.
    bool xMajor = std::llabs(dx) >= std::llabs(dy);
    int64_t steps = xMajor ? std::llabs(dx) : std::llabs(dy);
    int64_t minorDistance = xMajor ? std::llabs(dy) : std::llabs(dx);
    int64_t majorStart = xMajor ? x1 : y1;
    int64_t minorStart = xMajor ? y1 : x1;
    int majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    int minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    int64_t majorLimit = xMajor ? image->get_Width() : image->get_Height();
    int64_t minorLimit = xMajor ? image->get_Height() : image->get_Width();
    // A single point; the division by 2 * steps below needs steps above zero.
    if (steps == 0) {
        BlendPixel(x1, y1, color);
        return;
    }
    // Only the steps whose major coordinate lies inside the image matter.
    int64_t firstStep, lastStep;
    if (majorSign > 0) {
        firstStep = -majorStart;
        lastStep = majorLimit - 1 - majorStart;
    } else {
        // Going down from 12 in an image 10 wide, step 3 is the first inside, at 9.
        firstStep = majorStart - (majorLimit - 1);
        lastStep = majorStart;
    }
    firstStep = std::max<int64_t>(firstStep, 0);
    lastStep = std::min<int64_t>(lastStep, steps);
    for (int64_t i = firstStep; i <= lastStep; i++) {
        // Rounds i * minorDistance / steps to the nearest whole number, halves up. From (0,0) to
        // (4,2) the offsets are 0, 1, 1, 2, 2. The product can pass 64 bits for extreme
        // coordinates, hence __int128.
        int64_t minorOffset = static_cast<int64_t>((static_cast<__int128>(2 * i) * minorDistance + steps) / (2 * steps));
        int64_t major = majorStart + majorSign * i;
        int64_t minor = minorStart + minorSign * minorOffset;
        if (minor < 0 || minor >= minorLimit) continue;
        int px = static_cast<int>(xMajor ? major : minor);
        int py = static_cast<int>(xMajor ? minor : major);
        BlendPixel(px, py, color);
    }
}

void Graphics::DrawImage(Pointer<Bitmap> image, int x, int y) {
    Bitmap* destination = target.get();
    Bitmap* source = image.get();
    if (destination == nullptr || source == nullptr || source->get_Pixels() == nullptr) return;
    int64_t left = std::max<int64_t>(x, 0);
    int64_t top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + source->get_Width(), destination->get_Width());
    int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + source->get_Height(), destination->get_Height());
    if (left >= right || top >= bottom) return;
    for (int64_t row = top; row < bottom; row++) {
        // Cutting the left or top edge skips as much of the source: at x = -5, left is 0 and
        // copying starts at source column 5.
        const unsigned int* from = source->get_Pixels() + (row - y) * source->get_Width() + (left - x);
        unsigned int* to = destination->get_Pixels() + row * destination->get_Width() + left;
        for (int64_t col = 0; col < right - left; col++) to[col] = PixelOps::Blend(to[col], from[col]);
    }
}

Size Graphics::MeasureString(const String& text, Pointer<Font> font) {
    int widest = 0;
    int lineWidth = 0;
    // Starts at one, so empty text still measures one line high, and a trailing newline adds
    // another line.
    int lines = 1;
    for (int i = 0; i < text.length; i++) {
        unsigned int c = text.data[i];
        if (c == '\n') {
            widest = std::max(widest, lineWidth);
            lineWidth = 0;
            lines++;
        } else {
            lineWidth = SaturatingAdd(lineWidth, font->GetSize(c));
        }
    }
    // The last line has no newline after it to record its width.
    widest = std::max(widest, lineWidth);
    return Size(widest, lines * font->get_Height());
}

void Graphics::DrawString(const String& text, Pointer<Font> font, Color color, int x, int y) {
    Font& face = *font;
    int cx = x;
    for (int i = 0; i < text.length; i++) {
        unsigned int c = text.data[i];
        if (c == '\n') {
            cx = x;
            y += face.get_Height();
            continue;
        }
        // Draw returns how far to move right for the next character.
        cx = SaturatingAdd(cx, face.Draw(*this, c, color, cx, y));
    }
}

}  // namespace System::Drawing
