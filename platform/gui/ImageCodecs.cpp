/*
 * Turns BMP and PNG data, plain or packed with bzip2, into a Bitmap of 0xAARRGGBB pixels, and
 * writes a Bitmap out as PNG. DecodeImage unpacks if needed, then tries BMP and then PNG. For BMP,
 * ReadBmpHeader fills a BmpHeader that the palette reader and one of two row decoders then rely
 * on, so it has to succeed first. PNG work is left to libpng's simplified API.
 */
#include "ImageCodecs.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "Bzip2.h"

namespace System::Drawing::ImageCodecs {

namespace {

// Puts little-endian values together byte by byte, so neither the alignment of p nor the byte
// order of the machine matters.
uint32_t Read16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Read32(const unsigned char* p) {
    // The top byte is made unsigned before the shift, because a value of 128 or more would not fit
    // a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One channel of a bit-field pixel scaled to 0 … 255; 255 for an empty mask
// when `absent` says so.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t maximum = 0;

    // Finds the mask's lowest set bit and the largest value the channel can hold: 0x03E0 gives
    // shift 5 and maximum 31. An empty mask returns first, as the loop would find no bit to stop
    // at.
    explicit Field(uint32_t m) : mask(m) {
        if (mask == 0) return;
        while (((mask >> shift) & 1) == 0) shift++;
        maximum = mask >> shift;
    }
    uint32_t Extract(uint32_t value, uint32_t absent) const {
        // Also keeps the division below away from a maximum of zero.
        if (mask == 0) return absent;
        // With maximum 31, a channel value of 31 becomes 255 and 16 becomes 131.
        return ((value & mask) >> shift) * 255 / maximum;
    }
};

// Run-length encoded 8- or 4-bit rows (compression 1 or 2) into palette
// indices; pixels the data skips or never reaches stay -1.
std::vector<int> DecodeRle(const unsigned char* data, long size, long start, int64_t width, int64_t height,
                           bool fourBit) {
    // Sized from the header's width and height, which ReadBmpHeader has already limited.
    std::vector<int> indices(static_cast<size_t>(width * height), -1);
    int64_t x = 0, row = 0;  // row counts from the bottom
    // Writes one index and steps right. Positions outside the picture are dropped but x still
    // advances, so a run that is too long cannot spill into the next row. The row is flipped here,
    // so the result runs from the top down.
    auto put = [&](int index) {
        if (x < width && row < height) indices[static_cast<size_t>((height - 1 - row) * width + x)] = index;
        x++;
    };
    long at = start;
    while (at + 1 < size && row < height) {
        // The data comes in byte pairs: a nonzero first byte is a repeat count, and zero makes the
        // second byte a command or a literal length.
        int count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            // In 4-bit data the two halves of the value take turns, high half first: count 5 with
            // value 0x12 gives 1, 2, 1, 2, 1.
            for (int i = 0; i < count; i++) put(fourBit ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
        } else if (value == 0) {
            // End of a row; whatever was left of it stays -1.
            x = 0;
            row++;
        } else if (value == 1) {
            // End of the picture.
            break;
        } else if (value == 2) {
            // A jump: the next two bytes say how far to move right and up, leaving the pixels
            // between at -1.
            if (at + 1 >= size) break;
            x += data[at];
            row += data[at + 1];
            at += 2;
        } else {
            // Three or more literal pixels follow. In 4-bit data two share a byte, so 5 pixels
            // take 3 bytes.
            long bytes = fourBit ? (value + 1) / 2 : value;
            // A literal run that goes past the end of the data is dropped whole, and decoding
            // stops with what it has.
            if (at + bytes > size) break;
            for (int i = 0; i < value; i++) {
                put(fourBit ? (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 15) : data[at + i]);
            }
            // Literal runs are padded to an even number of bytes: 3 bytes of pixels move on by 4.
            at += bytes + (bytes & 1);
        }
    }
    return indices;
}

// The BMP layout: a file header, then an information header whose size
// tells its kind, then bit-field masks or a palette, then the rows.
constexpr long FILE_HEADER_SIZE = 14;
constexpr long PIXEL_OFFSET_AT = 10;  // in the file header
constexpr uint32_t CORE_HEADER_SIZE = 12;  // 16-bit sizes, 3-byte palette entries
// Headers from this size up share the same leading fields; sizes between the core header and this
// one are refused.
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t RGB_MASKS_HEADER_SIZE = 52;  // the three colour masks inside the header
constexpr uint32_t ALPHA_MASK_HEADER_SIZE = 56;  // and the alpha mask
// Field offsets inside the two kinds of information header.
constexpr long CORE_WIDTH_AT = 4, CORE_HEIGHT_AT = 6, CORE_BITS_AT = 10;
// Counted from the start of the information header, not of the file.
constexpr long INFO_WIDTH_AT = 4, INFO_HEIGHT_AT = 8, INFO_BITS_AT = 14, INFO_COMPRESSION_AT = 16,
               INFO_COLORS_USED_AT = 32;

// Values as the header stores them; ReadBmpHeader refuses others.
enum Compression : uint32_t { NONE = 0, RLE8 = 1, RLE4 = 2, BIT_FIELDS = 3, ALPHA_BIT_FIELDS = 6 };

// Alpha 255 in the top byte, combined with colours that carry no alpha of their own.
constexpr uint32_t OPAQUE = 0xFF000000u;
// The 5-5-5 layout of 16-bit pixels without masks.
constexpr uint32_t RGB555_MASKS[3] = {0x7C00, 0x03E0, 0x001F};

// What the decoders need to know of a BMP. After ReadBmpHeader succeeds, width and height are
// positive and their product is at most MAX_PIXELS; after a failure the fields may be half filled.
struct BmpHeader {
    // Counted from the start of the file.
    uint32_t pixelOffset = 0;
    int64_t width = 0;
    int64_t height = 0;  // rows, positive whichever way they run
    bool topDown = false;
    uint32_t bitsPerPixel = 0;
    // Zero means as many as the bit depth allows.
    uint32_t colorsUsed = 0;
    int paletteEntrySize = 4;
    bool bitFields = false;
    bool runLength = false;
    // Meaningful just when runLength is set.
    bool fourBitRuns = false;
    // A zero mask means the channel is absent.
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    long paletteAt = 0;  // the palette follows the header and any masks after it
};

// Both headers and the masks; false for anything but a picture we can draw.
bool ReadBmpHeader(const unsigned char* data, long size, BmpHeader& header) {
    // At least 26 bytes, so the pixel offset and the header size can be read before anything else
    // is known.
    if (data == nullptr || size < FILE_HEADER_SIZE + static_cast<long>(CORE_HEADER_SIZE) || data[0] != 'B' ||
        data[1] != 'M')
        return false;
    header.pixelOffset = Read32(data + PIXEL_OFFSET_AT);
    const uint32_t headerSize = Read32(data + FILE_HEADER_SIZE);
    // The whole header has to be in the data, which keeps the field reads below inside it.
    if (headerSize < CORE_HEADER_SIZE || FILE_HEADER_SIZE + static_cast<long>(headerSize) > size) return false;
    const unsigned char* info = data + FILE_HEADER_SIZE;
    uint32_t compression = NONE;
    if (headerSize == CORE_HEADER_SIZE) {
        header.width = static_cast<int16_t>(Read16(info + CORE_WIDTH_AT));
        header.height = static_cast<int16_t>(Read16(info + CORE_HEIGHT_AT));
        header.bitsPerPixel = Read16(info + CORE_BITS_AT);
        header.paletteEntrySize = 3;
    } else {
        if (headerSize < INFO_HEADER_SIZE) return false;
        // Read as signed, since a negative height marks rows stored from the top down.
        header.width = static_cast<int32_t>(Read32(info + INFO_WIDTH_AT));
        header.height = static_cast<int32_t>(Read32(info + INFO_HEIGHT_AT));
        header.bitsPerPixel = Read16(info + INFO_BITS_AT);
        compression = Read32(info + INFO_COMPRESSION_AT);
        header.colorsUsed = Read32(info + INFO_COLORS_USED_AT);
    }
    header.topDown = header.height < 0;
    // Held in 64 bits, so even the lowest 32-bit height can be negated.
    if (header.topDown) header.height = -header.height;
    // Bounds the memory the decoders allocate; the product of two 32-bit sizes fits in 64 bits.
    if (header.width <= 0 || header.height <= 0 || header.width * header.height > MAX_PIXELS) return false;

    header.paletteAt = FILE_HEADER_SIZE + headerSize;
    header.bitFields = compression == BIT_FIELDS || compression == ALPHA_BIT_FIELDS;
    // Each run-length kind goes with one bit depth; a mismatch leaves this false and is refused
    // below.
    header.runLength = (compression == RLE8 && header.bitsPerPixel == 8) ||
                       (compression == RLE4 && header.bitsPerPixel == 4);
    header.fourBitRuns = compression == RLE4;
    if (compression != NONE && !header.bitFields && !header.runLength) return false;
    // DecodeRle fills rows from the bottom up and has no other order.
    if (header.runLength && header.topDown) return false;
    if (header.bitFields) {
        // Inside a longer header, or right after a 40-byte one.
        int count = compression == ALPHA_BIT_FIELDS || headerSize >= ALPHA_MASK_HEADER_SIZE ? 4 : 3;
        // Longer headers hold the masks at byte 14 + 40 = 54 of the file; shorter ones have them
        // straight after the header.
        long at = headerSize >= RGB_MASKS_HEADER_SIZE ? FILE_HEADER_SIZE + INFO_HEADER_SIZE : header.paletteAt;
        if (at + 4 * count > size) return false;
        for (int i = 0; i < count; i++) header.masks[i] = Read32(data + at + 4 * i);
        // Masks outside the header push the palette back, by 12 bytes for three of them.
        if (headerSize < RGB_MASKS_HEADER_SIZE) header.paletteAt += 4 * count;
    } else if (header.bitsPerPixel == 16) {
        // Copies three masks and leaves alpha at zero, so these pixels come out opaque.
        std::copy(std::begin(RGB555_MASKS), std::end(RGB555_MASKS), header.masks);
    }
    const uint32_t bits = header.bitsPerPixel;
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// 256 entries for pictures of up to 8 bits, opaque black where the file
// has fewer or is cut short; empty for deeper ones.
std::vector<uint32_t> ReadBmpPalette(const unsigned char* data, long size, const BmpHeader& header) {
    std::vector<uint32_t> palette;
    if (header.bitsPerPixel > 8) return palette;
    // Without a count a 4-bit picture has 1 << 4 = 16 entries.
    uint32_t entries = header.colorsUsed != 0 ? header.colorsUsed : (1u << header.bitsPerPixel);
    if (entries > 256) entries = 256;
    // Full size whatever the file holds, so the row decoders can look up any byte without a range
    // check.
    palette.assign(256, OPAQUE);
    for (uint32_t i = 0; i < entries; i++) {
        long at = header.paletteAt + static_cast<long>(i) * header.paletteEntrySize;
        if (at + 3 > size) break;
        // Entries are stored blue, green, red; a fourth byte, where there is one, is ignored.
        palette[i] = OPAQUE | (data[at + 2] << 16) | (data[at + 1] << 8) | data[at];
    }
    return palette;
}

void DecodeBmpRunLengthRows(const unsigned char* data, long size, const BmpHeader& header,
                            const std::vector<uint32_t>& palette, Bitmap& image) {
    std::vector<int> indices = DecodeRle(data, size, header.pixelOffset, header.width, header.height,
                                         header.fourBitRuns);
    image.Reset(static_cast<int>(header.width), static_cast<int>(header.height));
    for (size_t i = 0; i < indices.size(); i++) {
        // The indices already run from the top down like the bitmap. Those at -1 keep what Reset
        // put there.
        if (indices[i] >= 0) image.get_Pixels()[i] = palette[static_cast<size_t>(indices[i])];
    }
}

void DecodeBmpRows(const unsigned char* data, long size, const BmpHeader& header,
                   const std::vector<uint32_t>& palette, Bitmap& image) {
    // Kept in 64 bits for the offsets below. As an example of the row size, 5 pixels of 24 bits
    // are 120 bits, which round up to 4 words or 16 bytes.
    const int64_t width = header.width, height = header.height;
    const uint32_t bitsPerPixel = header.bitsPerPixel;
    // Rows are padded to whole 32-bit words.
    const int64_t stride = ((width * bitsPerPixel + 31) / 32) * 4;
    // Built for every depth but used for 16-bit pixels and for 32-bit ones with masks.
    Field red(header.masks[0]), green(header.masks[1]), blue(header.masks[2]), alpha(header.masks[3]);
    image.Reset(static_cast<int>(width), static_cast<int>(height));
    unsigned int* out = image.get_Pixels();
    for (int64_t row = 0; row < height; row++) {
        // Rows normally start at the bottom: in a picture of 3 rows, the top one is stored row 2.
        int64_t sourceRow = header.topDown ? row : height - 1 - row;
        int64_t rowStart = header.pixelOffset + sourceRow * stride;
        unsigned int* line = out + row * width;
        for (int64_t col = 0; col < width; col++) {
            // Pixels may be smaller than a byte, so the position is counted in bits: column 3 at 4
            // bits is bit 12, the low half of byte 1.
            int64_t bitPos = col * bitsPerPixel;
            int64_t at = rowStart + bitPos / 8;
            // Rows cut short by a truncated file stay transparent.
            if (at + (bitsPerPixel + 7) / 8 > size) break;
            const unsigned char* p = data + at;
            uint32_t color;
            switch (bitsPerPixel) {
                // The leftmost pixel sits in the highest bit.
                case 1: color = palette[(p[0] >> (7 - bitPos % 8)) & 1]; break;
                case 4: color = palette[(p[0] >> (bitPos % 8 == 0 ? 4 : 0)) & 15]; break;
                case 8: color = palette[p[0]]; break;
                case 24: color = OPAQUE | (p[2] << 16) | (p[1] << 8) | p[0]; break;
                default: {
                    uint32_t v = bitsPerPixel == 16 ? Read16(p) : Read32(p);
                    if (bitsPerPixel == 32 && !header.bitFields) {
                        // Without masks the top byte is not taken as alpha, and the pixel is made
                        // opaque.
                        color = OPAQUE | (v & 0xFFFFFF);
                    } else {
                        // A missing alpha mask gives 255, a missing colour mask 0.
                        color = (alpha.Extract(v, 255) << 24) | (red.Extract(v, 0) << 16) |
                                (green.Extract(v, 0) << 8) | blue.Extract(v, 0);
                    }
                }
            }
            line[col] = color;
        }
    }
}

}  // namespace

bool DecodeBmp(const unsigned char* data, long size, Bitmap& image) {
    BmpHeader header;
    if (!ReadBmpHeader(data, size, header)) return false;
    std::vector<uint32_t> palette = ReadBmpPalette(data, size, header);
    // Checked before either row decoder runs, so a failed call leaves the image as it was. Data
    // that ends partway through the rows still counts as success.
    if (header.pixelOffset >= static_cast<uint64_t>(size)) return false;
    if (header.runLength) {
        DecodeBmpRunLengthRows(data, size, header, palette, image);
    } else {
        DecodeBmpRows(data, size, header, palette, image);
    }
    return true;
}

bool DecodePng(const unsigned char* data, long size, Bitmap& image) {
    // The 8-byte signature is compared first, so other data is turned away before libpng sets
    // anything up.
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, static_cast<size_t>(size))) return false;
    if (png.width == 0 || png.height == 0 ||
        static_cast<int64_t>(png.width) * png.height > MAX_PIXELS) {
        // The size is checked before the pixel buffer is allocated; libpng's read state has to be
        // released when stopping here.
        png_image_free(&png);
        return false;
    }
    // BGRA bytes are exactly the little-endian 0xAARRGGBB pixels.
    png.format = PNG_FORMAT_BGRA;
    // Decodes into a separate buffer, so that a broken file leaves the image untouched.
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
    // \"BZh\" opens a bzip2 stream. It is unpacked in memory up to BZIP2_OUTPUT_LIMIT, and
    // anything but a complete result fails.
    if (size >= 3 && data[0] == 'B' && data[1] == 'Z' && data[2] == 'h') {
        HostIo::Bzip2Output plain;
        if (HostIo::Bzip2Decompress(reinterpret_cast<const char*>(data), static_cast<size_t>(size),
                                    HostIo::BZIP2_OUTPUT_LIMIT, &plain) != HostIo::Bzip2Status::Complete)
            return false;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(plain.Data());
        long plainSize = static_cast<long>(plain.Size());
        // The unpacked data is tried as a picture directly, so a second bzip2 layer is not opened.
        // `plain` owns the bytes and has to live until both attempts are done.
        return DecodeBmp(bytes, plainSize, image) || DecodePng(bytes, plainSize, image);
    }
    return DecodeBmp(data, size, image) || DecodePng(data, size, image);
}

bool WritePng(const Bitmap& image, const char* hostPath) {
    // An empty bitmap is refused before its sizes are cast to unsigned.
    if (image.get_Width() <= 0 || image.get_Height() <= 0) return false;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.get_Width());
    png.height = static_cast<png_uint_32>(image.get_Height());
    png.format = PNG_FORMAT_BGRA;
    // The first 0 keeps the samples as given, without conversion to 8 bits, and the second lets
    // libpng work out the row length from the width.
    int ok = png_image_write_to_file(&png, hostPath, 0, image.get_Pixels(), 0, nullptr);
    png_image_free(&png);
    return ok != 0;
}

}  // namespace System::Drawing::ImageCodecs
