// jpegdec IN.jpg OUT.ppm: decodes a JPEG file with the slide show's
// decoder and writes it as binary PPM.
// jpegdec --bench IN.jpg: decodes without writing and prints the speed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/mman.h>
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

bool writePpm(const char* path, const uint8_t* pixels, int width, int height) {
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    const size_t count = size_t(width) * size_t(height) * 3;
    const bool written = std::fwrite(pixels, 1, count, out) == count;
    return std::fclose(out) == 0 && written;
}

// The picture's memory, in huge pages where the host offers them: a large
// picture would otherwise spend a good part of its decoding time in page
// faults.
class PixelBuffer {
public:
    // (A picture without pixels still gets a mapping of its own.)
    explicit PixelBuffer(size_t size) : length(size == 0 ? 1 : size) {
        void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) return;
        madvise(mapping, length, MADV_HUGEPAGE);
        bytes = static_cast<uint8_t*>(mapping);
    }
    ~PixelBuffer() {
        if (bytes != nullptr) munmap(bytes, length);
    }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    uint8_t* get() const { return bytes; }

private:
    size_t length;
    uint8_t* bytes = nullptr;
};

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
    PixelBuffer pixels(size_t(width) * size_t(height) * 3);
    if (pixels.get() == nullptr) {
        std::fprintf(stderr, "jpegdec: no memory for a %dx%d picture\n", width, height);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    decoder->decode(pixels.get());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (decoder->failure()[0] != '\0') {
        std::fprintf(stderr, "jpegdec: %s: %s\n", inPath, decoder->failure());
        return 1;
    }

    if (bench) {
        const double megapixels = double(width) * height / 1e6;
        std::printf("%dx%d: %.1f megapixels per second (%.2f ms)\n", width, height,
                    megapixels / took.count(), took.count() * 1e3);
        return 0;
    }
    if (!writePpm(argv[2], pixels.get(), width, height)) {
        std::fprintf(stderr, "jpegdec: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
