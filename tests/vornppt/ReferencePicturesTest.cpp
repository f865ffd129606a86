// Our pictures, encoded by cjpeg, against djpeg's decoding of them and
// against the plain decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>

#include "JpegDecoder.h"
#include "LiteralDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string PICTURES = VORNPPT_PICTURES;

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Picture {
    int width = 0, height = 0;
    Bytes rgb;
};

// A binary PPM, or a PGM widened to R = G = B.
Picture readNetpbm(const std::string& path) {
    const Bytes file = readFile(path);
    Picture picture;
    char kind[3] = {};
    int maxValue = 0, consumed = 0;
    if (std::sscanf(reinterpret_cast<const char*>(file.data()), "%2s %d %d %d%n", kind, &picture.width,
                    &picture.height, &maxValue, &consumed) != 4)
        return picture;
    const size_t start = size_t(consumed) + 1, count = size_t(picture.width) * size_t(picture.height);
    const bool grey = std::string(kind) == "P5";
    if (file.size() < start + count * (grey ? 1 : 3)) return Picture();
    for (size_t i = 0; i < count * (grey ? 1 : 3); i++)
        for (int k = 0; k < (grey ? 3 : 1); k++) picture.rgb.push_back(file[start + i]);
    return picture;
}

struct Decoded {
    int result = -1;
    int32_t width = 0, height = 0;
    Bytes rgb;
};

Decoded decode(const Bytes& file) {
    Decoded out;
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->reset();
    out.result = decoder->open(file.data(), uint32_t(file.size()));
    if (out.result != 0) return out;
    decoder->getSize(&out.width, &out.height);
    out.rgb.assign(size_t(out.width) * size_t(out.height) * 3, 0);
    decoder->decode(out.rgb.data());
    return out;
}

double psnr(const Bytes& a, const Bytes& b) {
    double squares = 0;
    for (size_t i = 0; i < a.size(); i++) squares += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (squares == 0) return 99.0;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

// The decoder's pixels equal the plain decoder's, byte for byte.
void expectSameAsLiteral(const Bytes& file, const Decoded& decoded, const std::string& what) {
    int width = 0, height = 0;
    const Bytes literal = decodeLiterally(file.data(), uint32_t(file.size()), &width, &height);
    ASSERT_EQ(width, decoded.width) << what;
    ASSERT_EQ(height, decoded.height) << what;
    ASSERT_TRUE(literal == decoded.rgb) << what << ": pixels differ from the plain decoder";
}

TEST(JpegPictures, CloseToTheReferenceDecoder) {
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {
        {"s444", 640, 480},          {"s422", 640, 480},           {"s420", 640, 480},
        {"s440", 640, 480},          {"q50", 640, 480},            {"optimised", 640, 480},
        {"restart-rows", 640, 480},  {"restart-blocks", 640, 480}, {"restart-across-rows", 112, 48},
        {"odd420", 101, 77},         {"odd444", 101, 77},          {"tiny", 17, 9},
        {"one", 1, 1},               {"grey", 640, 480},           {"grey-odd", 101, 77},
        {"large", 4000, 3000},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        const Bytes file = readFile(PICTURES + "/" + name + ".jpg");
        ASSERT_FALSE(file.empty()) << name << ": run the build to make the test pictures";
        const Decoded decoded = decode(file);
        ASSERT_EQ(decoded.result, 0) << name;
        ASSERT_EQ(decoded.width, c.width) << name;
        ASSERT_EQ(decoded.height, c.height) << name;

        const bool grey = name.rfind("grey", 0) == 0;
        const Picture reference = readNetpbm(PICTURES + "/" + name + (grey ? ".pgm" : ".ppm"));
        ASSERT_EQ(reference.rgb.size(), decoded.rgb.size()) << name;
        const double figure = psnr(decoded.rgb, reference.rgb);
        std::printf("%-20s %4d x %-4d PSNR %.2f dB\n", c.name, c.width, c.height, figure);
        EXPECT_GE(figure, 30.0) << name;
        if (grey) {
            for (size_t i = 0; i < decoded.rgb.size(); i += 3) {
                ASSERT_EQ(decoded.rgb[i], decoded.rgb[i + 1]) << name << ": grey pixels must be grey";
                ASSERT_EQ(decoded.rgb[i], decoded.rgb[i + 2]) << name << ": grey pixels must be grey";
            }
        }
        expectSameAsLiteral(file, decoded, name);
    }
}

TEST(JpegPictures, OtherFrameTypesAreRefused) {
    Bytes extended = readFile(PICTURES + "/s420.jpg");
    ASSERT_FALSE(extended.empty());
    for (size_t i = 0; i + 1 < extended.size(); i++) {
        if (extended[i] == 0xFF && extended[i + 1] == 0xC0) {
            extended[i + 1] = 0xC1;  // the same data as an extended sequential frame
            break;
        }
    }
    EXPECT_EQ(decode(extended).result, -1) << "extended sequential";
    EXPECT_EQ(decode(readFile(PICTURES + "/progressive.jpg")).result, -1) << "progressive";
    EXPECT_EQ(decode(readFile(PICTURES + "/arithmetic.jpg")).result, -1) << "arithmetic coding";
}

// Every cut of a file, and files with bytes changed: open may refuse them;
// what it accepts decodes inside its buffers, exactly as the plain decoder
// decodes it.
TEST(JpegPictures, DamagedFilesDecodeSafely) {
    for (const char* name : {"odd420", "restart-across-rows", "grey-odd"}) {
        const Bytes file = readFile(PICTURES + "/" + name + ".jpg");
        ASSERT_FALSE(file.empty()) << name;
        for (size_t cut = 0; cut < file.size(); cut += 7) {
            const Bytes part(file.begin(), file.begin() + long(cut));
            const Decoded decoded = decode(part);
            if (decoded.result == 0) expectSameAsLiteral(part, decoded, std::string(name) + " cut at " + std::to_string(cut));
        }
        std::mt19937 random(3);
        for (int trial = 0; trial < 300; trial++) {
            Bytes changed = file;
            for (int k = 0; k < 1 + trial % 4; k++) changed[random() % changed.size()] = uint8_t(random());
            const Decoded decoded = decode(changed);
            if (decoded.result == 0 && int64_t(decoded.width) * decoded.height < 4000000)
                expectSameAsLiteral(changed, decoded, std::string(name) + " trial " + std::to_string(trial));
        }
    }
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(JpegdecTool, WritesThePictureAndRefusesOthers) {
    const std::string tool = std::string(VORN_TOOL_DIR) + "/jpegdec";
    const std::string out = testing::TempDir() + "jpegdec-out.ppm";
    ASSERT_EQ(run(tool + " " + PICTURES + "/odd420.jpg " + out), 0);
    const Picture written = readNetpbm(out);
    const Decoded decoded = decode(readFile(PICTURES + "/odd420.jpg"));
    EXPECT_EQ(written.width, 101);
    EXPECT_EQ(written.height, 77);
    EXPECT_TRUE(written.rgb == decoded.rgb);

    EXPECT_NE(run(tool + " " + PICTURES + "/progressive.jpg " + out + " 2>/dev/null"), 0);
    EXPECT_NE(run(tool + " " + PICTURES + "/missing.jpg " + out + " 2>/dev/null"), 0);
    EXPECT_EQ(run(tool + " --bench " + PICTURES + "/s420.jpg >/dev/null"), 0);
    std::remove(out.c_str());
}

}  // namespace
