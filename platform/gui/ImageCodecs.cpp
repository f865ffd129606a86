#include "ImageCodecs.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Bzip2.h"

namespace System::Drawing::ImageCodecs {

namespace {

uint32_t Read16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Read32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One channel of a bit-field pixel scaled to 0 … 255; 255 for an empty mask
// when `absent` says so.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t maximum = 0;

    explicit Field(uint32_t m) : mask(m) {
        if (mask == 0) return;
        while (((mask >> shift) & 1) == 0) shift++;
        maximum = mask >> shift;
    }
    uint32_t Extract(uint32_t value, uint32_t absent) const {
        if (mask == 0) return absent;
        return ((value & mask) >> shift) * 255 / maximum;
    }
};

// Run-length encoded 8- or 4-bit rows (compression 1 or 2) into palette
// indices; pixels the data skips or never reaches stay -1.
std::vector<int> DecodeRle(const unsigned char* data, long size, long start, int64_t width, int64_t height,
                           bool fourBit) {
    std::vector<int> indices(static_cast<size_t>(width * height), -1);
    int64_t x = 0, row = 0;  // row counts from the bottom
    auto put = [&](int index) {
        if (x < width && row < height) indices[static_cast<size_t>((height - 1 - row) * width + x)] = index;
        x++;
    };
    long at = start;
    while (at + 1 < size && row < height) {
        int count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count; i++) put(fourBit ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
        } else if (value == 0) {
            x = 0;
            row++;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 1 >= size) break;
            x += data[at];
            row += data[at + 1];
            at += 2;
        } else {
            long bytes = fourBit ? (value + 1) / 2 : value;
            if (at + bytes > size) break;
            for (int i = 0; i < value; i++) {
                put(fourBit ? (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 15) : data[at + i]);
            }
            at += bytes + (bytes & 1);
        }
    }
    return indices;
}

}  // namespace

bool DecodeBmp(const unsigned char* data, long size, Bitmap& image) {
    if (data == nullptr || size < 26 || data[0] != 'B' || data[1] != 'M') return false;
    uint32_t pixelOffset = Read32(data + 10);
    uint32_t headerSize = Read32(data + 14);
    if (headerSize < 12 || 14 + static_cast<long>(headerSize) > size) return false;
    int64_t width;
    int64_t height;
    uint32_t bitsPerPixel;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    int paletteEntrySize = 4;
    if (headerSize == 12) {
        width = static_cast<int16_t>(Read16(data + 18));
        height = static_cast<int16_t>(Read16(data + 20));
        bitsPerPixel = Read16(data + 24);
        paletteEntrySize = 3;
    } else {
        if (headerSize < 40) return false;
        width = static_cast<int32_t>(Read32(data + 18));
        height = static_cast<int32_t>(Read32(data + 22));
        bitsPerPixel = Read16(data + 28);
        compression = Read32(data + 30);
        colorsUsed = Read32(data + 46);
    }
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width * height > MAX_PIXELS) return false;

    // Bit fields: inside a longer header, or right after a 40-byte one.
    uint32_t masks[4] = {0, 0, 0, 0};
    long afterHeader = 14 + headerSize;
    bool bitFields = compression == 3 || compression == 6;
    bool runLength = (compression == 1 && bitsPerPixel == 8) || (compression == 2 && bitsPerPixel == 4);
    if (compression != 0 && !bitFields && !runLength) return false;
    if (runLength && topDown) return false;
    if (bitFields) {
        int count = compression == 6 ? 4 : 3;
        long at = headerSize >= 52 ? 54 : afterHeader;
        if (headerSize >= 56) count = 4;
        if (at + 4 * count > size) return false;
        for (int i = 0; i < count; i++) masks[i] = Read32(data + at + 4 * i);
        if (headerSize < 52) afterHeader += 4 * count;
    } else if (bitsPerPixel == 16) {
        masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
    }

    std::vector<uint32_t> palette;
    if (bitsPerPixel <= 8) {
        if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) return false;
        uint32_t entries = colorsUsed != 0 ? colorsUsed : (1u << bitsPerPixel);
        if (entries > 256) entries = 256;
        palette.assign(256, 0xFF000000u);
        for (uint32_t i = 0; i < entries; i++) {
            long at = afterHeader + static_cast<long>(i) * paletteEntrySize;
            if (at + 3 > size) break;
            palette[i] = 0xFF000000u | (data[at + 2] << 16) | (data[at + 1] << 8) | data[at];
        }
    } else if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
        return false;
    }

    int64_t stride = ((width * bitsPerPixel + 31) / 32) * 4;
    if (pixelOffset >= static_cast<uint64_t>(size)) return false;
    if (runLength) {
        std::vector<int> indices = DecodeRle(data, size, pixelOffset, width, height, compression == 2);
        image.Reset(static_cast<int>(width), static_cast<int>(height));
        for (size_t i = 0; i < indices.size(); i++) {
            if (indices[i] >= 0) image.get_Pixels()[i] = palette[static_cast<size_t>(indices[i])];
        }
        return true;
    }
    Field red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    image.Reset(static_cast<int>(width), static_cast<int>(height));
    unsigned int* out = image.get_Pixels();
    for (int64_t row = 0; row < height; row++) {
        int64_t sourceRow = topDown ? row : height - 1 - row;
        int64_t rowStart = pixelOffset + sourceRow * stride;
        unsigned int* line = out + row * width;
        for (int64_t col = 0; col < width; col++) {
            int64_t bitPos = col * bitsPerPixel;
            int64_t at = rowStart + bitPos / 8;
            // Rows cut short by a truncated file stay transparent.
            if (at + (bitsPerPixel + 7) / 8 > size) break;
            const unsigned char* p = data + at;
            uint32_t color;
            switch (bitsPerPixel) {
                case 1: color = palette[(p[0] >> (7 - bitPos % 8)) & 1]; break;
                case 4: color = palette[(p[0] >> (bitPos % 8 == 0 ? 4 : 0)) & 15]; break;
                case 8: color = palette[p[0]]; break;
                case 24: color = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0]; break;
                default: {
                    uint32_t v = bitsPerPixel == 16 ? Read16(p) : Read32(p);
                    if (bitsPerPixel == 32 && !bitFields) {
                        color = 0xFF000000u | (v & 0xFFFFFF);
                    } else {
                        color = (alpha.Extract(v, 255) << 24) | (red.Extract(v, 0) << 16) |
                                (green.Extract(v, 0) << 8) | blue.Extract(v, 0);
                    }
                }
            }
            line[col] = color;
        }
    }
    return true;
}

