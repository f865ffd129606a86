/*
 * Checks how rows and their elements get their sizes and colours, and what the elements paint.
 * Elements are built directly, some are added to a LayoutLine, and the tests read back width,
 * height and colours. Drawing tests paint onto a small blank bitmap and compare pixels, either
 * with a second canvas painted another way or with positions worked out from the element's size.
 * Expected text sizes come from TextWidth and FontHeight, so few font measurements are written out
 * here.
 */
#include <gtest/gtest.h>

#include <climits>

#include "../support/TiledText.h"
#include "Layout.h"
#include "ThreadTestSupport.h"

namespace vorndat_test {
namespace {

using System::Pointer;
using System::String;
using System::Drawing::Bitmap;
using System::Drawing::Graphics;

const unsigned int RED = 0xFFFF0000;

// The pixel loops below repeat this 200 by 40 size as plain numbers, so a change here must be made
// there too. A pixel nobody has painted reads as 0.
Pointer<Bitmap> Canvas() { return Pointer<Bitmap>(new Bitmap(200, 40)); }

// Columns and rows of the pixels that are not transparent.
struct Extent {
    // The starting values lie outside any canvas, so the first painted pixel replaces all four. If
    // nothing is painted, right and bottom stay at -1 and left and top stay huge.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

Extent Drawn(const Pointer<Bitmap>& canvas) {
    Extent e;
    for (int y = 0; y < canvas->get_Height(); y++) {
        for (int x = 0; x < canvas->get_Width(); x++) {
            // Only a pixel of exactly 0 counts as unpainted. All four edges are inclusive, so
            // right is the last painted column, not the one after it.
            if (canvas->GetPixel(x, y) == 0) continue;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

void DrawAt(LayoutElement& element, const Pointer<Bitmap>& canvas, int x, int y) {
    element.Draw(Graphics::FromImage(canvas), x, y);
}

TEST(LayoutLine, EmptyRow) {
    LayoutLine row;
    EXPECT_EQ(row.width, 0);
    // Even without elements a row is one pixel taller than the font.
    EXPECT_EQ(row.height, FontHeight() + 1);
    EXPECT_EQ(row.foreColor, BLACK);
    EXPECT_EQ(row.backColor, 0u);
    EXPECT_EQ(row.elements->count, 0);
}

TEST(LayoutLine, AddGrowsTheRowAndHandsDownColours) {
    Pointer<LayoutLine> row(new LayoutLine());
    row->foreColor = 0xFF123456;
    row->backColor = 0xFF654321;
    Pointer<TextElement> plain(new TextElement(String("abc")));
    Pointer<TextElement> red(new TextElement(String("de"), RED, false, false));
    row->Add(plain);
    row->Add(red);
    EXPECT_EQ(row->width, TextWidth("abc") + TextWidth("de"));
    EXPECT_EQ(row->height, FontHeight() + 1);
    // An element built without a colour holds 0 and takes the row's when added. The red one
    // already has a colour and keeps it.
    EXPECT_EQ(plain->foreColor, 0xFF123456u);
    EXPECT_EQ(red->foreColor, RED);
    EXPECT_EQ(plain->backColor, 0xFF654321u);

    // Taller raises the row, shorter leaves it.
    row->Add(Pointer<LayoutElement>(new BitmapElement(Pointer<Bitmap>(new Bitmap(5, 50)))));
    EXPECT_EQ(row->height, 50);
    row->Add(Pointer<LayoutElement>(new BitmapElement(Pointer<Bitmap>(new Bitmap(5, 3)))));
    EXPECT_EQ(row->height, 50);
    // The two bitmaps are 5 pixels wide each, which gives the 10.
    EXPECT_EQ(row->width, TextWidth("abc") + TextWidth("de") + 10);

    // A later change of the row's colour does not reach elements added.
    row->foreColor = RED;
    EXPECT_EQ(plain->foreColor, 0xFF123456u);
}

// Rows are never wrapped, so a row can be wider than an int counts; its
// width then stays at the largest int.
TEST(LayoutLine, WidthsPastTheLargestIntStayThere) {
    // 170 M full-width characters are 2.04 G pixels, 2.21 G in bold.
    TiledText text(0x3042, 170000000);
    ASSERT_EQ(text.text.length, 170000000);
    Pointer<TextElement> plain(new TextElement(text.text));
    // 12 pixels for each character gives 2,040,000,000, still below the largest int,
    // 2,147,483,647, so the plain width is exact. Bold adds one pixel per character: 13 times
    // 170,000,000 is 2,210,000,000, which no longer fits.
    EXPECT_EQ(plain->width, 170000000 * 12);
    Pointer<TextElement> bold(new TextElement(text.text, RED, true, true));
    EXPECT_EQ(bold->width, INT_MAX);
    Pointer<LayoutLine> row(new LayoutLine());
    // The same element goes in twice. Each width fits an int by itself, but their sum,
    // 4,080,000,000, does not, so this tests the row's own addition.
    row->Add(plain);
    row->Add(plain);
    EXPECT_EQ(row->width, INT_MAX);
    // Drawn, it starts as a short piece of it does, underlined to the edge.
    Pointer<Bitmap> canvas = Canvas();
    DrawAt(*bold, canvas, 5, 0);
    Pointer<Bitmap> expected = Canvas();
    // Twenty bold characters take 20 * 13 = 260 pixels, more than the 195 columns right of x = 5,
    // so the piece fills the canvas just as the huge text does. It has no underline of its own;
    // the line is drawn separately up to the last column.
    TextElement piece(text.text.Substring(0, 20), RED, true, false);
    DrawAt(piece, expected, 5, 0);
    Graphics::FromImage(expected)->DrawLine(RED, 5, bold->height - 1, expected->get_Width() - 1, bold->height - 1);
    // Differences are counted so that a mismatch gives one failure, not one for each pixel.
    int differing = 0;
    for (int y = 0; y < canvas->get_Height(); y++)
        for (int x = 0; x < canvas->get_Width(); x++) differing += canvas->GetPixel(x, y) != expected->GetPixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST(TextElement, SizesFromTheFont) {
    for (const char* text : {"", "a", "Hello", "名無しさん", "ｱｲｳ①"}) {
        TextElement plain{String(text)};
        EXPECT_EQ(plain.width, TextWidth(text)) << text;
        EXPECT_EQ(plain.height, FontHeight()) << text;
        EXPECT_EQ(plain.foreColor, 0u);
        TextElement bold(String(text), RED, true, false);
        // Bold widens the text by one pixel per character: "Hello" is 5 pixels wider than plain.
        EXPECT_EQ(bold.width, TextWidth(text) + String(text).length) << text;
        EXPECT_EQ(bold.foreColor, RED);
    }
    LinkElement link(String(">>2"), String("../test/read.cgi/b/1/2"));
    EXPECT_EQ(link.width, TextWidth(">>2"));
    EXPECT_EQ(link.foreColor, ViewerColors::LINK);
    EXPECT_TRUE(link.underline);
    EXPECT_FALSE(link.bold);
    EXPECT_EQ(Utf8(link.link), "../test/read.cgi/b/1/2");
}

TEST(TextElement, BoldDrawingEndsWithinItsWidth) {
    for (const char* text : {"W", "MMM", "名前"}) {
        TextElement bold(String(text), RED, true, false);
        TextElement plain(String(text), RED, false, false);
        Pointer<Bitmap> boldCanvas = Canvas();
        Pointer<Bitmap> plainCanvas = Canvas();
        DrawAt(bold, boldCanvas, 10, 5);
        DrawAt(plain, plainCanvas, 10, 5);
        Extent b = Drawn(boldCanvas);
        Extent p = Drawn(plainCanvas);
        EXPECT_EQ(b.left, p.left) << text;
        // The element covers columns 10 to 10 + width - 1, so ink at 10 + width would run into
        // whatever follows it in a row.
        EXPECT_LT(b.right, 10 + bold.width) << text;
        // Each character is printed twice, one pixel apart: the ink reaches
        // one pixel further than the plain text's last character shifted by
        // the extra pixels of the characters before it.
        EXPECT_EQ(b.right, p.right + String(text).length) << text;
        for (int y = 0; y < 40; y++) {
            for (int x = 0; x < 200; x++) {
                // Only the first character starts at the same column in both canvases; later ones
                // are shifted in bold. The limit is the average character width: for "名前", 24 / 2
                // = 12, so columns below 22 are compared.
                if (plainCanvas->GetPixel(x, y) == RED && x < 10 + TextWidth(text) / String(text).length) {
                    EXPECT_EQ(boldCanvas->GetPixel(x, y), RED) << text << " first character pixel " << x << "," << y;
                    EXPECT_EQ(boldCanvas->GetPixel(x + 1, y), RED) << text << " first character pixel " << x + 1;
                }
            }
        }
    }
}

TEST(TextElement, UnderlineRunsAlongTheBottomRow) {
    TextElement element(String("under"), RED, false, true);
    Pointer<Bitmap> canvas = Canvas();
    DrawAt(element, canvas, 7, 3);
    // Drawn at y = 3, the element's last row is 3 + height - 1. The underline must fill it from
    // the first column to the last and go no further on either side.
    int bottom = 3 + element.height - 1;
    for (int x = 0; x < 200; x++) {
        bool inside = x >= 7 && x <= 7 + element.width - 1;
        EXPECT_EQ(canvas->GetPixel(x, bottom), inside ? RED : 0u) << "underline pixel " << x;
    }
    EXPECT_LE(Drawn(canvas).bottom, bottom);

    TextElement plain(String("under"), RED, false, false);
    Pointer<Bitmap> plainCanvas = Canvas();
    DrawAt(plain, plainCanvas, 7, 3);
    // Without this the underline could cross the glyphs, and the exact check of that row above
    // would not tell line from ink.
    EXPECT_LT(Drawn(plainCanvas).bottom, bottom) << "the font leaves the cell's last row free";
}

TEST(TextElement, TakesTheRowColourWhenAdded) {
    Pointer<LayoutLine> row(new LayoutLine());
    row->foreColor = RED;
    Pointer<TextElement> element(new TextElement(String("x"), 0, false, false));
    row->Add(element);
    Pointer<Bitmap> canvas = Canvas();
    DrawAt(*element, canvas, 0, 0);
    Extent e = Drawn(canvas);
    // With nothing painted, top would exceed bottom, the loops would not run and the test would
    // pass without checking a pixel.
    ASSERT_GE(e.right, 0);
    for (int y = e.top; y <= e.bottom; y++) {
        for (int x = e.left; x <= e.right; x++) {
            unsigned int pixel = canvas->GetPixel(x, y);
            if (pixel != 0) {
                // The mask drops the alpha byte, so only the red, green and blue parts are
                // compared.
                EXPECT_EQ(pixel & 0x00FFFFFF, RED & 0x00FFFFFF) << x << "," << y;
            }
        }
    }
}

TEST(LinkElement, DrawsLikeUnderlinedText) {
    LinkElement link(String(">>12"), String("../test/read.cgi/b/1/12"));
    // The colour is written out here, so this also pins the value a link is drawn in.
    TextElement text(String(">>12"), 0xFF0000FF, false, true);
    Pointer<Bitmap> linkCanvas = Canvas();
    Pointer<Bitmap> textCanvas = Canvas();
    DrawAt(link, linkCanvas, 4, 4);
    DrawAt(text, textCanvas, 4, 4);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 200; x++) ASSERT_EQ(linkCanvas->GetPixel(x, y), textCanvas->GetPixel(x, y)) << x << "," << y;
}

TEST(BitmapElement, SizeAndDrawingFromItsBitmap) {
    Pointer<Bitmap> picture(new Bitmap(3, 2));
    // Opposite corners are set in different colours, so a shifted or mirrored copy would be
    // noticed. Source (2, 1) lands at (10 + 2, 20 + 1), and the unset source pixel (1, 0) leaves
    // the canvas at 0.
    picture->SetPixel(0, 0, RED);
    picture->SetPixel(2, 1, 0xFF00FF00);
    BitmapElement element(picture);
    EXPECT_EQ(element.width, 3);
    EXPECT_EQ(element.height, 2);
    Pointer<Bitmap> canvas = Canvas();
    DrawAt(element, canvas, 10, 20);
    EXPECT_EQ(canvas->GetPixel(10, 20), RED);
    EXPECT_EQ(canvas->GetPixel(12, 21), 0xFF00FF00u);
    EXPECT_EQ(canvas->GetPixel(11, 20), 0u);
}

TEST(LayoutElementDeathTest, EmptyPointersStopTheProgram) {
    // The statement runs in a child process, so its exit with code 1 does not end the test run.
    EXPECT_EXIT(BitmapElement(Pointer<Bitmap>()), testing::ExitedWithCode(1), "");
    TextElement text(String("x"));
    EXPECT_EXIT(text.Draw(Pointer<Graphics>(), 0, 0), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace vorndat_test
