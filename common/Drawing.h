// Drawing: colours, geometry, bitmaps, graphics contexts and the font.
//
// Pixel format. Every bitmap holds 32-bit pixels 0xAARRGGBB, row after row,
// `get_Width()` pixels per row with no gap. In memory (little-endian) a
// pixel's byte 0 is blue, byte 1 green, byte 2 red and byte 3 alpha. Alpha
// 0xFF is opaque; a new bitmap is all 0x00000000 (transparent black).
//
// Drawing rules, in pixels of the target bitmap (x to the right, y down):
// - DrawLine(c, x1, y1, x2, y2) sets every pixel of the line including both
//   end points, each exactly once. Along the longer axis it steps one pixel
//   at a time; on the other axis the offset after i of n steps is
//   floor((2·i·d + n) / (2·n)) with d the (absolute) distance on that axis,
//   that is i·d/n rounded half up, mirrored for negative directions.
// - FillRectangle(c, x, y, w, h) fills the w × h pixels x … x+w−1, y … y+h−1;
//   nothing when w or h is below 1.
// - DrawRectangle(c, x, y, w, h) draws the outline of the (w+1) × (h+1)
//   pixels from (x, y) to (x+w, y+h), each outline pixel once; w = h = 0 is
//   one pixel; nothing when w or h is negative.
// - SetPixel(x, y, c) draws one pixel.
// - Everything clips to the target bitmap; coordinates outside it are
//   ignored, never an error.
// - A colour with alpha 0xFF replaces the pixel; alpha 0 leaves it; any
//   other alpha a blends each channel s over the pixel's channel d as
//   (s·a + d·(255−a) + 127) / 255, and the pixel's alpha da becomes
//   (255·a + da·(255−a) + 127) / 255. DrawImage blends every source pixel
//   with its own alpha by the same rule.
#pragma once

#include <cstdint>
#include <vector>

#include "Object.h"
#include "Pointer.h"
#include "String.h"

namespace System::Drawing {

// 0xAARRGGBB.
using Color = unsigned int;

inline Color ColorFromArgb(int a, int r, int g, int b) {
    return (static_cast<Color>(a & 0xFF) << 24) | (static_cast<Color>(r & 0xFF) << 16) |
           (static_cast<Color>(g & 0xFF) << 8) | static_cast<Color>(b & 0xFF);
}

struct Point {
    int X = 0;
    int Y = 0;
    Point() = default;
    Point(int x, int y) : X(x), Y(y) {}
    bool operator==(const Point& other) const { return X == other.X && Y == other.Y; }
};

struct Size {
    int Width = 0;
    int Height = 0;
    Size() = default;
    Size(int width, int height) : Width(width), Height(height) {}
    bool operator==(const Size& other) const { return Width == other.Width && Height == other.Height; }
};

struct Rectangle {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    Rectangle() = default;
    Rectangle(int x, int y, int width, int height) : X(x), Y(y), Width(width), Height(height) {}
    bool Contains(int x, int y) const {
        return x >= X && y >= Y && x - X < Width && y - Y < Height;
    }
    bool operator==(const Rectangle& other) const {
        return X == other.X && Y == other.Y && Width == other.Width && Height == other.Height;
    }
};

class Bitmap : public Object {
public:
    // A transparent width × height image; negative sizes count as 0. More
    // than 2^28 pixels ends the program with "ERROR: [Bitmap] out of memory".
    Bitmap(int width, int height);
    // Reads a file of the virtual disk: Windows BMP (1, 4, 8, 16, 24 or 32
    // bits; uncompressed, bit fields or run-length), the same compressed with bzip2
    // (.BM2, recognised by its first bytes "BZh"), or PNG. A missing or
    // undecodable file gives a 1 × 1 transparent bitmap.
    explicit Bitmap(const String& path);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Decodes the same formats from memory; empty on failure.
    static Pointer<Bitmap> Decode(const unsigned char* data, long size);

    String get_TypeName() override { return String("System.Drawing.Bitmap"); }

