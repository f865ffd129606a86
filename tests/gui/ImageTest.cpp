// Picture files: PNG out and back, BMP variants made by ImageMagick, the
// bzip2-compressed .BM2 through the virtual disk, and damaged input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/Command.h"
#include "../support/UnwrittenPipe.h"
#include "Drawing.h"
#include "Headless.h"

using namespace System;
using namespace System::Drawing;
namespace Headless = System::Vorn::Forms::Headless;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 7 × 5 picture with every channel varying and some translucent pixels.
Pointer<Bitmap> Sample(bool opaque) {
    // The odd width matters for the BMP tests: rows there are padded to a multiple of four bytes,
    // so 7 pixels of 24 bits take 21 bytes and 3 of padding.
    Pointer<Bitmap> image(new Bitmap(7, 5));
    for (int y = 0; y < 5; y++) {
        for (int x = 0; x < 7; x++) {
            // Alpha falls in steps of 40 from 255 to 95 and never reaches 0, so every pixel keeps
            // a colour that can be compared.
            unsigned int alpha = opaque ? 255 : 255 - 40 * ((x + y) % 5);
            image->SetPixel(x, y, ColorFromArgb(alpha, 30 * x + 7, 50 * y + 3, (x * y * 13) & 0xFF));
        }
    }
    return image;
}

// Sizes are compared first, so that the loops stay inside both pictures. An ASSERT leaves this
// helper at the first difference, giving one message instead of one for each pixel; the calling
// test goes on.
void ExpectSame(const Bitmap& a, const Bitmap& b, const std::string& what) {
    ASSERT_EQ(a.get_Width(), b.get_Width()) << what;
    ASSERT_EQ(a.get_Height(), b.get_Height()) << what;
    for (int y = 0; y < a.get_Height(); y++) {
        for (int x = 0; x < a.get_Width(); x++) {
            ASSERT_EQ(a.GetPixel(x, y), b.GetPixel(x, y)) << what << " at " << x << "," << y;
        }
    }
}

// ImageMagick's reading of a picture file, as the reference decoder.
Pointer<Bitmap> DecodedByImageMagick(const std::string& path, int width, int height) {
    std::string rgba = RunCommand("convert " + path + " -depth 8 rgba:-").output;
    Pointer<Bitmap> image(new Bitmap(width, height));
    // Output of another length, as when convert fails or is not installed, gives the bitmap
    // without any pixels set. The caller's comparison then fails, and nothing is read past the end
    // of the output.
    if (rgba.size() != static_cast<size_t>(width) * height * 4) return image;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(rgba.data());
    for (int i = 0; i < width * height; i++, p += 4) {
        // The bytes come as red, green, blue, alpha, while ColorFromArgb takes alpha first.
        image->SetPixel(i % width, i / width, ColorFromArgb(p[3], p[0], p[1], p[2]));
    }
    return image;
}

// Gives each test a folder of its own below the test root. The process id in its name keeps test
// processes running at the same time apart.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::string(VORN_TEST_ROOT) + "/GUITEST" + std::to_string(getpid());
        ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
        // The same folder without the root in front: the form of path that the Bitmap constructor
        // takes, while the PNG helpers and the shell commands need the full one.
        virtualFolder = folder.substr(std::string(VORN_TEST_ROOT).size());
    }
    void TearDown() override { std::system(("rm -rf " + folder).c_str()); }

    std::string folder;
    std::string virtualFolder;
};

}  // namespace

// Two checks, because a writer and a reader with the same mistake would agree with each other: the
// file is read back by the library, then by ImageMagick.
TEST_F(ImageTest, PngRoundTripKeepsEveryChannelAndAlpha) {
    Pointer<Bitmap> original = Sample(false);
    std::string path = folder + "/sample.png";
    ASSERT_TRUE(Headless::SavePng(original, path.c_str()));
    ExpectSame(*Headless::LoadImageFile(path.c_str()), *original, "read back");

    // ImageMagick reads the same RGBA bytes.
    std::string rgba = RunCommand("convert " + path + " -depth 8 rgba:-").output;
    ASSERT_EQ(rgba.size(), 7u * 5u * 4u) << "is ImageMagick installed?";
    for (int i = 0; i < 35; i++) {
        Color c = original->GetPixel(i % 7, i / 7);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(rgba.data()) + 4 * i;
        EXPECT_EQ(ColorFromArgb(p[3], p[0], p[1], p[2]), c) << "pixel " << i;
    }
}

