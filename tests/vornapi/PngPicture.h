// Reads a PNG file back as rows of R, G, B bytes, for checking pictures.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

inline bool ReadPng(const std::string& path, RgbPicture* picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
    image.format = PNG_FORMAT_RGB;
    picture->width = static_cast<int>(image.width);
    picture->height = static_cast<int>(image.height);
    picture->rgb.resize(PNG_IMAGE_SIZE(image));
    bool read = png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return read;
}

// RGB565 spread over 8 bits a channel, full intensity staying full.
inline void Rgb565ToRgb(uint16_t pixel, uint8_t rgb[3]) {
    uint32_t red = pixel >> 11, green = (pixel >> 5) & 0x3F, blue = pixel & 0x1F;
    rgb[0] = static_cast<uint8_t>((red << 3) | (red >> 2));
    rgb[1] = static_cast<uint8_t>((green << 2) | (green >> 4));
    rgb[2] = static_cast<uint8_t>((blue << 3) | (blue >> 2));
}

// How many pixels differ from the probe's pattern.
template <typename Pattern>
int CountWrongPixels(const RgbPicture& picture, Pattern pattern) {
    int wrong = 0;
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            uint8_t expected[3];
            Rgb565ToRgb(pattern(x, y), expected);
            const uint8_t* actual = &picture.rgb[(static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) * 3];
            if (actual[0] != expected[0] || actual[1] != expected[1] || actual[2] != expected[2]) wrong++;
        }
    }
    return wrong;
}
