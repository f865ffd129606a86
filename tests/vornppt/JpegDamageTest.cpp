// Damaged and unusual files: what survives a cut, a lost or repeated
// restart marker, stray bytes, and what is refused with its reason.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "JpegDecoder.h"
#include "JpegStreams.h"

namespace {

const std::string PICTURES = VORNPPT_PICTURES;

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Decoded {
    int result = -1;
    int32_t width = 0, height = 0;
    Bytes rgb;
    std::string failure, warning;
};

// With cropWidth > 0, only the top left cropWidth x cropHeight.
Decoded decode(const Bytes& file, int32_t cropWidth = 0, int32_t cropHeight = 0) {
    Decoded out;
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->reset();
    out.result = decoder->open(file.data(), uint32_t(file.size()));
    out.failure = decoder->failure();
    if (out.result != 0) return out;
    if (cropWidth > 0) decoder->crop(cropWidth, cropHeight);
    decoder->getSize(&out.width, &out.height);
    out.rgb.assign(size_t(out.width) * size_t(out.height) * 3, 0);
    decoder->decode(out.rgb.data());
    out.failure = decoder->failure();
    out.warning = decoder->warning();
    return out;
}

// Where each marker with this code starts.
std::vector<size_t> markersOf(const Bytes& file, uint8_t code) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < file.size(); i++)
        if (file[i] == 0xFF && file[i + 1] == code) at.push_back(i);
    return at;
}

// Where the entropy-coded data of the scan whose header is at `sos` ends:
// at the first marker after it that is no restart marker.
size_t scanDataEnd(const Bytes& file, size_t sos) {
    size_t at = sos + 2 + (size_t(file[sos + 2]) << 8 | file[sos + 3]);
    for (; at + 1 < file.size(); at++)
        if (file[at] == 0xFF && file[at + 1] != 0x00 && (file[at + 1] < 0xD0 || file[at + 1] > 0xD7)) return at;
    return file.size();
}

Bytes part(const Bytes& file, size_t from, size_t to) { return Bytes(file.begin() + long(from), file.begin() + long(to)); }

// A grey strip of eight 8 x 8 MCUs with a restart marker after each; MCU
// i has the DC difference VALUES[i] (quantised by 100), so each shows a
// flat grey of its own.
const int VALUES[8] = {3, 2, -2, -3, 3, -2, 2, -3};
// The grey of a block whose only coefficient is dc * 100: the transform's
// row and column passes of it, plus 128 (DC 3 gives 165, -3 gives 90).
int shadeOf(int dc) { return 128 + ((2896 * ((2896 * dc * 100) >> 11)) >> 15); }
const int LOST = 128;  // an MCU of zero coefficients

// The entropy bytes of MCU i: DC code 0 (size 2), the two bits of the
// value (11 = 3, 10 = 2, 01 = -2, 00 = -3), in a sequential scan the end
// of block 0, then 1s.
uint8_t mcuByte(int value, bool progressive) {
    const int bits = value == 3 ? 3 : value == 2 ? 2 : value == -2 ? 1 : 0;
    return progressive ? uint8_t(0x1F | bits << 5) : uint8_t(0x0F | bits << 5);
}

struct Strip {
    Bytes headers;
    std::vector<Bytes> intervals;  // each MCU's byte, then its restart marker
};

Strip restartStrip(bool progressive) {
    Strip strip;
    const Bytes scanHeader = progressive ? segment(0xDA, {1, 1, 0x00, 0, 0, 0}) : scan({{1, 0x00}});
    strip.headers = marker(0xD8) + flatQuant(0, 100) + segment(0xDD, {0, 1}) +
                    frame(progressive ? 0xC2 : 0xC0, 64, 8, {{1, 0x11, 0}}) + oneCodeTables(2) + scanHeader;
    for (int i = 0; i < 8; i++) {
        Bytes interval = {mcuByte(VALUES[i], progressive)};
        if (i < 7) interval = interval + marker(uint8_t(0xD0 + i));
        strip.intervals.push_back(interval);
    }
    return strip;
}

