// The default font against FreeType reading the same Debian font files.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <climits>

#include "../support/TiledText.h"
#include "Drawing.h"

using namespace System;
using namespace System::Drawing;

namespace {

const char* const NARROW = "/usr/share/fonts/X11/misc/b12.pcf.gz";
const char* const WIDE = "/usr/share/fonts/X11/misc/f12.pcf.gz";
const char* const FALLBACK = "/usr/share/fonts/opentype/unifont/unifont.otf";
const Color INK = 0xFF000000;

// Opens the font files through a FreeType instance of its own, so that sizes and pixels from the
// Font under test are compared with an independent reading. Each test gets a fresh fixture.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(FT_New_Face(library, NARROW, 0, &primary), 0) << "install xfonts-efont-unicode";
        // The bitmap faces are set by choosing their first stored size, while the outline fallback
        // is scaled to 12 pixels.
        ASSERT_EQ(FT_Select_Size(primary, 0), 0);
        ASSERT_EQ(FT_New_Face(library, WIDE, 0, &wide), 0) << "install xfonts-efont-unicode";
        ASSERT_EQ(FT_Select_Size(wide, 0), 0);
        ASSERT_EQ(FT_New_Face(library, FALLBACK, 0, &fallback), 0) << "install fonts-unifont";
        ASSERT_EQ(FT_Set_Pixel_Sizes(fallback, 0, 12), 0);
    }
    // This runs even when an assertion in SetUp failed, so some handles may still be null;
    // FreeType answers those with an error code. The faces go before the library, because closing
    // the library also destroys the faces it still owns.
    void TearDown() override {
        FT_Done_Face(primary);
        FT_Done_Face(wide);
        FT_Done_Face(fallback);
        FT_Done_FreeType(library);
    }

    // The glyph as FreeType renders it, placed with its top left of the
    // line at (x, y) on a blank bitmap.
    Pointer<Bitmap> Reference(FT_Face face, unsigned int codePoint, int x, int y, int w, int h) {
        Pointer<Bitmap> image(new Bitmap(w, h));
        // The flags ask for a one-bit-per-pixel bitmap, which the bit test below relies on; a grey
        // rendering would be misread.
        FT_Load_Char(face, codePoint, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
        FT_GlyphSlot slot = face->glyph;
        // The ascent comes from the primary face whichever face draws, so all glyphs share one
        // baseline. FreeType metrics count 64ths of a pixel, hence the shift by 6.
        int ascent = static_cast<int>(primary->size->metrics.ascender >> 6);
        for (unsigned row = 0; row < slot->bitmap.rows; row++) {
            for (unsigned col = 0; col < slot->bitmap.width; col++) {
                // Rows are pitch bytes apart, and the leftmost pixel is the highest bit: column 10
                // is in byte 1, at bit 7 - 2 = 5.
                unsigned char byte = slot->bitmap.buffer[row * slot->bitmap.pitch + col / 8];
                if ((byte >> (7 - col % 8)) & 1) {
                    // bitmap_top is measured upwards from the baseline, while y grows downwards,
                    // so it is subtracted.
                    image->SetPixel(x + slot->bitmap_left + static_cast<int>(col),
                                    y + ascent - slot->bitmap_top + static_cast<int>(row), INK);
                }
            }
        }
        return image;
    }

    // Counts the differences and reports once, rather than failing for each pixel. Only the area
    // of the first bitmap is compared, so both should have the same size.
    static void ExpectSamePixels(const Bitmap& a, const Bitmap& b, const char* what) {
        int differences = 0;
        for (int y = 0; y < a.get_Height(); y++) {
            for (int x = 0; x < a.get_Width(); x++) differences += a.GetPixel(x, y) != b.GetPixel(x, y);
        }
        EXPECT_EQ(differences, 0) << what;
    }

    FT_Library library = nullptr;
    FT_Face primary = nullptr;  // ASCII
    FT_Face wide = nullptr;     // everything else
    FT_Face fallback = nullptr;

    // Mirrors the choice expected of Font for characters the efont faces contain; fallback
    // characters have to name their face directly.
    FT_Face FaceFor(unsigned int codePoint) const { return codePoint < 0x80 ? primary : wide; }
    Font font;
};

}  // namespace

TEST_F(FontTest, HeightAndAdvancesAreTheFaceMetrics) {
    EXPECT_EQ(font.get_Height(), static_cast<int>(primary->size->metrics.height >> 6));
    EXPECT_EQ(font.get_Height(), 12);
    EXPECT_EQ(font.get_Ascent(), static_cast<int>(primary->size->metrics.ascender >> 6));
    const unsigned int codePoints[] = {'A', 'o', 'r', 'z', ' ', '~', 0x3000, 0x3092, 0x6F22, 0xFF21, 0x2665, 0xFFFD};
    for (unsigned int c : codePoints) {
        ASSERT_EQ(FT_Load_Char(FaceFor(c), c, FT_LOAD_DEFAULT), 0);
        EXPECT_EQ(font.GetSize(c), static_cast<int>(FaceFor(c)->glyph->advance.x >> 6)) << std::hex << c;
    }
    // Ambiguous-width characters of Japanese text are full width.
    for (unsigned int c : {0x2460u, 0x2170u, 0x25C6u, 0x00D7u}) EXPECT_EQ(font.GetSize(c), 12) << std::hex << c;
}

