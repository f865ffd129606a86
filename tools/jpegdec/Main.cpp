// jpegdec IN.jpg OUT.ppm: decodes a baseline JPEG file with the slide
// show's decoder and writes it as binary PPM.
// jpegdec --bench IN.jpg: decodes without writing and prints the speed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <string>

#include "HostFile.h"
#include "JpegDecoder.h"

namespace {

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
    explicit PixelBuffer(size_t size) : length(size) {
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

    std::string bytes;
    std::string reason;
    if (!HostIo::ReadRegularFile(inPath, &bytes, &reason)) {
        std::fprintf(stderr, "jpegdec: cannot read %s: %s\n", inPath, reason.c_str());
        return 1;
    }
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->reset();
    if (decoder->open(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())) != 0) {
        std::fprintf(stderr, "jpegdec: %s is not a baseline JPEG picture this decoder supports\n", inPath);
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
