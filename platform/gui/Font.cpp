#include <ft2build.h>
#include FT_FREETYPE_H

#include <zlib.h>

#include <cstdio>
#include <deque>
#include <unordered_map>
#include <vector>

#include "Drawing.h"
#include "PixelOps.h"
#include "Saturating.h"

namespace System::Drawing {

namespace {

// ASCII and the half-width forms (katakana, and the ideographic comma the
// wide face draws full width) come from the narrow face; every other
// character from the wide one, which draws the ambiguous-width characters of
// Japanese text (circled numbers, roman numerals, symbols) full width, as
// they are meant.
const char* const NARROW_FACE = "/usr/share/fonts/X11/misc/b12.pcf.gz";
const char* const WIDE_FACE = "/usr/share/fonts/X11/misc/f12.pcf.gz";
// A 12-pixel face first, for the rarer kanji of Japanese text that the wide
// face lacks; then the faces that have nearly everything, scaled.
const char* const FALLBACK_FACES[] = {
    "/usr/share/fonts/X11/misc/wenquanyi_9pt.pcf",
    "/usr/share/fonts/opentype/unifont/unifont.otf",
    "/usr/share/fonts/opentype/unifont/unifont_upper.otf",
};
const int PIXEL_SIZE = 12;

// CP932 reads the wave dash, the not sign and the broken bar of Japanese
// text as full-width forms that the wide face draws as small marks at the
// top of the cell (a tilde, a raised hook) or lacks; they are drawn with the
// glyph of the character the text means, which the face draws full size.
struct StandIn {
    unsigned int codePoint;
    unsigned int drawnAs;
};
const StandIn STAND_INS[] = {
    {0xFF5E, 0x301C},  // FULLWIDTH TILDE as WAVE DASH
    {0xFFE2, 0x00AC},  // FULLWIDTH NOT SIGN as NOT SIGN
    {0xFFE4, 0x00A6},  // FULLWIDTH BROKEN BAR as BROKEN BAR
};

bool IsNarrow(unsigned int codePoint) { return codePoint < 0x80 || (codePoint >= 0xFF61 && codePoint <= 0xFFDC); }

unsigned int DrawnAs(unsigned int codePoint) {
    for (const StandIn& standIn : STAND_INS) {
        if (standIn.codePoint == codePoint) return standIn.drawnAs;
    }
    return codePoint;
}

// A horizontal run of set pixels in a glyph.
struct Run {
    short row;
    short column;
    short length;
};

struct Glyph {
    int advance = 0;
    int left = 0;   // from the pen position
    int top = 0;    // from the top of the line
    int width = 0;
    int height = 0;
    std::vector<Run> runs;

    // Turns a width × height mask (1 where set) into runs.
    void SetMask(const std::vector<unsigned char>& mask) {
        runs.clear();
        for (int row = 0; row < height; row++) {
            const unsigned char* line = mask.data() + static_cast<size_t>(row) * width;
            for (int col = 0; col < width;) {
                if (line[col] == 0) {
                    col++;
                    continue;
                }
                int start = col;
                while (col < width && line[col] != 0) col++;
                runs.push_back(Run{static_cast<short>(row), static_cast<short>(start), static_cast<short>(col - start)});
            }
        }
    }
};

// The faces and the cache of rendered glyphs, shared by every Font.
class GlyphCache {
public:
    // Never destroyed, so that text drawn during exit still finds it.
    static GlyphCache& Instance() {
        static GlyphCache* cache = new GlyphCache();
        return *cache;
    }

    int height = PIXEL_SIZE;
    int ascent = PIXEL_SIZE - 2;

