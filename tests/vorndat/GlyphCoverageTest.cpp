// Every character that Japanese threads use, as the viewer decodes it (the
// code-page table outside its user-defined area, half-width katakana,
// ASCII), drawn by the viewer's font at the size of its neighbours: from a
// 12-pixel face, checked against FreeType reading the same Debian fonts.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Drawing.h"
#include "SjisTable.h"

using namespace System;
using namespace System::Drawing;

namespace {

const char* const TWELVE_PIXEL_FACES[] = {
    "/usr/share/fonts/X11/misc/b12.pcf.gz",  // ASCII
    "/usr/share/fonts/X11/misc/f12.pcf.gz",  // everything else
    "/usr/share/fonts/X11/misc/wenquanyi_9pt.pcf",
};
const int NARROW = 0;
const int WIDE = 1;
const Color INK = 0xFF000000;
const int CELL = 12;

// What CP932 reads as full-width forms that the wide face draws as marks at
// the top of the cell or lacks; drawn as the character Japanese text means.
const std::map<unsigned int, unsigned int> DRAWN_AS = {{0xFF5E, 0x301C}, {0xFFE2, 0x00AC}, {0xFFE4, 0x00A6}};

std::set<unsigned int> JapaneseTextCharacters() {
    std::set<unsigned int> points;
    for (unsigned int lead = 0x81; lead <= 0xFC; lead++) {
        bool userDefined = lead >= 0xF0 && lead <= 0xF9;
        if (!IsSjisLeadByte(static_cast<unsigned char>(lead)) || userDefined) continue;
        for (unsigned int trail = 0x40; trail <= 0xFC; trail++) {
            if (!IsSjisTrailByte(static_cast<unsigned char>(trail))) continue;
            unsigned int point = SjisTableEntry(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            if (point != 0) points.insert(point);
        }
    }
    for (unsigned int point = 0x21; point < 0x7F; point++) points.insert(point);
    for (unsigned int point = 0xFF61; point <= 0xFF9F; point++) points.insert(point);
    return points;
}

class GlyphCoverageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        for (const char* path : TWELVE_PIXEL_FACES) {
            FT_Face face = nullptr;
            ASSERT_EQ(FT_New_Face(library, path, 0, &face), 0) << path << ": install xfonts-efont-unicode, xfonts-wqy";
            ASSERT_EQ(FT_Select_Size(face, 0), 0);
            ASSERT_EQ(face->size->metrics.y_ppem, CELL) << path;
            faces.push_back(face);
        }
    }
    void TearDown() override {
        for (FT_Face face : faces) FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    // The 12-pixel face and code point the character is to be drawn with,
    // in the font's order of faces; false when none has it.
    bool Source(unsigned int point, FT_Face* face, unsigned int* drawn) const {
        bool halfWidth = point < 0x80 || (point >= 0xFF61 && point <= 0xFF9F);
        std::vector<int> order = halfWidth ? std::vector<int>{NARROW, WIDE, 2} : std::vector<int>{WIDE, NARROW, 2};
        for (int k : order) {
            auto standIn = DRAWN_AS.find(point);
            *drawn = k == WIDE && standIn != DRAWN_AS.end() ? standIn->second : point;
            if (FT_Get_Char_Index(faces[k], *drawn) == 0) continue;
            *face = faces[k];
            return true;
        }
        return false;
    }

    // FreeType's glyph with the top left of its line at (0, 0).
    std::vector<bool> Reference(FT_Face face, unsigned int point, int w, int h) const {
        std::vector<bool> ink(static_cast<size_t>(w * h), false);
        EXPECT_EQ(FT_Load_Char(face, point, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME), 0);
        FT_GlyphSlot slot = face->glyph;
        int ascent = static_cast<int>(faces[NARROW]->size->metrics.ascender >> 6);
        for (unsigned row = 0; row < slot->bitmap.rows; row++) {
            for (unsigned col = 0; col < slot->bitmap.width; col++) {
                int x = slot->bitmap_left + static_cast<int>(col);
                int y = ascent - slot->bitmap_top + static_cast<int>(row);
                unsigned char byte = slot->bitmap.buffer[row * slot->bitmap.pitch + col / 8];
                if (x >= 0 && x < w && y >= 0 && y < h && ((byte >> (7 - col % 8)) & 1)) ink[y * w + x] = true;
            }
        }
        return ink;
    }

    std::vector<bool> Drawn(unsigned int point, int w, int h) {
        Pointer<Bitmap> image(new Bitmap(w, h));
        Graphics g(image);
        font.Draw(g, point, INK, 0, 0);
        std::vector<bool> ink(static_cast<size_t>(w * h), false);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) ink[y * w + x] = image->GetPixel(x, y) == INK;
        }
        return ink;
    }

    FT_Library library = nullptr;
    std::vector<FT_Face> faces;
    Font font;
};

TEST_F(GlyphCoverageTest, EveryCharacterComesFromATwelvePixelFace) {
    // Rarely used kanji of the IBM extensions that no 12-pixel face of
    // Debian's has with its Unicode code: drawn from the scaled fallback.
    const std::set<unsigned int> scaled = {0xFA27, 0xFA28, 0xFA29};
    std::set<unsigned int> without;
    int checked = 0;
    for (unsigned int point : JapaneseTextCharacters()) {
        FT_Face face;
        unsigned int drawn;
        if (!Source(point, &face, &drawn)) {
            without.insert(point);
            continue;
        }
        int advance = point < 0x80 || (point >= 0xFF61 && point <= 0xFF9F) ? CELL / 2 : CELL;
        ASSERT_EQ(font.GetSize(point), advance) << std::hex << "U+" << point;
        ASSERT_TRUE(Drawn(point, CELL + 2, CELL + 2) == Reference(face, drawn, CELL + 2, CELL + 2))
            << std::hex << "U+" << point << " is not the 12-pixel face's glyph";
        checked++;
    }
    EXPECT_EQ(without, scaled);
    EXPECT_GT(checked, 7000);
}

// The wave dash of Japanese text (0x81 0x60, read as U+FF5E) is a wave
// across the middle of its cell, as tall as a few rows, not a mark at the top.
TEST_F(GlyphCoverageTest, TheWaveDashIsDrawnAcrossTheMiddleOfItsCell) {
    unsigned int point = SjisTableEntry(0x81, 0x60);
    std::vector<bool> ink = Drawn(point, CELL, CELL);
    std::set<int> rows;
    for (int y = 0; y < CELL; y++) {
        for (int x = 0; x < CELL; x++) {
            if (ink[y * CELL + x]) rows.insert(y);
        }
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.size(), 3u);
    EXPECT_GE(*rows.begin(), 3) << "its top row";
    EXPECT_LE(*rows.rbegin(), 8) << "its bottom row";
}

}  // namespace