bool DecodePng(const unsigned char* data, long size, Bitmap& image) {
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, static_cast<size_t>(size))) return false;
    if (png.width == 0 || png.height == 0 ||
        static_cast<int64_t>(png.width) * png.height > MAX_PIXELS) {
        png_image_free(&png);
        return false;
    }
    // BGRA bytes are exactly the little-endian 0xAARRGGBB pixels.
    png.format = PNG_FORMAT_BGRA;
    std::vector<unsigned int> pixels(static_cast<size_t>(png.width) * png.height);
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    image.Reset(static_cast<int>(png.width), static_cast<int>(png.height));
    std::memcpy(image.get_Pixels(), pixels.data(), pixels.size() * 4);
    return true;
}

bool DecodeImage(const unsigned char* data, long size, Bitmap& image) {
    if (data == nullptr || size <= 0) return false;
    if (size >= 3 && data[0] == 'B' && data[1] == 'Z' && data[2] == 'h') {
        HostIo::Bzip2Output plain;
        if (HostIo::Bzip2Decompress(reinterpret_cast<const char*>(data), static_cast<size_t>(size),
                                    HostIo::BZIP2_OUTPUT_LIMIT, &plain) != HostIo::Bzip2Status::Complete)
            return false;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(plain.Data());
        long plainSize = static_cast<long>(plain.Size());
        return DecodeBmp(bytes, plainSize, image) || DecodePng(bytes, plainSize, image);
    }
    return DecodeBmp(data, size, image) || DecodePng(data, size, image);
}

bool WritePng(const Bitmap& image, const char* hostPath) {
    if (image.get_Width() <= 0 || image.get_Height() <= 0) return false;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.get_Width());
    png.height = static_cast<png_uint_32>(image.get_Height());
    png.format = PNG_FORMAT_BGRA;
    int ok = png_image_write_to_file(&png, hostPath, 0, image.get_Pixels(), 0, nullptr);
    png_image_free(&png);
    return ok != 0;
}

}  // namespace System::Drawing::ImageCodecs
