// Pixel rules of the graphics context: end points, outlines, fills,
// clipping and blending.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "Drawing.h"

using namespace System;
using namespace System::Drawing;

namespace {

// Colours are ARGB with alpha in the top byte. RED is opaque, so drawing it replaces the pixel,
// and CLEAR equals what a new bitmap holds.
const Color RED = 0xFFFF0000;
const Color CLEAR = 0x00000000;

// The default 16 by 12 size is built into the expected counts and the clip arguments below;
// changing it means recomputing them.
Pointer<Bitmap> Blank(int w = 16, int h = 12) { return Pointer<Bitmap>(new Bitmap(w, h)); }

// Coordinates of every pixel that is no longer CLEAR. A pixel drawn twice is found once, so
// overdraw stays invisible here; the blending test with translucent colour catches that.
std::set<std::pair<int, int>> SetPixels(const Bitmap& image) {
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < image.get_Height(); y++) {
        for (int x = 0; x < image.get_Width(); x++) {
            if (image.GetPixel(x, y) != CLEAR) found.insert({x, y});
        }
    }
    return found;
}

// The documented line: one pixel per step of the longer axis, the other
// axis rounded half up, computed here in floating point.
std::set<std::pair<int, int>> ReferenceLine(int x1, int y1, int x2, int y2, int w, int h) {
    std::set<std::pair<int, int>> line;
    int dx = x2 - x1, dy = y2 - y1;
    // n counts steps, so the loop visits n + 1 pixels and includes both ends.
    int n = std::max(std::abs(dx), std::abs(dy));
    for (int i = 0; i <= n; i++) {
        // A single point has n = 0, and the guard avoids dividing by it.
        double t = n == 0 ? 0.0 : static_cast<double>(i) / n;
        int x, y;
        if (std::abs(dx) >= std::abs(dy)) {
            x = x1 + (dx < 0 ? -i : i);
            // The distance is rounded before the sign is applied, so halves move away from the
            // start in either direction. For (0,0) to (4,2), i = 1 gives floor(0.5 + 0.5) = 1, and
            // the y values run 0, 1, 1, 2, 2.
            y = y1 + (dy < 0 ? -1 : 1) * static_cast<int>(std::floor(std::abs(dy) * t + 0.5));
        } else {
            y = y1 + (dy < 0 ? -i : i);
            x = x1 + (dx < 0 ? -1 : 1) * static_cast<int>(std::floor(std::abs(dx) * t + 0.5));
        }
        // Clipping comes after the position is computed, so a clipped line keeps exactly the
        // pixels it would have on a larger image.
        if (x >= 0 && y >= 0 && x < w && y < h) line.insert({x, y});
    }
    return line;
}

struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
};

}  // namespace

TEST(DrawLine, MatchesTheDocumentedRuleIncludingBothEnds) {
    const LineCase cases[] = {
        {"single point", 3, 3, 3, 3},
        {"horizontal", 2, 5, 9, 5},
        {"horizontal reversed", 9, 5, 2, 5},
        {"vertical", 4, 1, 4, 10},
        {"diagonal", 0, 0, 7, 7},
        {"shallow", 1, 2, 14, 6},
        {"shallow reversed", 14, 6, 1, 2},
        {"steep", 3, 0, 6, 11},
        {"steep up-left", 6, 11, 3, 0},
        {"half steps", 0, 0, 4, 2},
        {"clipped left and top", -5, -3, 6, 4},
        {"clipped right", 10, 2, 30, 9},
        {"outside entirely", 20, 20, 40, 30},
    };
    for (const LineCase& c : cases) {
        Pointer<Bitmap> image = Blank();
        Graphics g(image);
        g.DrawLine(RED, c.x1, c.y1, c.x2, c.y2);
        // Comparing whole sets catches stray pixels as well as missing ones.
        EXPECT_EQ(SetPixels(*image), ReferenceLine(c.x1, c.y1, c.x2, c.y2, 16, 12)) << c.name;
    }
}

