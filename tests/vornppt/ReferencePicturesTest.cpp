// Our pictures, encoded by cjpeg, against djpeg's decoding of them and
// against the plain decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "../support/ChildProgram.h"
#include "../support/SimdLevels.h"
#include "../support/TemporaryFolder.h"
#include "JpegDecoder.h"
#include "LiteralDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string PICTURES = VORNPPT_PICTURES;
const std::string SECOND_FRAME = "two frame headers: a frame header follows a scan";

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
    if (!grey) {
        picture.rgb.assign(file.begin() + long(start), file.begin() + long(start + 3 * count));
        return picture;
    }
    picture.rgb.resize(3 * count);
    for (size_t i = 0; i < count; i++)
        for (int k = 0; k < 3; k++) picture.rgb[3 * i + k] = file[start + i];
    return picture;
}

struct Decoded {
    int result = -1;
    int32_t width = 0, height = 0;
    Bytes rgb;
    // A sequential frame decoded MCU by MCU as it is read, as the plain
    // decoder does.
    bool literal = false;
    // What decode reported; damaged data gives wrong pixels, not this.
    std::string failure;
    // The damage decode met and decoded past; empty for a clean file.
    std::string warning;
};

// Pictures above maxPixels are opened but not decoded.
Decoded decode(const Bytes& file, int64_t maxPixels = JpegDecoder::MAX_PIXELS) {
    Decoded out;
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->reset();
    out.result = decoder->open(file.data(), uint32_t(file.size()));
    if (out.result != 0) return out;
    decoder->getSize(&out.width, &out.height);
    out.literal = !decoder->scan_by_scan && decoder->frame_marker != 0xC2;
    if (int64_t(out.width) * out.height > maxPixels) return out;
    out.rgb.assign(size_t(out.width) * size_t(out.height) * 3, 0);
    decoder->decode(out.rgb.data());
    out.failure = decoder->failure();
    out.warning = decoder->warning();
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
        EXPECT_EQ(decoded.warning, "") << name << ": a clean file decoded as damaged";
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

// Progressive, extended, multi-scan, RGB and large pictures: each against
// djpeg's RGB decoding, and, where the file holds exactly the coefficients
// of a baseline picture (the same source, quality and sampling in another
// coding), byte for byte against the decoding of that picture.
TEST(JpegPictures, OtherCodingsCloseToTheReferenceDecoder) {
    struct Case {
        const char* name;
        const char* sameAs;  // the baseline picture of the same coefficients, or null
    };
    const Case cases[] = {
        {"smooth420", nullptr},
        {"smooth444", nullptr},
        {"smooth-grey", nullptr},
        {"progressive420", "smooth420"},
        {"progressive444", "smooth444"},
        {"progressive-grey", "smooth-grey"},
        {"progressive-odd", "smooth-odd"},
        {"progressive-restart", "smooth420"},
        {"progressive-base", "optimised"},
        {"magick-progressive", nullptr},
        {"extended", nullptr},
        {"y-then-cbcr", "smooth420"},
        {"each-component", "smooth420"},
        {"each-component-restart", "smooth420"},
        {"grey-2x2", "smooth-grey"},
        {"rgb", nullptr},
        {"rgb-progressive", "rgb"},
        {"huge", nullptr},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        const Bytes file = readFile(PICTURES + "/" + name + ".jpg");
        ASSERT_FALSE(file.empty()) << name << ": run the build to make the test pictures";
        const Decoded decoded = decode(file);
        ASSERT_EQ(decoded.result, 0) << name;
        EXPECT_EQ(decoded.warning, "") << name << ": a clean file decoded as damaged";
        const bool grey = name == "huge";
        const Picture reference = readNetpbm(PICTURES + "/" + name + (grey ? ".pgm" : ".ppm"));
        ASSERT_EQ(reference.width, decoded.width) << name;
        ASSERT_EQ(reference.height, decoded.height) << name;
        const double figure = psnr(decoded.rgb, reference.rgb);
        std::printf("%-24s %4d x %-4d PSNR %.2f dB\n", c.name, decoded.width, decoded.height, figure);
        EXPECT_GE(figure, 30.0) << name;
        if (c.sameAs != nullptr) {
            const std::string other = c.sameAs;
            const Bytes baseline = readFile(PICTURES + "/" + other + ".jpg");
            EXPECT_TRUE(decode(baseline).rgb == decoded.rgb) << name << ": pixels differ from " << other;
        }
    }
}

// The same scan data under an extended sequential frame marker decodes as
// the baseline picture; fill bytes before every marker change nothing.
TEST(JpegPictures, ExtendedMarkerAndFillBytesChangeNothing) {
    const Bytes file = readFile(PICTURES + "/s420.jpg");
    ASSERT_FALSE(file.empty());
    const Decoded baseline = decode(file);
    ASSERT_EQ(baseline.result, 0);

    Bytes extended = file;
    for (size_t i = 0; i + 1 < extended.size(); i++) {
        if (extended[i] == 0xFF && extended[i + 1] == 0xC0) {
            extended[i + 1] = 0xC1;
            break;
        }
    }
    EXPECT_TRUE(decode(extended).rgb == baseline.rgb) << "extended sequential frame";

    for (const char* name : {"s420", "progressive420", "each-component-restart"}) {
        const Bytes original = readFile(PICTURES + "/" + name + ".jpg");
        // Three fill bytes before every marker outside the entropy-coded
        // data (which no 0xFF-anything but a restart marker interrupts) and
        // before every restart marker.
        Bytes filled;
        for (size_t i = 0; i < original.size(); i++) {
            if (original[i] == 0xFF && i + 1 < original.size() && original[i + 1] != 0x00)
                filled.insert(filled.end(), {0xFF, 0xFF, 0xFF});
            filled.push_back(original[i]);
        }
        const Decoded plain = decode(original), withFill = decode(filled);
        ASSERT_EQ(withFill.result, 0) << name;
        EXPECT_TRUE(withFill.rgb == plain.rgb) << name << ": fill bytes changed the pixels";
    }
}

TEST(JpegPictures, UnsupportedKindsAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"arithmetic", "arithmetic coding is not supported"},
        {"arithmetic-progressive", "arithmetic coding is not supported"},
        {"ycck", "YCCK pictures are not supported"},
    };
    for (const Case& c : cases) {
        const Bytes file = readFile(PICTURES + "/" + c.name + ".jpg");
        ASSERT_FALSE(file.empty()) << c.name;
        JpegDecoder decoder;
        decoder.reset();
        EXPECT_EQ(decoder.open(file.data(), uint32_t(file.size())), -1) << c.name;
        EXPECT_STREQ(decoder.failure(), c.reason) << c.name;
    }
}