TEST_F(ImageTest, BmpVariantsFromImageMagickDecodeToTheSamePixels) {
    Pointer<Bitmap> opaque = Sample(true);
    std::string png = folder + "/opaque.png";
    ASSERT_TRUE(Headless::SavePng(opaque, png.c_str()));
    struct Variant {
        const char* name;
        const char* options;
    } variants[] = {
        {"24-bit bottom-up", "-type TrueColor BMP3:"},
        {"8-bit palette, run-length", "-type Palette BMP3:"},
        {"8-bit palette", "-type Palette -compress None BMP3:"},
        {"4-bit palette", "-colors 12 -compress None BMP3:"},
        {"32-bit bit fields, version 5 header", "-type TrueColorAlpha -alpha on BMP:"},
        {"1-bit palette, old header", "-monochrome BMP2:"},
    };
    // The expected pixels are ImageMagick's reading of the same BMP, not the sample: reducing to
    // 12 colours or to black and white changes the picture before it is written.
    for (const Variant& v : variants) {
        std::string bmp = folder + "/variant.bmp";
        // The options end in the format prefix, so the file name is appended directly, as in
        // "BMP3:/path/variant.bmp".
        ASSERT_EQ(std::system(("convert " + png + " " + v.options + bmp).c_str()), 0) << v.name;
        std::vector<unsigned char> bytes = ReadFile(bmp);
        Pointer<Bitmap> decoded = Bitmap::Decode(bytes.data(), static_cast<long>(bytes.size()));
        ASSERT_FALSE(decoded.IsNull()) << v.name;
        ExpectSame(*decoded, *DecodedByImageMagick(bmp, 7, 5), v.name);
    }
}

TEST_F(ImageTest, CompressedBm2LoadsThroughTheVirtualDisk) {
    Pointer<Bitmap> opaque = Sample(true);
    std::string png = folder + "/logo.png";
    ASSERT_TRUE(Headless::SavePng(opaque, png.c_str()));
    ASSERT_EQ(std::system(("convert " + png + " -type TrueColor BMP3:" + folder + "/LOGO.BMP").c_str()), 0);
    ASSERT_EQ(std::system(("bzip2 -c " + folder + "/LOGO.BMP > " + folder + "/LOGO.BM2").c_str()), 0);
    // 24 bits per pixel without a palette lose nothing of an opaque picture, so the result can be
    // compared with the sample itself.
    Bitmap fromDisk(String((virtualFolder + "/LOGO.BM2").c_str()));
    ExpectSame(fromDisk, *opaque, "bzip2-compressed BMP");
    // Two streams one after the other, as concatenating two files gives.
    std::string bmp = folder + "/LOGO.BMP", two = folder + "/TWO.BM2";
    // The headers take 14 + 40 = 54 bytes, so the cut after 60 lies in the pixel data. A reader
    // that stopped at the end of the first stream would have only 6 bytes of pixels.
    ASSERT_EQ(std::system(("head -c 60 " + bmp + " | bzip2 -c > " + two + " && tail -c +61 " + bmp +
                           " | bzip2 -c >> " + two).c_str()),
              0);
    Bitmap twoStreams(String((virtualFolder + "/TWO.BM2").c_str()));
    ExpectSame(twoStreams, *opaque, "two bzip2 streams");
    Bitmap plain(String((virtualFolder + "/LOGO.BMP").c_str()));
    ExpectSame(plain, *opaque, "plain BMP");
    Bitmap asPng(String((virtualFolder + "/logo.png").c_str()));
    ExpectSame(asPng, *opaque, "PNG");

    // A NUL inside the name does not cut it down to another file's name.
    Array<unsigned int> nul(1);
    nul[0] = 0;
    String cut = String((virtualFolder + "/LOGO.BMP").c_str()) + String(nul) + String(".txt");
    EXPECT_EQ(Bitmap(cut).get_Size(), Size(1, 1));
}