// Both paths resynchronise on restart markers: an MCU whose data is lost
// is flat grey, and every interval after it decodes as in the clean file.
TEST(JpegDamage, RestartMarkersResynchronise) {
    struct Case {
        const char* what;
        void (*damage)(Strip*);
        int lostFrom, lostTo;  // MCUs lost: lostFrom <= i < lostTo
        bool warned;
    };
    const Case cases[] = {
        {"clean", [](Strip*) {}, 0, 0, false},
        // The data of MCUs 2 and 3 run together: 3 is lost, 4 follows RST3.
        {"restart marker 2 lost", [](Strip* s) { s->intervals[2].resize(1); }, 3, 4, true},
        // A marker repeated: the stale one is passed over.
        {"restart marker 1 repeated before marker 2",
         [](Strip* s) { s->intervals[2].insert(s->intervals[2].begin() + 1, {0xFF, 0xD1}); }, 0, 0, true},
        // An invalid code: MCU 2 alone is lost.
        {"MCU 2 damaged", [](Strip* s) { s->intervals[2][0] = 0xC0; }, 2, 3, true},
        // Stray bytes before a marker are skipped.
        {"stray bytes after MCU 4",
         [](Strip* s) { s->intervals[4].insert(s->intervals[4].begin() + 1, {0x12, 0x34}); }, 0, 0, true},
        {"cut after restart marker 4", [](Strip* s) { s->intervals.resize(5); }, 5, 8, true},
    };
    for (bool progressive : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (progressive ? " (progressive)" : " (sequential)");
            Strip strip = restartStrip(progressive);
            c.damage(&strip);
            Bytes file = strip.headers;
            for (const Bytes& interval : strip.intervals) file = file + interval;
            if (strip.intervals.size() == 8) file = file + marker(0xD9);
            const Decoded decoded = decode(file);
            ASSERT_EQ(decoded.result, 0) << what;
            ASSERT_EQ(decoded.failure, "") << what;
            EXPECT_EQ(!decoded.warning.empty(), c.warned) << what << ": " << decoded.warning;
            for (int i = 0; i < 8; i++) {
                const int expected = i >= c.lostFrom && i < c.lostTo ? LOST : shadeOf(VALUES[i]);
                EXPECT_EQ(decoded.rgb[3 * (8 * i + 3)], expected) << what << ", MCU " << i;
            }
        }
    }
}

// A progressive picture cut inside a scan: the blocks the scan never
// reached keep what the earlier scans gave them, exactly as when the file
// ends before that scan.
TEST(JpegDamage, ProgressiveCutKeepsTheEarlierScans) {
    for (const char* name : {"progressive420", "progressive-odd"}) {
        const Bytes file = readFile(PICTURES + "/" + name + ".jpg");
        ASSERT_FALSE(file.empty()) << name;
        const std::vector<size_t> scans = markersOf(file, 0xDA);
        ASSERT_GE(scans.size(), 4u) << name;
        for (size_t k = 1; k < scans.size(); k++) {
            const size_t end = scanDataEnd(file, scans[k]);
            const Decoded before = decode(part(file, 0, scans[k]));
            const Decoded cut = decode(part(file, 0, scans[k] + (end - scans[k]) / 2));
            ASSERT_EQ(cut.failure, "") << name << " scan " << k;
            EXPECT_EQ(cut.warning, "premature end of data") << name << " scan " << k;
            // The last row of MCUs is beyond the half of any scan's data.
            const size_t row = size_t(cut.width) * 3, rows = 16;
            ASSERT_EQ(before.rgb.size(), cut.rgb.size());
            EXPECT_TRUE(std::equal(cut.rgb.end() - long(rows * row), cut.rgb.end(), before.rgb.end() - long(rows * row)))
                << name << " cut in scan " << k << ": blocks the scan never reached changed";
        }
    }
}

// Bits ('0' and '1') to entropy-coded bytes: padded with 1s, 0xFF stuffed.
Bytes entropyBytes(std::string bits) {
    while (bits.size() % 8 != 0) bits += '1';
    Bytes out;
    for (size_t i = 0; i < bits.size(); i += 8) {
        out.push_back(uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2)));
        if (out.back() == 0xFF) out.push_back(0x00);
    }
    return out;
}

