// open and decode on any bytes; what open accepts must decode inside its
// buffers, the same at every SIMD level, and what it decodes MCU by MCU as
// it reads, without a warning of damage, must give exactly the pixels of the
// plain decoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "JpegDecoder.h"
#include "LiteralDecoder.h"

namespace {

// Larger pictures are opened but not decoded: they only cost time.
const int64_t MAX_DECODED_PIXELS = 1 << 20;
// The plain decoder is slow; it checks the smaller ones.
const int64_t MAX_COMPARED_PIXELS = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    // A copy of exactly `size` bytes, so that any read past the end is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->reset();
    if (decoder->open(bytes.get(), uint32_t(size)) != 0) return 0;
    int32_t width = 0, height = 0;
    decoder->getSize(&width, &height);
    // Only a file that ends before any frame has no size.
    if ((width <= 0 || height <= 0) && decoder->frame_seen) std::abort();
    const int64_t pixels = int64_t(width) * height;
    if (pixels > MAX_DECODED_PIXELS) return 0;
    if (pixels == 0) return 0;
    std::vector<uint8_t> rgb(size_t(pixels) * 3);
    const SimdLevel chosen = jpeg_simd_level();
    bool damaged = false;
    for (SimdLevel level : SIMD_LEVELS) {
        if (jpeg_use_simd(level) != level) break;  // beyond this processor
        std::vector<uint8_t> at_level(rgb.size());
        auto again = std::make_unique<JpegDecoder>();
        again->reset();
        if (again->open(bytes.get(), uint32_t(size)) != 0) std::abort();
        again->decode(at_level.data());
        if (level == SimdLevel::None) {
            rgb = std::move(at_level);
            damaged = again->warning()[0] != '\0';
        } else if (at_level != rgb) {
            std::abort();
        }
    }
    jpeg_use_simd(chosen);
    // A crop gives the top left of the whole picture (unless one of the
    // two was refused: a crop does not read what it does not show, nor
    // learn of the damage there).
    {
        auto cropped = std::make_unique<JpegDecoder>();
        cropped->reset();
        if (cropped->open(bytes.get(), uint32_t(size)) != 0) std::abort();
        cropped->crop(width / 2 + 1, height / 3 + 1);
        int32_t w = 0, h = 0;
        cropped->getSize(&w, &h);
        std::vector<uint8_t> part(size_t(w) * size_t(h) * 3);
        cropped->decode(part.data());
        auto whole = std::make_unique<JpegDecoder>();
        whole->reset();
        whole->open(bytes.get(), uint32_t(size));
        std::vector<uint8_t> check(rgb.size());
        whole->decode(check.data());
        if (cropped->failure()[0] == '\0' && whole->failure()[0] == '\0')
            for (int32_t y = 0; y < h; y++)
                if (std::memcmp(part.data() + 3 * size_t(y) * size_t(w), check.data() + 3 * size_t(y) * size_t(width),
                                3 * size_t(w)) != 0)
                    std::abort();
    }
    // (The plain decoder knows sequential frames only.)
    const bool literal = !decoder->scan_by_scan && decoder->frame_marker != 0xC2;
    if (pixels <= MAX_COMPARED_PIXELS && literal && !damaged) {
        int w = 0, h = 0;
        if (decodeLiterally(bytes.get(), uint32_t(size), &w, &h) != rgb) std::abort();
    }
    return 0;
}