TEST_F(ImageTest, MissingDamagedOrTruncatedFilesGiveASmallEmptyBitmap) {
    Bitmap missing(String((virtualFolder + "/NOPE.BM2").c_str()));
    EXPECT_EQ(missing.get_Size(), Size(1, 1));
    EXPECT_EQ(missing.GetPixel(0, 0), 0u);

    // The text starts like a bzip2 stream, so the failure comes from decompressing it and not from
    // the signature. The temporary stream is closed at the end of this statement, before the
    // bitmap reads the file.
    std::ofstream(folder + "/TEXT.BM2") << "BZh9 this is not bzip2 at all";
    Bitmap damaged(String((virtualFolder + "/TEXT.BM2").c_str()));
    EXPECT_EQ(damaged.get_Size(), Size(1, 1));

    UnwrittenPipe pipe(folder + "/PIPE.BM2");
    ASSERT_TRUE(pipe.Made());
    Size fromPipe;
    // Loading from a pipe must come back without waiting for data, and with the same 1 × 1 bitmap
    // as a missing file.
    EXPECT_TRUE(pipe.ReturnsByItself([&] { fromPipe = Bitmap(String((virtualFolder + "/PIPE.BM2").c_str())).get_Size(); }));
    EXPECT_EQ(fromPipe, Size(1, 1));

    // Every prefix of real files decodes or fails cleanly.
    ASSERT_TRUE(Headless::SavePng(Sample(false), (folder + "/cut.png").c_str()));
    ASSERT_EQ(std::system(("convert " + folder + "/cut.png -type Palette BMP3:" + folder + "/cut.bmp").c_str()), 0);
    for (const char* name : {"/cut.png", "/cut.bmp"}) {
        std::vector<unsigned char> bytes = ReadFile(folder + name);
        // Runs from no bytes at all to one byte short of the whole file. Null is a good answer for
        // any of them; a bitmap made from part of the pixels must still have the full width.
        for (size_t length = 0; length < bytes.size(); length++) {
            Pointer<Bitmap> partial = Bitmap::Decode(bytes.data(), static_cast<long>(length));
            if (!partial.IsNull()) {
                EXPECT_EQ(partial->get_Width(), 7);
            }
        }
    }
}

TEST_F(ImageTest, HostileBmpHeadersAreRefused) {
    // A header claiming a huge picture, and one with a pixel offset past the end.
    unsigned char huge[54] = {'B', 'M'};
    // Fields are little-endian: header size at 14, width at 18, height at 22, planes at 26, bits
    // per pixel at 28. FF FF FF 7F is therefore 2^31 - 1, and the byte count of such a picture
    // does not fit in 32 bits.
    huge[14] = 40;
    huge[18] = 0xFF; huge[19] = 0xFF; huge[20] = 0xFF; huge[21] = 0x7F;  // width 2^31 - 1
    huge[22] = 0xFF; huge[23] = 0xFF; huge[24] = 0xFF; huge[25] = 0x7F;
    huge[28] = 24;
    EXPECT_TRUE(Bitmap::Decode(huge, sizeof huge).IsNull());
    unsigned char offset[58] = {'B', 'M'};
    // The pixels are said to start at byte 65535 of 58. The rest is consistent, since one 24-bit
    // pixel with padding takes 4 bytes after the 54 of the headers, so the offset alone has to
    // cause the refusal.
    offset[10] = 0xFF; offset[11] = 0xFF;
    offset[14] = 40;
    offset[18] = 1; offset[22] = 1; offset[26] = 1; offset[28] = 24;
    EXPECT_TRUE(Bitmap::Decode(offset, sizeof offset).IsNull());
}
