// The slide show's units on their own: the slide list, the name list, the
// drawing onto frame buffers of each depth and the key filter.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "JpegDecoder.h"
#include "SlideShow.h"

namespace {

// Names come back through the program's own parser and list, so the tests below compare what the
// slide show itself would read. The text goes in with its length, which leaves out the terminating
// zero.
std::vector<std::string> namesOf(const std::string& text) {
    CStringList slides;
    parseSlideList(text.data(), uint32_t(text.size()), &slides);
    std::vector<std::string> names;
    for (int i = 0; i < slides.size(); i++) names.push_back(slides.get(i).c_str());
    return names;
}

// A name keeps at most 19 characters: twenty-characters.jpg has 21 and must come out as
// twenty-characters.j, while nineteen-chars-.jpg just fits. The rest of a long line is skipped,
// not carried into the next name. An empty line gives an empty name, but a final line feed starts
// no further one, and dropped carriage returns do not use up the 19 characters.
TEST(SlideList, LinesBecomeNames) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"A.JPG\r\nb.jpg\r\nc.mpg", {"A.JPG", "b.jpg", "c.mpg"}},  // the last name keeps its final g
        {"a.jpg\n", {"a.jpg"}},
        {"a.jpg\n\nb.jpg\n", {"a.jpg", "", "b.jpg"}},
        {"\n", {""}},
        {"x\ry.jpg\r", {"xy.jpg"}},  // carriage returns are dropped wherever they stand
        {"a.jpg\n\r", {"a.jpg"}},     // even a lone one after the last line feed
        {"a.jpg\r\n\r\r", {"a.jpg"}},
        {"my slide.jpg\n", {"my slide.jpg"}},
        {"nineteen-chars-.jpg\n", {"nineteen-chars-.jpg"}},
        {"twenty-characters.jpg\nnext.jpg", {"twenty-characters.j", "next.jpg"}},
        {std::string(5000, 'x') + ".mpg\nz", {std::string(19, 'x'), "z"}},
        {"\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\rshort.jpg", {"short.jpg"}},
    };
    // Only the first 40 characters go into the failure message, since one case is over 5000 long.
    for (const Case& c : cases) EXPECT_EQ(namesOf(c.text), c.names) << c.text.substr(0, 40);
}

TEST(SlideList, GrowsPastItsFirstRoom) {
    CStringList list;
    EXPECT_TRUE(list.isEmpty());
    for (int i = 0; i < 23; i++) list.add(VornAPI::CString(std::to_string(i).c_str()));
    ASSERT_EQ(list.size(), 23);
    for (int i = 0; i < 23; i++) EXPECT_EQ(std::string(list.get(i).c_str()), std::to_string(i));
    // One past either end must give an empty string.
    EXPECT_EQ(list.get(23).length(), 0);
    EXPECT_EQ(list.get(-1).length(), 0);
    EXPECT_TRUE(list.contains(VornAPI::CString("17")));
    // Taking out "0" by index and "17" by value leaves 21 of the 23 names, with "1" moved up to
    // the front.
    list.removeAt(0);
    list.remove(VornAPI::CString("17"));
    EXPECT_EQ(list.size(), 21);
    EXPECT_EQ(std::string(list.get(0).c_str()), "1");
    EXPECT_FALSE(list.contains(VornAPI::CString("17")));
}

// A picture whose pixel (x, y) is R = x, G = y, B = x + y.
std::vector<uint8_t> ramp(int width, int height) {
    // Red and green follow different axes, so swapped coordinates or a wrong row length show up as
    // wrong colours.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) rgb.insert(rgb.end(), {uint8_t(x), uint8_t(y), uint8_t(x + y)});
    return rgb;
}

TEST(SlideDrawing, SixteenBitsCutsTheTopLeftPart) {
    const int W = 40, H = 30;
    struct Case {
        int width, height;
    };
    // Larger than the screen both ways, smaller both ways, exactly its size, and a single pixel.
    for (const Case& c : {Case{50, 37}, Case{20, 15}, Case{40, 30}, Case{1, 1}}) {
        // The fill value marks pixels that must stay untouched outside the picture.
        std::vector<uint16_t> screen(W * H, 0x1234);
        const std::vector<uint8_t> picture = ramp(c.width, c.height);
        drawPicture(screen.data(), 16, W, H, picture.data(), c.width, c.height);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const int r = x, g = y, b = (x + y) & 255;
                // Five bits of red, six of green, five of blue: pixel (20, 10) has the colours 20,
                // 10, 30 and becomes 0x1000 | 0x40 | 3 = 0x1043.
                const uint16_t expected = x < c.width && y < c.height
                                              ? uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3))
                                              : 0x1234;
                ASSERT_EQ(screen[size_t(y * W + x)], expected) << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
    }
}

// The picture is narrower than the screen but taller, 8 x 14 on 12 x 10, so its last four rows
// must be cut and only x decides whether a screen pixel is covered.
TEST(SlideDrawing, DeeperScreensGetBlueGreenRed) {
    const int W = 12, H = 10, w = 8, h = 14;
    const std::vector<uint8_t> picture = ramp(w, h);
    for (int bits : {24, 32}) {
        const int bytes = bits / 8;
        std::vector<uint8_t> screen(size_t(W * H * bytes), 0xEE);
        drawPicture(screen.data(), bits, W, H, picture.data(), w, h);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const uint8_t* p = &screen[size_t((y * W + x) * bytes)];
                const bool inside = x < w;
                EXPECT_EQ(p[0], inside ? uint8_t(x + y) : 0xEE) << bits << " " << x << "," << y;
                EXPECT_EQ(p[1], inside ? uint8_t(y) : 0xEE);
                EXPECT_EQ(p[2], inside ? uint8_t(x) : 0xEE);
                if (bytes == 4) {
                    EXPECT_EQ(p[3], 0xEE) << "the fourth byte keeps its value";
                }
            }
        }
    }
}

TEST(SampleDeck, EverySlideItNamesIsThereAndDecodes) {
    const std::string folder = std::string(VORN_TEST_ROOT) + "/APPS/VORNPPT.APP/";
    std::ifstream list(folder + "VORNPPT.INI", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    const std::vector<std::string> names = namesOf(text);
    // Without this a missing or empty list would leave the loop below with nothing to check.
    ASSERT_GE(names.size(), 3u);
    int videos = 0;
    for (const std::string& name : names) {
        std::ifstream in(folder + name, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened also reads as empty, so this catches missing slides. Names
        // were already cut to 19 characters, so a longer file name in the deck fails here too.
        ASSERT_FALSE(file.empty()) << name;
        // Videos are only counted and checked for content; the JPEG decoder is for the pictures.
        if (name.ends_with(".mpg")) {
            videos++;
            continue;
        }
        ASSERT_TRUE(name.ends_with(".jpg")) << name;
        auto decoder = std::make_unique<JpegDecoder>();
        decoder->reset();
        ASSERT_EQ(decoder->open(file.data(), uint32_t(file.size())), 0) << name;
        int32_t width = 0, height = 0;
        decoder->getSize(&width, &height);
        EXPECT_GE(width, 320) << name;
    }
    EXPECT_EQ(videos, 1);
}

}  // namespace