TEST_F(FontTest, StringSizeIsTheSumOfAdvancesByTheHeight) {
    String text("orz を読み込み中です。");
    int sum = 0;
    for (int i = 0; i < text.length; i++) sum += font.GetSize(text[i]);
    // Four narrow characters, the space included, and nine full-width ones: 24 + 108 = 132 pixels.
    EXPECT_EQ(sum, 4 * 6 + 9 * 12);
    EXPECT_EQ(font.GetSize(text), Size(sum, 12));
    // Empty text has no width but keeps the height of one line.
    EXPECT_EQ(font.GetSize(String("")), Size(0, 12));
}

// 180 M full-width characters are 2.16 G pixels, more than an int counts.
TEST_F(FontTest, ALineWiderThanAnIntCanCountStaysAtTheLargestInt) {
    TiledText line(0x3042, 180000000);
    ASSERT_EQ(line.text.length, 180000000);
    EXPECT_EQ(font.GetSize(line.text), Size(INT_MAX, 12));
    // At 12 pixels a character, 30 pixels show two and a half, so a piece of three characters
    // fills the canvas just as the long line does.
    Pointer<Bitmap> canvas(new Bitmap(30, 12));
    Graphics g(canvas);
    EXPECT_EQ(g.MeasureString(line.text, Pointer<Font>(new Font())), Size(INT_MAX, 12));
    // Drawing it shows the same start as drawing a short piece.
    g.DrawString(line.text, Pointer<Font>(new Font()), 0xFF000000, 0, 0);
    Pointer<Bitmap> start(new Bitmap(30, 12));
    Graphics(start).DrawString(line.text.Substring(0, 3), Pointer<Font>(new Font()), 0xFF000000, 0, 0);
    ExpectSamePixels(*canvas, *start, "start of the line");
}

TEST_F(FontTest, GlyphPixelsAreFreeTypesBitmap) {
    const unsigned int codePoints[] = {'g', 'W', 0x3092, 0x6F22, 0x2460};
    for (unsigned int c : codePoints) {
        Pointer<Bitmap> drawn(new Bitmap(20, 16));
        Graphics g(drawn);
        // Draw returns the advance, which must agree with GetSize or drawn text would drift from
        // its measured width.
        EXPECT_EQ(font.Draw(g, c, INK, 3, 2), font.GetSize(c));
        ExpectSamePixels(*drawn, *Reference(FaceFor(c), c, 3, 2, 20, 16), "efont face");
    }
}

TEST_F(FontTest, MissingCodePointsComeFromTheFallbackOrAreBoxes) {
    const unsigned int yi = 0xA000;  // in Unifont, not in efont
    // These checks guard the premise: if an installed font changed its coverage, the test would
    // otherwise compare against the wrong face.
    ASSERT_EQ(FT_Get_Char_Index(primary, yi), 0u);
    ASSERT_EQ(FT_Get_Char_Index(wide, yi), 0u);
    ASSERT_NE(FT_Get_Char_Index(fallback, yi), 0u);
    Pointer<Bitmap> drawn(new Bitmap(20, 16));
    Graphics g(drawn);
    font.Draw(g, yi, INK, 2, 1);
    ExpectSamePixels(*drawn, *Reference(fallback, yi, 2, 1, 20, 16), "fallback face");

    const unsigned int nowhere = 0x10FFFD;
    EXPECT_EQ(font.GetSize(nowhere), 12);
    Pointer<Bitmap> box(new Bitmap(12, 12));
    Graphics b(box);
    font.Draw(b, nowhere, INK, 0, 0);
    // The box is inset by one pixel in its 12 by 12 cell: inked at (1, 1) and (10, 10), empty in
    // the middle and at the outer corner.
    EXPECT_EQ(box->GetPixel(1, 1), INK);
    EXPECT_EQ(box->GetPixel(10, 10), INK);
    EXPECT_EQ(box->GetPixel(5, 5), 0u);
    EXPECT_EQ(box->GetPixel(0, 0), 0u);
}

TEST_F(FontTest, ControlCharactersTakeNoRoomAndLineFeedsBreakLines) {
    // The cast makes the argument a code point, as in the other calls that measure one character.
    EXPECT_EQ(font.GetSize(static_cast<unsigned int>('\n')), 0);
    EXPECT_EQ(font.GetSize(static_cast<unsigned int>('\t')), 0);
    Pointer<Bitmap> twoLines(new Bitmap(20, 30));
    Graphics(twoLines).DrawString(String("W\nW"), Pointer<Font>(new Font()), INK, 4, 3);
    Pointer<Bitmap> expected(new Bitmap(20, 30));
    Graphics e(expected);
    font.Draw(e, 'W', INK, 4, 3);
    // The second line starts one font height lower, 3 + 12 = 15, and returns to the same x.
    font.Draw(e, 'W', INK, 4, 15);
    ExpectSamePixels(*twoLines, *expected, "two lines");
    Graphics m(twoLines);
    // The width is that of the longest line, 4 · 6 = 24, and the height is two lines of 12.
    EXPECT_EQ(m.MeasureString(String("ab\nabcd"), Pointer<Font>(new Font())), Size(4 * 6, 24));
}

TEST_F(FontTest, TranslucentTextBlendsAndClipsAtTheEdges) {
    Pointer<Bitmap> image(new Bitmap(8, 8));
    Graphics g(image);
    g.Clear(0xFFFFFFFF);
    // The 12-pixel cell starts at (-4, -5), so the bitmap shows only part of the glyph, cut at the
    // left and top.
    font.Draw(g, 0x6F22, 0x80000000, -4, -5);  // mostly outside
    bool blended = false;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            Color c = image->GetPixel(x, y);
            EXPECT_TRUE(c == 0xFFFFFFFF || c == 0xFF7F7F7F);
            blended |= c == 0xFF7F7F7F;
        }
    }
    // Without this, a Draw that left the canvas white would pass the colour check above.
    EXPECT_TRUE(blended);
}