// The block a cut runs through keeps what the earlier scans gave it too:
// a strip of eight blocks, DC first, then an AC scan that gives each block
// twenty values, cut inside block 3. Blocks 0 to 2 get their AC values;
// 3 to 7 stay flat at their DC shade.
TEST(JpegDamage, BlockTheCutRunsThroughKeepsTheEarlierScans) {
    std::string dc, ac;
    for (int i = 0; i < 8; i++) {
        const int value = VALUES[i];
        dc += std::string("0") + (value == 3 ? "11" : value == 2 ? "10" : value == -2 ? "01" : "00");
        for (int k = 0; k < 20; k++) ac += "01";  // code 0 (run 0, size 1), then +1
        ac += "10";                               // end of band
    }
    const Bytes acBytes = entropyBytes(ac);
    const Bytes file = marker(0xD8) + flatQuant(0, 100) + frame(0xC2, 64, 8, {{1, 0x11, 0}}) + oneCodeTables(2) +
                       segment(0xDA, {1, 1, 0x00, 0, 0, 0}) + entropyBytes(dc) +
                       segment(0xC4, huffmanTable(0x10, {1, 1}, {0x01, 0x00})) +
                       segment(0xDA, {1, 1, 0x00, 1, 63, 0}) + part(acBytes, 0, 3 * 42 / 8 + 2);
    const Decoded decoded = decode(file);
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.warning, "premature end of data");
    int dcValue = 0;
    for (int i = 0; i < 8; i++) {
        dcValue += VALUES[i];  // no restarts: the differences add up
        const uint8_t topLeft = decoded.rgb[3 * (8 * i)], bottomRight = decoded.rgb[3 * (7 * 64 + 8 * i + 7)];
        if (i < 3) {
            EXPECT_NE(topLeft, bottomRight) << "block " << i << " lost its AC values";
        } else {
            EXPECT_EQ(topLeft, shadeOf(dcValue)) << "block " << i;
            EXPECT_EQ(bottomRight, shadeOf(dcValue)) << "block " << i;
        }
    }
}

// A code whose run passes the end of its band (damaged data) ends the
// block there, and the value bits it names are not taken: they are the
// next block's code. Two blocks of a spectral band 1 ... 5: block 0 has
// the code of run 6 (with 2 or 10 value bits), block 1 the code of a +1
// at position 1 and an end of band. Read as value bits, they would leave
// block 1 flat. The code of run 6 takes each way the tables resolve
// codes: with its bits in the look-up, past it, and longer than it.
TEST(JpegDamage, RunPastTheBandLeavesTheValueBitsToTheNextBlock) {
    struct Case {
        const char* what;
        std::vector<int> counts;
        Bytes values;
        const char* bits;
    };
    const Case cases[] = {
        {"short code, 2 value bits", {1, 2}, {0x62, 0x01, 0x00}, "0" "10" "1" "11"},
        {"short code, 10 value bits", {1, 2}, {0x6A, 0x01, 0x00}, "0" "10" "1" "11"},
        {"11-bit code, 2 value bits", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0x01, 0x00, 0x62}, "11000000000" "0" "1" "10"},
    };
    for (const Case& c : cases) {
        const Bytes file = marker(0xD8) + flatQuant(0, 100) + frame(0xC2, 16, 8, {{1, 0x11, 0}}) + oneCodeTables(0) +
                           segment(0xDA, {1, 1, 0x00, 0, 0, 0}) + entropyBytes("00") +
                           segment(0xC4, huffmanTable(0x10, c.counts, c.values)) +
                           segment(0xDA, {1, 1, 0x00, 1, 5, 0}) + entropyBytes(c.bits) + marker(0xD9);
        const Decoded decoded = decode(file);
        ASSERT_EQ(decoded.result, 0) << c.what;
        EXPECT_EQ(decoded.warning, "") << c.what;
        const auto sample = [&](int x) { return decoded.rgb[3 * size_t(x)]; };
        EXPECT_EQ(sample(0), sample(7)) << c.what << ": block 0 took a value";
        EXPECT_GT(sample(8), sample(15)) << c.what << ": block 1 lost its value";
    }
}

