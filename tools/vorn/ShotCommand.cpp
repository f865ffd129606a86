// vorn shot FILE.png: the session's frame buffer as a PNG picture.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "Environment.h"
#include "ScreenPicture.h"

namespace {

// `rgb` must hold width * height * 3 bytes, rows from the top without padding.
bool writePng(const char* path, int width, int height, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "vorn shot: cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports an error in the calls below by jumping back here, so this branch also cleans
    // up after a failed write. A null `png` leaves `info` null, and the test then stops before
    // `png_jmpbuf` would use it.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::fprintf(stderr, "vorn shot: cannot encode %s\n", path);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Row y starts at y * width * 3: with a width of 640, row 2 starts at byte 3840.
    for (int y = 0; y < height; y++)
        png_write_row(png, rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // `fclose` flushes what is still buffered, so a full disk may show only now.
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "vorn shot: cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int shotCommand(const CommandLine& line) {
    const Words& words = line.operands;
    if (words.size() != 1) return usageError("shot", "give one file name");
    if (!setUpSession()) return 1;
    VornHost::ScreenMapping screen;
    if (HostIo::Result<> mapped = VornHost::mapScreen(&screen, true); !mapped) {
        std::fprintf(stderr, "vorn shot: the session's screen cannot be mapped: %s\n", mapped.Failure().Message().c_str());
        return 1;
    }
    std::vector<uint8_t> rgb;
    screenToRgb(screen, &rgb);
    // Size and pixels are taken out before the screen is unmapped; the encoding then works on the
    // copy alone.
    int width = screen.width;
    int height = screen.height;
    VornHost::unmapScreen(&screen);
    return writePng(words[0].c_str(), width, height, rgb) ? 0 : 1;
}