// Every cut of a file, and files with bytes changed: open may refuse them;
// what it accepts decodes inside its buffers (failing only where a change
// made a second frame header), and what it decodes without a warning of
// damage, exactly as the plain decoder decodes it.
TEST(JpegPictures, DamagedFilesDecodeSafely) {
    for (const char* name :
         {"odd420", "restart-across-rows", "grey-odd", "progressive-odd", "progressive-restart", "each-component-restart"}) {
        const Bytes file = readFile(PICTURES + "/" + name + ".jpg");
        ASSERT_FALSE(file.empty()) << name;
        for (size_t cut = 0; cut < file.size(); cut += 7) {
            const Bytes part(file.begin(), file.begin() + long(cut));
            const Decoded decoded = decode(part);
            EXPECT_EQ(decoded.failure, "") << name << " cut at " << cut;
            if (decoded.result == 0 && decoded.literal && decoded.warning.empty())
                expectSameAsLiteral(part, decoded, std::string(name) + " cut at " + std::to_string(cut));
        }
        std::mt19937 random(3);
        for (int trial = 0; trial < 300; trial++) {
            Bytes changed = file;
            for (int k = 0; k < 1 + trial % 4; k++) changed[random() % changed.size()] = uint8_t(random());
            const Decoded decoded = decode(changed, 4000000);
            if (decoded.failure != SECOND_FRAME) {
                EXPECT_EQ(decoded.failure, "") << name << " trial " << trial;
            }
            if (decoded.result == 0 && decoded.literal && decoded.warning.empty() && !decoded.rgb.empty())
                expectSameAsLiteral(changed, decoded, std::string(name) + " trial " + std::to_string(trial));
        }
    }
}

// Every SIMD level decodes every test picture to the plain path's pixels,
// byte for byte.
TEST(JpegPictures, EveryLevelGivesThePlainPathsPixels) {
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PICTURES)) {
        if (entry.path().extension() != ".jpg") continue;
        const Bytes file = readFile(entry.path().string());
        Decoded plain;
        for (SimdLevel level : SimdLevelsHere()) {
            const ScopedSimdLevel at(jpeg_use_simd, jpeg_simd_level(), level);
            Decoded decoded = decode(file, 16000000);
            if (level == SimdLevel::None) {
                plain = std::move(decoded);
                continue;
            }
            EXPECT_EQ(decoded.result, plain.result) << entry.path() << " at " << simd_level_name(level);
            EXPECT_TRUE(decoded.rgb == plain.rgb) << entry.path() << ": pixels differ at " << simd_level_name(level);
        }
        compared += plain.result == 0 && !plain.rgb.empty();
    }
    EXPECT_GE(compared, 20) << "too few test pictures in " << PICTURES;
}