// A sequential picture cut short: the rows above the cut as in the whole
// file, the rows below it grey (zero coefficients), and a warning.
TEST(JpegDamage, SequentialCutIsGreyBelowTheCut) {
    for (const char* name : {"s420", "restart-rows", "grey"}) {
        const Bytes file = readFile(PICTURES + "/" + name + ".jpg");
        const Decoded whole = decode(file);
        const Decoded cut = decode(part(file, 0, file.size() / 2));
        ASSERT_EQ(cut.failure, "") << name;
        EXPECT_EQ(cut.warning, "premature end of data") << name;
        const size_t row = size_t(whole.width) * 3;
        EXPECT_TRUE(std::equal(cut.rgb.begin(), cut.rgb.begin() + long(16 * row), whole.rgb.begin())) << name;
        for (size_t i = cut.rgb.size() - 16 * row; i < cut.rgb.size(); i++)
            ASSERT_EQ(cut.rgb[i], 128) << name << " byte " << i;
    }
}

// Damage between segments: a length that is wrong, bytes that belong to no
// segment. The decoder passes over them to the next marker and decodes the
// picture as it is, with a warning.
TEST(JpegDamage, StrayBytesBetweenSegmentsArePassedOver) {
    const Bytes file = readFile(PICTURES + "/s420.jpg");
    const Decoded clean = decode(file);
    ASSERT_EQ(clean.warning, "");
    const size_t dqt = markersOf(file, 0xDB)[0];
    const Bytes comment = segment(0xFE, {'V', 'o', 'r', 'n', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't'});
    Bytes shortComment = comment;
    shortComment[3] -= 3;  // the length says 3 bytes less than the segment holds
    struct Case {
        const char* what;
        Bytes inserted;
        const char* warning;
    };
    const Case cases[] = {
        {"stray bytes", {0x00, 0x42, 0xFF, 0x00, 0x17}, "corrupt data: 5 bytes skipped"},
        {"comment with a length 3 short", shortComment, "corrupt data: 3 bytes skipped"},
        {"stray restart marker", marker(0xD3), ""},
    };
    for (const Case& c : cases) {
        const Bytes damaged = part(file, 0, dqt) + c.inserted + part(file, dqt, file.size());
        const Decoded decoded = decode(damaged);
        ASSERT_EQ(decoded.result, 0) << c.what << ": " << decoded.failure;
        EXPECT_EQ(decoded.warning, c.warning) << c.what;
        EXPECT_TRUE(decoded.rgb == clean.rgb) << c.what;
    }
}

// Unusual structure: what is refused, with its reason, and what decodes.
TEST(JpegDamage, StructureOfTheFile) {
    const Bytes progressive = readFile(PICTURES + "/progressive420.jpg");
    const Bytes baseline = readFile(PICTURES + "/s420.jpg");
    const size_t progressiveEnd = markersOf(progressive, 0xD9).back();
    const size_t baselineEnd = markersOf(baseline, 0xD9).back();
    const Bytes secondFrame = part(baseline, markersOf(baseline, 0xC0)[0], markersOf(baseline, 0xC4)[0]);
    // 1,001 scans: the first scan's header again and again, each with no data.
    const size_t firstScan = markersOf(progressive, 0xDA)[0];
    const Bytes dcScan = part(progressive, firstScan, firstScan + 2 + progressive[firstScan + 3]);
    Bytes manyScans = part(progressive, 0, firstScan);
    for (int i = 0; i < 1001; i++) manyScans = manyScans + dcScan;
    manyScans = manyScans + marker(0xD9);
    Bytes thousandScans = part(progressive, 0, firstScan);
    for (int i = 0; i < 1000; i++) thousandScans = thousandScans + dcScan;
    thousandScans = thousandScans + marker(0xD9);
    struct Case {
        const char* what;
        Bytes file;
        const char* failure;
    };
    const Case cases[] = {
        {"frame header after the scans", part(progressive, 0, progressiveEnd) + secondFrame + marker(0xD9),
         "two frame headers: a frame header follows a scan"},
        {"frame header after the MCU-by-MCU scan", part(baseline, 0, baselineEnd) + secondFrame + marker(0xD9),
         "two frame headers: a frame header follows a scan"},
        // In a file damaged before it, a frame header is more of the damage:
        // the picture ends there.
        {"frame header after a cut scan",
         part(progressive, 0, (markersOf(progressive, 0xDA)[2] + progressiveEnd) / 2) + secondFrame + marker(0xD9), ""},
        {"1,001 scans", manyScans, "more than 1000 scans"},
        {"1,000 scans", thousandScans, ""},
    };
    for (const Case& c : cases) {
        const Decoded decoded = decode(c.file);
        EXPECT_EQ(decoded.failure, c.failure) << c.what;
    }
}

