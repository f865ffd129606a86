// jpegdec IN.jpg OUT.ppm: decodes a JPEG file with the slide show's
// decoder and writes it as binary PPM. A damaged file is decoded as far as
// it can be and written, with a warning and exit code 2.
// jpegdec --bench IN.jpg: decodes without writing and prints the speed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "InputBytes.h"
#include "JpegDecoder.h"
#include "OutputFile.h"
#include "ProgressLine.h"
#include "ToolOptions.h"

namespace {

// Where the decoded rows go: the PPM file, or nowhere when only the speed
// is measured.
struct RowOutput {
    FILE* file;
    // Three bytes per pixel with no padding: a width of 640 gives 1920.
    size_t rowBytes;
    bool failed;
    int error;  // errno of the failed write
    int32_t height;
    int32_t rowsDone;
    ToolOptions::ProgressLine* progress;
};

// Callback for decode_bands. Rows are counted before the early return, so progress also moves in a
// bench run. It returns nothing, so after a failed write it drops the later bands and leaves the
// error for main to report.
void takeRows(void* context, const uint8_t* pixels, int32_t, int32_t count) {
    RowOutput* out = static_cast<RowOutput*>(context);
    out->rowsDone += count;
    out->progress->update([out] {
        return std::to_string(out->rowsDone) + " of " + std::to_string(out->height) + " rows";
    });
    if (out->file == nullptr || out->failed) return;
    const size_t bytes = out->rowBytes * size_t(count);
    out->failed = std::fwrite(pixels, 1, bytes, out->file) != bytes;
    // Saved at once, because later library calls may change errno before main prints it.
    if (out->failed) out->error = errno;
}

const char USAGE[] =
    "usage: jpegdec IN.jpg OUT.ppm   decode to a binary PPM file\n"
    "       jpegdec --bench IN.jpg   decode only and print megapixels per second\n"
    "IN or OUT - is standard input or output. OUT is written beside itself and replaces\n"
    "the old file only when the whole picture is decoded; it may not be IN.\n"
    "VORN_SIMD=avx2|sse2|none forces a lower level of vector instructions than the processor's\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ToolOptions::CommandLine line;
    const int ended = ToolOptions::start(argc, argv, "jpegdec", USAGE, {"--bench"}, &line);
    if (ended != ToolOptions::GO_ON) return ended;
    const bool bench = line.has("--bench");
    // A bench run takes only the input; otherwise both IN and OUT must be given.
    if (line.operands.size() != (bench ? 1u : 2u)) return usage();
    if (const std::string problem = simd_environment_problem(); !problem.empty()) {
        std::fprintf(stderr, "jpegdec: %s\n", problem.c_str());
        return 2;
    }
    const std::string& inPath = line.operands[0];

    InputBytes bytes;
    if (HostIo::Result<> read = bytes.Read(inPath); !read) {
        std::fprintf(stderr, "jpegdec: cannot read %s: %s\n", inPath.c_str(), read.Failure().Reason().c_str());
        return 1;
    }
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->reset();
    if (decoder->open(bytes.Data(), bytes.Size()) != 0) {
        std::fprintf(stderr, "jpegdec: %s: %s\n", inPath.c_str(), decoder->failure());
        return 1;
    }
    int32_t width = 0, height = 0;
    decoder->getSize(&width, &height);

    ToolOptions::ProgressLine progress("jpegdec");
    RowOutput out{nullptr, size_t(width) * 3, false, 0, height, 0, &progress};
    HostIo::OutputFile output;
    if (!bench) {
        // Opened only after the decoder has accepted the input, so an input refused there never
        // reaches the output.
        if (HostIo::Result<> opened = output.Open(line.operands[1], inPath); !opened) {
            std::fprintf(stderr, "jpegdec: %s\n", opened.Failure().Message().c_str());
            return 1;
        }
        out.file = output.Stream();
        // The pixels must follow this header's last newline directly; 255 is the largest sample
        // value, which makes each sample one byte.
        std::fprintf(out.file, "P6\n%d %d\n255\n", width, height);
    }
    // The rows of one band at a time, as djpeg writes them.
    std::vector<uint8_t> band(out.rowBytes * size_t(std::max(decoder->band_height(), 1)));
    // The clock covers decoding and the callback, not reading the input or opening the decoder.
    // Without --bench it includes the writes too.
    const auto start = std::chrono::steady_clock::now();
    // A picture without rows or columns skips decoding, so no callback runs.
    if (width > 0 && height > 0) decoder->decode_bands(band.data(), takeRows, &out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    progress.clear();
    // Decoder failures and write errors both return before Commit, so an incomplete picture is
    // never committed.
    if (decoder->failure()[0] != '\0') {
        std::fprintf(stderr, "jpegdec: %s: %s\n", inPath.c_str(), decoder->failure());
        return 1;
    }
    if (out.failed) {
        std::fprintf(stderr, "jpegdec: cannot write %s: %s\n", line.operands[1].c_str(), std::strerror(out.error));
        return 1;
    }
    if (out.file != nullptr) {
        if (HostIo::Result<> committed = output.Commit(); !committed) {
            std::fprintf(stderr, "jpegdec: %s\n", committed.Failure().Message().c_str());
            return 1;
        }
    }
    // Checked after Commit, so a damaged picture is still written although the exit code is 2. In
    // a bench run, a warning ends the tool before the speed is printed.
    if (decoder->warning()[0] != '\0') {
        std::fprintf(stderr, "jpegdec: %s: warning: %s\n", inPath.c_str(), decoder->warning());
        return 2;
    }
    if (bench) {
        // Converting width first makes the product a double, so large pictures cannot overflow
        // int32_t. For example, 4000x3000 is 12 megapixels; decoded in 0.05 s, that prints 240.0
        // megapixels per second and 50.00 ms.
        const double megapixels = double(width) * height / 1e6;
        std::printf("%dx%d: %.1f megapixels per second (%.2f ms, %s)\n", width, height, megapixels / took.count(),
                    took.count() * 1e3, simd_level_name(jpeg_simd_level()));
    }
    return 0;
}
