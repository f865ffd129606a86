// mpeg1dec: decodes an MPEG-1 video file to raw planar 4:2:0 frames, to
// YUV4MPEG2, or only for speed, through the same callbacks as the player.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Mpeg.h"
#include "MpegSyntax.h"
#include "OutputFile.h"
#include "SimdLevel.h"
#include "ToolOptions.h"

namespace {

enum class Mode { Raw, Y4m, Bench };

struct Output {
    Mode mode = Mode::Raw;
    FILE* out = nullptr;
    FILE* input = nullptr;
    bool read_failed = false;
    uint32_t pictures = 0;
    bool header_written = false;
    int y4m_width = 0;
    int y4m_height = 0;
    uint32_t rate_frames = 25;
    uint32_t rate_ms = 1000;
    bool write_failed = false;
};

// The decoder pulls the file block by block: memory stays the same for any length.
int read_input(void* user, uint8_t* dst, uint32_t len) {
    auto* o = static_cast<Output*>(user);
    size_t n = std::fread(dst, 1, len, o->input);
    if (n < len && std::ferror(o->input)) o->read_failed = true;
    return static_cast<int>(n);
}

bool write_plane(FILE* out, const uint8_t* plane, int stride, int width, int height) {
    for (int row = 0; row < height; ++row)
        if (std::fwrite(plane + static_cast<size_t>(row) * stride, 1, static_cast<size_t>(width), out) !=
            static_cast<size_t>(width))
            return false;
    return true;
}

int write_frame(void* user, const MpegFrame* frame) {
    auto* o = static_cast<Output*>(user);
    o->pictures += 1;
    if (o->mode == Mode::Bench) return 0;
    if (o->mode == Mode::Y4m) {
        if (!o->header_written) {
            o->y4m_width = frame->width;
            o->y4m_height = frame->height;
            std::fprintf(o->out, "YUV4MPEG2 W%d H%d F%u:%u Ip A1:1 C420jpeg\n", frame->width, frame->height,
                         o->rate_frames * 1000, o->rate_ms);
            o->header_written = true;
        } else if (frame->width != o->y4m_width || frame->height != o->y4m_height) {
            std::fprintf(stderr,
                         "mpeg1dec: the picture size changes from %dx%d to %dx%d; YUV4MPEG2 holds one size, "
                         "write raw frames instead\n",
                         o->y4m_width, o->y4m_height, frame->width, frame->height);
            return -1;
        }
        std::fputs("FRAME\n", o->out);
    }
    int cw = (frame->width + 1) / 2;
    int ch = (frame->height + 1) / 2;
    if (!write_plane(o->out, frame->y, frame->y_stride, frame->width, frame->height) ||
        !write_plane(o->out, frame->cb, frame->c_stride, cw, ch) ||
        !write_plane(o->out, frame->cr, frame->c_stride, cw, ch)) {
        o->write_failed = true;
        return -1;
    }
    return 0;
}

// The frame rate of the first sequence header, for the YUV4MPEG2 header.
void find_frame_rate(FILE* f, Output* o) {
    // The last eight bytes seen: a start code and the four bytes after it.
    uint64_t window = ~0ull;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        window = (window << 8) | static_cast<uint64_t>(c);
        if ((window >> 32) == START_SEQUENCE) {
            const FrameRate& rate = FRAME_RATES[window & 0xF];
            if (rate.frames != 0) {
                o->rate_frames = rate.frames;
                o->rate_ms = rate.ms;
            }
            return;
        }
    }
}

const char USAGE[] =
    "usage: mpeg1dec IN.mpg OUT.yuv     raw planar 4:2:0 frames in presentation order\n"
    "       mpeg1dec --y4m IN.mpg OUT.y4m\n"
    "       mpeg1dec --bench IN.mpg      decode only, print pictures per second\n"
    "VORN_SIMD=avx2|sse2|none forces a lower level of vector instructions than the processor's\n";

}  // namespace

int main(int argc, char** argv) {
    ToolOptions::CommandLine line;
    const int ended = ToolOptions::start(argc, argv, "mpeg1dec", USAGE, {"--y4m", "--bench"}, &line);
    if (ended != ToolOptions::GO_ON) return ended;
    const std::string simd_problem = simd_environment_problem();
    if (!simd_problem.empty()) {
        std::fprintf(stderr, "mpeg1dec: %s\n", simd_problem.c_str());
        return 2;
    }
    Output o;
    for (const std::string& option : line.options) o.mode = option == "--y4m" ? Mode::Y4m : Mode::Bench;
    std::vector<const char*> paths;
    for (const std::string& operand : line.operands) paths.push_back(operand.c_str());
    size_t wanted = o.mode == Mode::Bench ? 1 : 2;
    if (paths.size() != wanted) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    o.input = std::fopen(paths[0], "rb");
    if (!o.input) {
        std::fprintf(stderr, "mpeg1dec: cannot read %s\n", paths[0]);
        return 1;
    }
    if (o.mode == Mode::Y4m) {
        FILE* head = std::fopen(paths[0], "rb");
        if (head) {
            find_frame_rate(head, &o);
            std::fclose(head);
        }
    }
    OutputFile output;
    if (o.mode != Mode::Bench) {
        std::string reason;
        if (!output.Open(paths[1], &reason)) {
            std::fprintf(stderr, "mpeg1dec: cannot write %s: %s\n", paths[1], reason.c_str());
            return 1;
        }
        o.out = output.Stream();
    }
    if (mpeg_init_tables() != 0) {
        std::fprintf(stderr, "mpeg1dec: out of memory for the decoder tables\n");
        return 1;
    }
    MpegCallbacks callbacks{};
    callbacks.size = 20;
    callbacks.on_frame = write_frame;
    callbacks.read = read_input;
    auto start = std::chrono::steady_clock::now();
    int rc = mpeg_decode(&o, &callbacks);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mpeg_free_tables();
    std::fclose(o.input);
    if (o.read_failed) {
        std::fprintf(stderr, "mpeg1dec: reading %s failed\n", paths[0]);
        return 1;
    }
    if (o.write_failed) {
        std::fprintf(stderr, "mpeg1dec: writing %s failed (disk full?)\n", paths[1]);
        return 1;
    }
    switch (rc) {
        case MPEG_END_OF_STREAM:
            break;
        case MPEG_NOT_MPEG:
            std::fprintf(stderr, "mpeg1dec: %s is not an MPEG-1 video stream (no start code in its first 2048 bytes)\n",
                         paths[0]);
            return 1;
        case MPEG_NO_MEMORY:
            std::fprintf(stderr, "mpeg1dec: out of memory for the pictures of %s\n", paths[0]);
            return 1;
        default:
            if (rc < 0) return 1;
    }
    if (o.out != nullptr && !output.Commit()) {
        std::fprintf(stderr, "mpeg1dec: writing %s failed (disk full?)\n", paths[1]);
        return 1;
    }
    if (o.mode == Mode::Bench)
        std::printf("%u pictures in %.3f s: %.1f pictures per second (%s)\n", o.pictures, seconds,
                    seconds > 0 ? o.pictures / seconds : 0.0, simd_level_name(mpeg_simd_level()));
    return 0;
}