    const Glyph& Get(unsigned int codePoint) {
        if (codePoint < 0x10000) {
            int& slot = planeZero[codePoint];
            if (slot < 0) {
                slot = static_cast<int>(glyphs.size());
                glyphs.push_back(Render(codePoint));
            }
            return glyphs[static_cast<size_t>(slot)];
        }
        auto found = others.find(codePoint);
        if (found != others.end()) return glyphs[found->second];
        others.emplace(codePoint, glyphs.size());
        glyphs.push_back(Render(codePoint));
        return glyphs.back();
    }

private:
    FT_Library library = nullptr;
    FT_Face narrow = nullptr;
    FT_Face wide = nullptr;
    std::vector<FT_Face> fallbacks;
    bool fallbacksRead = false;
    std::vector<int> planeZero = std::vector<int>(0x10000, -1);
    std::unordered_map<unsigned int, size_t> others;
    std::deque<Glyph> glyphs;
    // Uncompressed font files, alive as long as their faces.
    std::deque<std::vector<unsigned char>> fontFiles;

    GlyphCache() {
        if (FT_Init_FreeType(&library) != 0) {
            std::fprintf(stderr, "vorn_gui: FreeType did not start; text is drawn as boxes\n");
            return;
        }
        narrow = Open(NARROW_FACE);
        wide = Open(WIDE_FACE);
        if (narrow == nullptr || wide == nullptr)
            std::fprintf(stderr, "vorn_gui: font %s or %s missing (install xfonts-efont-unicode)\n", NARROW_FACE,
                         WIDE_FACE);
        if (FT_Face face = narrow != nullptr ? narrow : wide) {
            height = static_cast<int>(face->size->metrics.height >> 6);
            ascent = static_cast<int>(face->size->metrics.ascender >> 6);
        }
    }

    // The fallback faces are large files (megabytes each): they are read
    // when a character first needs them, not at every program's start.
    const std::vector<FT_Face>& Fallbacks() {
        if (!fallbacksRead) {
            fallbacksRead = true;
            for (const char* path : FALLBACK_FACES) {
                if (FT_Face face = Open(path)) fallbacks.push_back(face);
            }
        }
        return fallbacks;
    }

    FT_UInt IndexIn(FT_Face face, unsigned int codePoint) const {
        return face == nullptr ? 0 : FT_Get_Char_Index(face, face == wide ? DrawnAs(codePoint) : codePoint);
    }

    // The whole file, gunzipped when it is compressed (zlib reads plain files as
    // they are). FreeType reading a .gz face itself inflates glyph by glyph,
    // which made every program start take most of a second.
    static bool ReadFontFile(const char* path, std::vector<unsigned char>* contents) {
        gzFile file = gzopen(path, "rb");
        if (file == nullptr) return false;
        unsigned char chunk[1 << 16];
        int n;
        while ((n = gzread(file, chunk, sizeof(chunk))) > 0) contents->insert(contents->end(), chunk, chunk + n);
        bool complete = n == 0;
        gzclose(file);
        return complete && !contents->empty();
    }

    FT_Face Open(const char* path) {
        std::vector<unsigned char> contents;
        if (!ReadFontFile(path, &contents)) return nullptr;
        fontFiles.push_back(std::move(contents));
        const std::vector<unsigned char>& data = fontFiles.back();
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) != 0) {
            fontFiles.pop_back();
            return nullptr;
        }
        FT_Error error = face->num_fixed_sizes > 0 && !FT_IS_SCALABLE(face)
                             ? FT_Select_Size(face, 0)
                             : FT_Set_Pixel_Sizes(face, 0, PIXEL_SIZE);
        if (error != 0) {
            FT_Done_Face(face);
            fontFiles.pop_back();
            return nullptr;
        }
        return face;
    }

