// jpegdec IN.jpg OUT.ppm: decodes a JPEG file with the slide show's
// decoder and writes it as binary PPM.
// jpegdec --bench IN.jpg: decodes without writing and prints the speed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "JpegDecoder.h"

namespace {

bool readFile(const char* path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff length = in.tellg();
    if (length < 0) return false;
    bytes->resize(static_cast<size_t>(length));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes->data()), length));
}

// Where the decoded rows go: the PPM file, or nowhere when only the speed
// is measured.
struct RowOutput {
    FILE* file;
    size_t rowBytes;
    bool failed;
};

void takeRows(void* context, const uint8_t* pixels, int32_t, int32_t count) {
    RowOutput* out = static_cast<RowOutput*>(context);
    if (out->file == nullptr || out->failed) return;
    const size_t bytes = out->rowBytes * size_t(count);
    out->failed = std::fwrite(pixels, 1, bytes, out->file) != bytes;
}

int usage() {
    std::fprintf(stderr,
                 "usage: jpegdec IN.jpg OUT.ppm   decode to a binary PPM file\n"
                 "       jpegdec --bench IN.jpg   decode only and print megapixels per second\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const bool bench = std::strcmp(argv[1], "--bench") == 0;
    const char* inPath = bench ? argv[2] : argv[1];

    std::vector<uint8_t> bytes;
    if (!readFile(inPath, &bytes) || bytes.size() > UINT32_MAX) {
        std::fprintf(stderr, "jpegdec: cannot read %s\n", inPath);
        return 1;
    }
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->reset();
    if (decoder->open(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) {
        std::fprintf(stderr, "jpegdec: %s: %s\n", inPath, decoder->failure());
        return 1;
    }
    int32_t width = 0, height = 0;
    decoder->getSize(&width, &height);

    RowOutput out{nullptr, size_t(width) * 3, false};
    if (!bench) {
        out.file = std::fopen(argv[2], "wb");
        if (out.file == nullptr) {
            std::fprintf(stderr, "jpegdec: cannot write %s\n", argv[2]);
            return 1;
        }
        std::fprintf(out.file, "P6\n%d %d\n255\n", width, height);
    }
    // The rows of one band at a time, as djpeg writes them.
    std::vector<uint8_t> band(out.rowBytes * size_t(std::max(decoder->band_height(), 1)));
    const auto start = std::chrono::steady_clock::now();
    if (width > 0 && height > 0) decoder->decode_bands(band.data(), takeRows, &out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const bool closed = out.file == nullptr || std::fclose(out.file) == 0;
    if (decoder->failure()[0] != '\0') {
        std::fprintf(stderr, "jpegdec: %s: %s\n", inPath, decoder->failure());
        return 1;
    }
    if (out.failed || !closed) {
        std::fprintf(stderr, "jpegdec: cannot write %s\n", argv[2]);
        return 1;
    }
    if (bench) {
        const double megapixels = double(width) * height / 1e6;
        std::printf("%dx%d: %.1f megapixels per second (%.2f ms)\n", width, height, megapixels / took.count(),
                    took.count() * 1e3);
    }
    return 0;
}