    int get_Width() const { return width; }
    int get_Height() const { return height; }
    Size get_Size() const { return Size(width, height); }
    // Row-major pixels (see the pixel format above); null for a 0 × 0 image.
    unsigned int* get_Pixels() { return pixels.empty() ? nullptr : pixels.data(); }
    const unsigned int* get_Pixels() const { return pixels.empty() ? nullptr : pixels.data(); }
    // 0 outside the image.
    Color GetPixel(int x, int y) const;
    // Stores the value as it is (no blending); ignored outside the image.
    void SetPixel(int x, int y, Color c);
    // New size, contents cleared to `fill`.
    void Reset(int newWidth, int newHeight, Color fill = 0);

private:
    int width;
    int height;
    std::vector<unsigned int> pixels;
};

class Font;

class Graphics : public Object {
public:
    explicit Graphics(Pointer<Bitmap> target);
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    static Pointer<Graphics> FromImage(Pointer<Bitmap> image);

    String get_TypeName() override { return String("System.Drawing.Graphics"); }

    // Line feeds start a new line at x, one font height lower; other control
    // characters below U+0020 are skipped. (x, y) is the top left of the
    // first character cell.
    void DrawString(const String& text, Pointer<Font> font, Color color, int x, int y);
    // Width of the widest line and font height × number of lines; for text
    // without line feeds this is Font::GetSize(text).
    Size MeasureString(const String& text, Pointer<Font> font);
    void DrawLine(Color color, int x1, int y1, int x2, int y2);
    void DrawRectangle(Color color, int x, int y, int width, int height);
    void FillRectangle(Color color, int x, int y, int width, int height);
    void FillRectangle(Color color, const Rectangle& r) { FillRectangle(color, r.X, r.Y, r.Width, r.Height); }
    // The whole image with its top left at (x, y), blended by its alpha.
    void DrawImage(Pointer<Bitmap> image, int x, int y);
    void SetPixel(int x, int y, Color color);
    // Every pixel set to `color`, without blending.
    void Clear(Color color);
    // Lets go of the target; later drawing does nothing.
    void Dispose();

    Bitmap* get_Target() const { return target.get(); }

    // Plain pixel access used by the font and the controls; no null check.
    void BlendPixel(int x, int y, Color color);
    void BlendSpan(int x, int y, int length, Color color);

private:
    Pointer<Bitmap> target;
};

// A bitmap font: the efont-unicode 12-pixel face, with GNU Unifont as the
// fallback for code points it lacks (both from Debian packages, read with
// FreeType). A code point neither face has is drawn as a hollow box.
// Glyphs are rendered once and cached for the life of the program.
class Font : public Object {
public:
    // The default face; all Font objects share one glyph cache.
    Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    String get_TypeName() override { return String("System.Drawing.Font"); }

    // Line height in pixels (ascent + descent of the face; 12 for the
    // default face).
    int get_Height();
    // Pixels from the top of a line to the baseline.
    int get_Ascent();
    // Advance width of one code point; control characters (below U+0020)
    // advance 0.
    int GetSize(unsigned int codePoint);
    // (sum of the advances of all code points, get_Height()).
    Size GetSize(const String& text);
    // Draws one code point with its cell's top left at (x, y); returns its
    // advance.
    int Draw(Pointer<Graphics> g, unsigned int codePoint, Color color, int x, int y);
    int Draw(Graphics& g, unsigned int codePoint, Color color, int x, int y);
};

class Screen : public Object {
public:
    Screen(int width, int height) : width(width), height(height) {}
    String get_TypeName() override { return String("System.Drawing.Screen"); }
    int get_Width() const { return width; }
    int get_Height() const { return height; }
    Rectangle get_Bounds() const { return Rectangle(0, 0, width, height); }

private:
    int width;
    int height;
};

// The desktop: its size in the sdl backend, 1024 × 768 when headless (see
// Headless::SetScreenSize).
Pointer<Screen> GetDefaultScreen();

}  // namespace System::Drawing