// The span of 4,000,000,000 does not fit in an int, so ReferenceLine, which subtracts ints and
// walks every step, cannot serve here. The expected pixels are written out instead.
TEST(DrawLine, HugeCoordinatesClipWithoutWalkingTheWholeLine) {
    Pointer<Bitmap> image = Blank();
    Graphics g(image);
    g.DrawLine(RED, -2000000000, 5, 2000000000, 5);
    g.DrawLine(RED, 3, -2000000000, 3, 2000000000);
    auto pixels = SetPixels(*image);
    // The full row and the full column share (3, 5), hence 16 + 12 - 1 = 27.
    EXPECT_EQ(pixels.size(), 16u + 12u - 1u);
    EXPECT_TRUE(pixels.count({0, 5}) && pixels.count({15, 5}) && pixels.count({3, 0}) && pixels.count({3, 11}));
}

struct RectCase {
    const char* name;
    int x, y, w, h;
    int expectedFill;     // pixels FillRectangle sets
    int expectedOutline;  // pixels DrawRectangle sets
};

// A 3 by 2 outline spans 4 by 3 pixels, 12 less the 2 inside, so 10. With the origin at (-2, -2)
// and size 5, the fill keeps x and y from 0 to 2, which is 9 pixels, while the outline keeps only
// its right column and bottom row at 3, 4 + 4 - 1 = 7.
TEST(Rectangles, FillCoversWByHAndOutlineCoversWPlusOneByHPlusOne) {
    const RectCase cases[] = {
        {"3 by 2", 2, 3, 3, 2, 6, 10},  // the outline of 4 × 3 pixels
        {"1 by 1", 5, 5, 1, 1, 1, 4},
        {"0 by 0", 5, 5, 0, 0, 0, 1},
        {"line-shaped outline", 1, 1, 5, 0, 0, 6},
        {"column-shaped outline", 1, 1, 0, 4, 0, 5},
        {"negative width", 4, 4, -2, 3, 0, 0},
        {"clipped at the origin", -2, -2, 5, 5, 9, 7},
        {"clipped at the far corner", 14, 10, 5, 5, 4, 3},
        {"whole image and beyond", -1, -1, 18, 14, 16 * 12, 0},
    };
    for (const RectCase& c : cases) {
        Pointer<Bitmap> filled = Blank();
        Graphics(filled).FillRectangle(RED, c.x, c.y, c.w, c.h);
        EXPECT_EQ(SetPixels(*filled).size(), static_cast<size_t>(c.expectedFill)) << c.name;
        Pointer<Bitmap> outlined = Blank();
        Graphics(outlined).DrawRectangle(RED, c.x, c.y, c.w, c.h);
        EXPECT_EQ(SetPixels(*outlined).size(), static_cast<size_t>(c.expectedOutline)) << c.name;
    }
}

// The right column lies at 2 + 4 = 6 and the bottom row at 3 + 5 = 8, both inclusive. The fill of
// the same rectangle stops one short of each, at (5, 7).
TEST(Rectangles, OutlineCornersAreTheDocumentedOnes) {
    Pointer<Bitmap> image = Blank();
    Graphics(image).DrawRectangle(RED, 2, 3, 4, 5);
    EXPECT_EQ(image->GetPixel(2, 3), RED);
    EXPECT_EQ(image->GetPixel(6, 3), RED);
    EXPECT_EQ(image->GetPixel(2, 8), RED);
    EXPECT_EQ(image->GetPixel(6, 8), RED);
    EXPECT_EQ(image->GetPixel(7, 8), CLEAR);
    EXPECT_EQ(image->GetPixel(4, 5), CLEAR);
    Pointer<Bitmap> fill = Blank();
    Graphics(fill).FillRectangle(RED, 2, 3, 4, 5);
    EXPECT_EQ(fill->GetPixel(5, 7), RED);
    EXPECT_EQ(fill->GetPixel(6, 7), CLEAR);
    EXPECT_EQ(fill->GetPixel(5, 8), CLEAR);
}

// The expected alpha follows the same formula with 255 as the incoming value: 0x80 over 0x80 gives
// (255·128 + 128·127 + 127) / 255 = 192, or 0xC0.
TEST(Blending, TranslucentColoursMixByTheDocumentedFormula) {
    struct BlendCase {
        Color under, over, expected;
    } cases[] = {
        {0xFFFFFFFF, 0x80000000, 0xFF7F7F7F},  // (0·128 + 255·127 + 127) / 255 = 127
        {0xFF000000, 0x80FFFFFF, 0xFF808080},
        {0xFF204060, 0x00FF00FF, 0xFF204060},  // alpha 0 leaves the pixel
        {0xFF204060, 0xFF123456, 0xFF123456},  // alpha 255 replaces it
        {0x00000000, 0x40FF0000, 0x40400000},  // not premultiplied: over nothing it darkens
        {0x80000000, 0x80FFFFFF, 0xC0808080},
    };
    for (const BlendCase& c : cases) {
        Pointer<Bitmap> image = Blank(1, 1);
        // The bitmap's own SetPixel stores the value as it is, translucent or not; the one on
        // Graphics blends. The starting colour must therefore go in through the bitmap.
        image->SetPixel(0, 0, c.under);
        Graphics(image).SetPixel(0, 0, c.over);
        EXPECT_EQ(image->GetPixel(0, 0), c.expected) << std::hex << c.under << " under " << c.over;
    }
}