TEST(JpegdecTool, WritesThePictureAndRefusesOthers) {
    const std::string tool = std::string(VORN_TOOL_DIR) + "/jpegdec";
    TemporaryFolder folder("jpegdec-test");
    const std::string out = folder.string() + "/out.ppm";
    // It writes band by band what decode writes at once.
    for (const char* name : {"odd420", "progressive-odd", "restart-across-rows"}) {
        ASSERT_EQ(RunProgram(tool, {PICTURES + "/" + name + ".jpg", out}).exitCode, 0) << name;
        const Picture written = readNetpbm(out);
        const Decoded decoded = decode(readFile(PICTURES + "/" + name + ".jpg"));
        EXPECT_EQ(written.width, decoded.width) << name;
        EXPECT_EQ(written.height, decoded.height) << name;
        EXPECT_TRUE(written.rgb == decoded.rgb) << name;
    }

    const CommandResult refusal = RunCommand("'" + tool + "' '" + PICTURES + "/arithmetic.jpg' '" + out + "' 2>&1");
    EXPECT_NE(refusal.exitCode, 0);
    EXPECT_EQ(refusal.output, "jpegdec: " + PICTURES + "/arithmetic.jpg: arithmetic coding is not supported\n");
    EXPECT_NE(RunCommand("'" + tool + "' '" + PICTURES + "/missing.jpg' '" + out + "' 2>/dev/null").exitCode, 0);
    EXPECT_EQ(RunProgram(tool, {"--bench", PICTURES + "/s420.jpg"}).exitCode, 0);

    // A damaged file is written as far as it decodes, with a warning and
    // exit code 2.
    const Bytes whole = readFile(PICTURES + "/odd420.jpg");
    const std::string cutPath = folder.string() + "/cut.jpg";
    std::ofstream(cutPath, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), long(whole.size() / 2));
    const CommandResult cut = RunCommand("'" + tool + "' '" + cutPath + "' '" + out + "' 2>&1");
    EXPECT_EQ(cut.exitCode, 2);
    EXPECT_EQ(cut.output, "jpegdec: " + cutPath + ": warning: premature end of data\n");
    EXPECT_TRUE(readNetpbm(out).rgb == decode(Bytes(whole.begin(), whole.begin() + long(whole.size() / 2))).rgb);
}

// Files of a few MiB, at and past the size from which the input is read
// into large pages, are read whole: comment segments after the start of
// image make each size, and the pixels stay those of the picture without
// them.
TEST(JpegdecTool, ReadsLargeFilesWhole) {
    const std::string tool = std::string(VORN_TOOL_DIR) + "/jpegdec";
    TemporaryFolder folder("jpegdec-large");
    const Bytes picture = readFile(PICTURES + "/progressive-odd.jpg");
    const Decoded expected = decode(picture);
    ASSERT_EQ(expected.result, 0);
    const size_t MIB = size_t(1) << 20;
    for (const size_t total : {2 * MIB - 1, 2 * MIB, 2 * MIB + 1, 5 * MIB + 12345}) {
        Bytes padded(picture.begin(), picture.begin() + 2);
        size_t left = total - picture.size();
        while (left > 0) {
            // A segment takes 4 ... 65537 bytes; never leave fewer than 4.
            size_t segment = std::min<size_t>(left, 65537);
            if (left - segment > 0 && left - segment < 4) segment -= 4;
            const size_t length = segment - 2;
            padded.insert(padded.end(), {0xFF, 0xFE, uint8_t(length >> 8), uint8_t(length)});
            padded.insert(padded.end(), segment - 4, uint8_t('x'));
            left -= segment;
        }
        padded.insert(padded.end(), picture.begin() + 2, picture.end());
        ASSERT_EQ(padded.size(), total);
        const std::string in = folder.string() + "/padded.jpg", out = folder.string() + "/out.ppm";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(padded.data()), long(padded.size()));
        ASSERT_EQ(RunProgram(tool, {in, out}).exitCode, 0) << total;
        EXPECT_TRUE(readNetpbm(out).rgb == expected.rgb) << total;
    }
}

// VORN_SIMD forces each level the processor runs, all writing the plain
// path's pixels; a value that names no level is refused before any work.
TEST(JpegdecTool, VornSimdChoosesTheLevelAndRefusesAnUnknownOne) {
    const std::string tool = std::string(VORN_TOOL_DIR) + "/jpegdec";
    const std::string picture = PICTURES + "/progressive-odd.jpg";
    TemporaryFolder folder("jpegdec-test");
    const std::string out = folder.string() + "/out.ppm";
    Bytes plain;
    for (SimdLevel level : SimdLevelsHere()) {
        const std::string setting = std::string("VORN_SIMD=") + simd_level_name(level);
        ChildProgram bench(tool, {"--bench", picture}, {setting});
        const std::string said = bench.readAll(60);
        ASSERT_EQ(bench.waitForExit(60), 0) << setting;
        EXPECT_NE(said.find(std::string(", ") + simd_level_name(level) + ")"), std::string::npos) << said;
        ChildProgram decode(tool, {picture, out}, {setting});
        ASSERT_EQ(decode.waitForExit(60), 0) << setting;
        if (level == SimdLevel::None) plain = readFile(out);
        EXPECT_TRUE(readFile(out) == plain) << setting;
    }
    for (const char* wrong : {"VORN_SIMD=fast", "VORN_SIMD=AVX2", "VORN_SIMD=sse"}) {
        std::remove(out.c_str());
        ChildProgram refused(tool, {picture, out}, {wrong});
        EXPECT_EQ(refused.waitForExit(60), 2) << wrong;
        EXPECT_FALSE(std::filesystem::exists(out)) << wrong;
    }
}

}  // namespace