// Three components with the ids 'R', 'G', 'B' and no Adobe segment are
// R, G and B, as with the segment.
TEST(JpegDamage, ComponentIdsRgbMeanRgb) {
    const Bytes file = readFile(PICTURES + "/rgb.jpg");
    const std::vector<size_t> adobe = markersOf(file, 0xEE);
    ASSERT_EQ(adobe.size(), 1u);
    const size_t length = size_t(file[adobe[0] + 2]) << 8 | file[adobe[0] + 3];
    const Bytes withoutAdobe = part(file, 0, adobe[0]) + part(file, adobe[0] + 2 + length, file.size());
    const Decoded withSegment = decode(file), withIds = decode(withoutAdobe);
    ASSERT_EQ(withIds.result, 0);
    EXPECT_TRUE(withIds.rgb == withSegment.rgb);
}

// A crop decodes exactly the top left of the whole picture, on every path
// (the MCU-by-MCU one, progressive with refinement scans, several
// sequential scans, RGB), whatever its size.
TEST(JpegCrop, TopLeftOfTheWholePicture) {
    struct Crop {
        int32_t width, height;
    };
    const Crop crops[] = {{1, 1}, {37, 21}, {64, 48}, {100, 9}, {5000, 5000}};
    for (const char* name : {"s420", "restart-blocks", "progressive420", "progressive-odd", "y-then-cbcr",
                             "each-component-restart", "rgb-progressive", "grey"}) {
        const Bytes file = readFile(PICTURES + "/" + name + ".jpg");
        const Decoded whole = decode(file);
        ASSERT_EQ(whole.result, 0) << name;
        for (const Crop& crop : crops) {
            const Decoded part = decode(file, crop.width, crop.height);
            const int32_t w = std::min(crop.width, whole.width), h = std::min(crop.height, whole.height);
            ASSERT_EQ(part.width, w) << name;
            ASSERT_EQ(part.height, h) << name;
            EXPECT_EQ(part.failure, "") << name;
            EXPECT_EQ(part.warning, "") << name << " cropped to " << w << " x " << h;
            bool same = true;
            for (int32_t y = 0; y < h && same; y++)
                same = std::equal(part.rgb.begin() + 3 * y * w, part.rgb.begin() + 3 * (y + 1) * w,
                                  whole.rgb.begin() + 3 * y * whole.width);
            EXPECT_TRUE(same) << name << " cropped to " << w << " x " << h;
        }
    }
}

// A file that declares 16384 x 16384 pixels and holds almost nothing: a
// crop keeps what it decodes to the crop (the whole picture's coefficients
// would take 1.5 GB), and decodes it as zero coefficients.
TEST(JpegCrop, HugeDeclaredPictureCostsOnlyTheCrop) {
    const Bytes file = marker(0xD8) + flatQuant(0, 1) + frame(0xC2, 16384, 16384, {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}}) +
                       oneCodeTables(0) + segment(0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0}) + Bytes(64, 0xFF) +
                       segment(0xDA, {1, 1, 0x00, 1, 63, 0x10}) + marker(0xD9);
    const Decoded decoded = decode(file, 640, 480);
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.failure, "");
    EXPECT_EQ(decoded.width, 640);
    EXPECT_EQ(decoded.height, 480);
}

}  // namespace