// Half-transparent black over white gives 0x7F once; a second pass would give (127·127 + 127) /
// 255 = 63, or 0x3F. The corners are most at risk, since two sides meet there. The rectangle ends
// at row 5 and the line is on row 10, so the shapes never overlap.
TEST(Blending, EveryOutlineAndLinePixelIsBlendedOnce) {
    Pointer<Bitmap> image = Blank();
    Graphics g(image);
    g.Clear(0xFFFFFFFF);
    g.DrawRectangle(0x80000000, 1, 1, 6, 4);
    g.DrawLine(0x80000000, 0, 10, 15, 10);
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 16; x++) {
            Color c = image->GetPixel(x, y);
            EXPECT_TRUE(c == 0xFFFFFFFF || c == 0xFF7F7F7F) << x << "," << y << " " << std::hex << c;
        }
    }
}

TEST(DrawImage, BlendsBySourceAlphaAndClips) {
    Pointer<Bitmap> picture = Blank(3, 2);
    picture->SetPixel(0, 0, 0xFF0000FF);
    picture->SetPixel(1, 0, 0x80000000);
    // (2, 0) and row 1 stay transparent.
    Pointer<Bitmap> image = Blank(4, 4);
    Graphics g(image);
    g.Clear(0xFFFFFFFF);
    // The blue pixel of row 0 would fall at y -1. Seeing white at (2, 0) shows that it was cut off
    // rather than shifted into view.
    g.DrawImage(picture, 2, -1);  // only row 1 of the picture lands, at y 0
    EXPECT_EQ(image->GetPixel(2, 0), 0xFFFFFFFFu);
    // Picture columns 0, 1 and 2 land on x 1, 2 and 3: opaque blue replaces, half black blends,
    // and the transparent pixel leaves white.
    g.DrawImage(picture, 1, 2);
    EXPECT_EQ(image->GetPixel(1, 2), 0xFF0000FFu);
    EXPECT_EQ(image->GetPixel(2, 2), 0xFF7F7F7Fu);
    EXPECT_EQ(image->GetPixel(3, 2), 0xFFFFFFFFu);
    EXPECT_EQ(image->GetPixel(1, 3), 0xFFFFFFFFu);
    g.DrawImage(picture, 3, 3);  // one pixel visible in the corner
    EXPECT_EQ(image->GetPixel(3, 3), 0xFF0000FFu);
}

// Drawing after Dispose must be a quiet no-op that leaves the bitmap untouched; an exception would
// fail the test too.
TEST(Graphics, DisposedContextDrawsNothing) {
    Pointer<Bitmap> image = Blank(2, 2);
    Pointer<Graphics> g = Graphics::FromImage(image);
    g->Dispose();
    g->FillRectangle(RED, 0, 0, 2, 2);
    g->DrawLine(RED, 0, 0, 1, 1);
    EXPECT_TRUE(SetPixels(*image).empty());
}

TEST(Bitmap, PixelFormatIsArgbWithBlueInTheFirstByte) {
    Pointer<Bitmap> image = Blank(2, 1);
    image->SetPixel(1, 0, 0x80112233);
    // Each pixel takes four bytes, so bytes 4 to 7 belong to the pixel at x = 1, read in the order
    // blue, green, red, alpha.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(image->get_Pixels());
    EXPECT_EQ(bytes[4], 0x33);
    EXPECT_EQ(bytes[5], 0x22);
    EXPECT_EQ(bytes[6], 0x11);
    EXPECT_EQ(bytes[7], 0x80);
    EXPECT_EQ(image->GetPixel(0, 0), 0u);  // a new bitmap is transparent
    EXPECT_EQ(image->GetPixel(2, 0), 0u);  // outside reads as 0
}