    Glyph Render(unsigned int codePoint) {
        Glyph glyph;
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) return glyph;
        std::vector<FT_Face> faces = IsNarrow(codePoint) ? std::vector<FT_Face>{narrow, wide}
                                                         : std::vector<FT_Face>{wide, narrow};
        if (IndexIn(faces[0], codePoint) == 0 && IndexIn(faces[1], codePoint) == 0)
            faces.insert(faces.end(), Fallbacks().begin(), Fallbacks().end());
        for (FT_Face face : faces) {
            FT_UInt index = IndexIn(face, codePoint);
            if (index == 0) continue;
            if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) continue;
            FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bits = slot->bitmap;
            glyph.advance = static_cast<int>(slot->advance.x >> 6);
            glyph.left = slot->bitmap_left;
            glyph.top = ascent - slot->bitmap_top;
            glyph.width = static_cast<int>(bits.width);
            glyph.height = static_cast<int>(bits.rows);
            std::vector<unsigned char> mask(static_cast<size_t>(glyph.width) * glyph.height, 0);
            for (int row = 0; row < glyph.height; row++) {
                const unsigned char* line = bits.buffer + row * bits.pitch;
                for (int col = 0; col < glyph.width; col++) {
                    bool set = bits.pixel_mode == FT_PIXEL_MODE_MONO ? (line[col >> 3] >> (7 - (col & 7))) & 1
                                                                     : line[col] >= 128;
                    mask[static_cast<size_t>(row) * glyph.width + col] = set ? 1 : 0;
                }
            }
            glyph.SetMask(mask);
            return glyph;
        }
        return Box(codePoint >= 0x1100 ? height : height / 2);
    }

    // A hollow box one pixel inside a cell of `advance` × height.
    Glyph Box(int advance) {
        Glyph glyph;
        glyph.advance = advance;
        glyph.left = 1;
        glyph.top = 1;
        glyph.width = advance - 2;
        glyph.height = height - 2;
        std::vector<unsigned char> mask(static_cast<size_t>(glyph.width) * glyph.height, 0);
        for (int row = 0; row < glyph.height; row++) {
            for (int col = 0; col < glyph.width; col++) {
                bool edge = row == 0 || col == 0 || row == glyph.height - 1 || col == glyph.width - 1;
                mask[static_cast<size_t>(row) * glyph.width + col] = edge ? 1 : 0;
            }
        }
        glyph.SetMask(mask);
        return glyph;
    }
};

}  // namespace

Font::Font() { GlyphCache::Instance(); }

int Font::get_Height() { return GlyphCache::Instance().height; }

int Font::get_Ascent() { return GlyphCache::Instance().ascent; }

int Font::GetSize(unsigned int codePoint) { return GlyphCache::Instance().Get(codePoint).advance; }

Size Font::GetSize(const String& text) {
    GlyphCache& cache = GlyphCache::Instance();
    int width = 0;
    for (int i = 0; i < text.length; i++) width = SaturatingAdd(width, cache.Get(text.data[i]).advance);
    return Size(width, cache.height);
}

int Font::Draw(Pointer<Graphics> g, unsigned int codePoint, Color color, int x, int y) {
    return Draw(*g, codePoint, color, x, y);
}

int Font::Draw(Graphics& g, unsigned int codePoint, Color color, int x, int y) {
    const Glyph& glyph = GlyphCache::Instance().Get(codePoint);
    Bitmap* target = g.get_Target();
    if (target == nullptr || glyph.runs.empty() || (color >> 24) == 0) return glyph.advance;
    int64_t left = static_cast<int64_t>(x) + glyph.left;
    int64_t top = static_cast<int64_t>(y) + glyph.top;
    int64_t width = target->get_Width();
    int64_t height = target->get_Height();
    if (left >= width || top >= height || left + glyph.width <= 0 || top + glyph.height <= 0) return glyph.advance;
    unsigned int* pixels = target->get_Pixels();
    bool inside = left >= 0 && top >= 0 && left + glyph.width <= width && top + glyph.height <= height;
    for (const Run& run : glyph.runs) {
        int64_t row = top + run.row;
        int64_t start = left + run.column;
        int64_t end = start + run.length;
        if (!inside) {
            if (row < 0 || row >= height) continue;
            start = std::max<int64_t>(start, 0);
            end = std::min<int64_t>(end, width);
            if (start >= end) continue;
        }
        PixelOps::BlendRun(pixels + row * width + start, static_cast<int>(end - start), color);
    }
    return glyph.advance;
}

}  // namespace System::Drawing
