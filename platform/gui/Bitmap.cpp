/*
 * Holds a picture as one row-major array of pixels, filled from a size, an image file or encoded
 * bytes. The constructors set their size through Reset, and a file that cannot be loaded still
 * leaves a usable 1x1 picture, whereas Decode reports failure with a null pointer. Pixel access
 * outside the picture is tolerated: reads give 0 and writes are dropped.
 */
#include <algorithm>
#include <exception>

#include "Drawing.h"
#include "ImageCodecs.h"
#include "vornapi.h"

namespace System::Drawing {

namespace {
// 1 GiB of pixels; a larger request is a fault of the caller.
const long long MAX_PIXELS = 1LL << 28;
}  // namespace

Bitmap::Bitmap(int width, int height) : width(0), height(0) { Reset(width, height); }

Bitmap::Bitmap(const String& path) : width(0), height(0) {
    char utf8[1024];
    bool decoded = false;
    // A NUL inside the name would cut it short and name another file.
    bool nulInside = false;
    for (int i = 0; i < path.length; i++) nulInside |= path.data[i] == 0;
    // A converted length of 1024 or more means the name did not fit, so a path cut short is not
    // opened.
    if (!nulInside && path.ToUtf8(utf8, sizeof utf8) < static_cast<int>(sizeof utf8)) {
        vornapi_cmemoryinfo* record = vornapi_call_file_read_data(utf8, 0);
        if (record != nullptr) {
            decoded = ImageCodecs::DecodeImage(static_cast<const unsigned char*>(record->Data), record->Size, *this);
            vornapi_cmemoryinfo_dispose(record);
            vornapi_cmemoryinfo_delete(record);
        }
    }
    if (!decoded) Reset(1, 1);
}

Pointer<Bitmap> Bitmap::Decode(const unsigned char* data, long size) {
    Pointer<Bitmap> image(new Bitmap(0, 0));
    if (!ImageCodecs::DecodeImage(data, size, *image)) return Pointer<Bitmap>();
    return image;
}

Color Bitmap::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<size_t>(y) * width + x];
}

void Bitmap::SetPixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[static_cast<size_t>(y) * width + x] = c;
}

void Bitmap::Reset(int newWidth, int newHeight, Color fill) {
    width = std::max(newWidth, 0);
    height = std::max(newHeight, 0);
    // The product is taken in 64 bits, as two large ints would overflow. 16384 x 16384 is exactly
    // the limit and passes; 16385 x 16384 ends the program.
    if (static_cast<long long>(width) * height > MAX_PIXELS) {
        FatalError("ERROR: [Bitmap] out of memory (%dx%d)\n", width, height);
    }
    if (width == 0 || height == 0) {
        // clear alone would keep the old capacity allocated.
        pixels.clear();
        pixels.shrink_to_fit();
        return;
    }
    try {
        pixels.assign(static_cast<size_t>(width) * height, fill);
    } catch (const std::exception&) {
        FatalError("ERROR: [Bitmap] out of memory (%dx%d)\n", width, height);
    }
}

}  // namespace System::Drawing
