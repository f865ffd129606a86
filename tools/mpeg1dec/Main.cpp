// mpeg1dec: decodes an MPEG-1 video file to raw planar 4:2:0 frames, to
// YUV4MPEG2, or only for speed, through the same callbacks as the player.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Mpeg.h"
#include "MpegSyntax.h"
#include "OutputFile.h"
#include "ProgressLine.h"
#include "SimdLevel.h"
#include "ToolOptions.h"

namespace {

enum class Mode { Raw, Y4m, Bench };

// The input's and the output's stdio buffers.
const size_t STREAM_BUFFER = size_t{256} << 10;

struct Output {
    Mode mode = Mode::Raw;
    FILE* out = nullptr;
    FILE* input = nullptr;
    // What find_frame_rate read before the decoder asked for anything.
    std::vector<uint8_t> head;
    size_t head_given = 0;
    int read_error = 0;  // errno of a failed read
    uint32_t pictures = 0;
    bool header_written = false;
    int y4m_width = 0;
    int y4m_height = 0;
    uint32_t rate_frames = 25;
    uint32_t rate_ms = 1000;
    int write_error = 0;  // errno of a failed write
    uint64_t bytes_read = 0;
    uint64_t input_size = 0;  // 0: not known (a pipe)
    ToolOptions::ProgressLine* progress = nullptr;
};

void show_progress(Output* o) {
    o->progress->update([o] {
        std::string text = std::to_string(o->pictures) + " pictures, " + std::to_string(o->bytes_read >> 20) + " MiB";
        if (o->input_size > 0) text += " (" + std::to_string(o->bytes_read * 100 / o->input_size) + "%)";
        return text;
    });
}

// The decoder pulls the file block by block: memory stays the same for any length.
int read_input(void* user, uint8_t* dst, uint32_t len) {
    auto* o = static_cast<Output*>(user);
    size_t n = std::min(static_cast<size_t>(len), o->head.size() - o->head_given);
    if (n > 0) std::memcpy(dst, o->head.data() + o->head_given, n);  // an empty head has no data()
    o->head_given += n;
    if (n < len) {
        size_t got = std::fread(dst + n, 1, len - n, o->input);
        if (got < len - n && std::ferror(o->input)) o->read_error = errno;
        n += got;
    }
    o->bytes_read += n;
    return static_cast<int>(n);
}

bool write_plane(FILE* out, const uint8_t* plane, int stride, int width, int height) {
    // Rows that follow each other without padding go out in one write.
    if (stride == width) {
        const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
        return std::fwrite(plane, 1, size, out) == size;
    }
    for (int row = 0; row < height; ++row)
        if (std::fwrite(plane + static_cast<size_t>(row) * stride, 1, static_cast<size_t>(width), out) !=
            static_cast<size_t>(width))
            return false;
    return true;
}

int write_frame(void* user, const MpegFrame* frame) {
    auto* o = static_cast<Output*>(user);
    o->pictures += 1;
    show_progress(o);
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
        o->write_error = errno;
        return -1;
    }
    return 0;
}

// The frame rate of the first sequence header in the input's first MiB, for
// the YUV4MPEG2 header. What it reads is kept for the decoder, so that the
// input is read once (it may be a pipe).
void find_frame_rate(Output* o) {
    const size_t SCANNED = 1 << 20;
    // The last eight bytes seen: a start code and the four bytes after it.
    uint64_t window = ~0ull;
    int c;
    while (o->head.size() < SCANNED && (c = std::fgetc(o->input)) != EOF) {
        o->head.push_back(static_cast<uint8_t>(c));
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
    if (std::ferror(o->input)) o->read_error = errno;
}

const char USAGE[] =
    "usage: mpeg1dec IN.mpg OUT.yuv     raw planar 4:2:0 frames in presentation order\n"
    "       mpeg1dec --y4m IN.mpg OUT.y4m\n"
    "       mpeg1dec --bench IN.mpg      decode only, print pictures per second\n"
    "IN or OUT - is standard input or output. OUT is written beside itself and replaces\n"
    "the old file only when the whole run succeeds; it may not be IN.\n"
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
    HostIo::Result<FILE*> input = HostIo::OpenInput(paths[0]);
    if (!input) {
        std::fprintf(stderr, "mpeg1dec: %s\n", input.Failure().Message().c_str());
        return 1;
    }
    o.input = input.Value();
    // The decoder asks for small blocks: the stream reads the file in
    // large ones, so a long file costs few reads.
    // Static: a stream left open on an early return is closed after main.
    static char input_buffer[STREAM_BUFFER];
    std::setvbuf(o.input, input_buffer, _IOFBF, sizeof input_buffer);
    struct stat input_info;
    if (fstat(fileno(o.input), &input_info) == 0 && S_ISREG(input_info.st_mode))
        o.input_size = static_cast<uint64_t>(input_info.st_size);
    ToolOptions::ProgressLine progress("mpeg1dec");
    o.progress = &progress;
    HostIo::OutputFile output;
    if (o.mode != Mode::Bench) {
        if (HostIo::Result<> opened = output.Open(paths[1], paths[0]); !opened) {
            std::fprintf(stderr, "mpeg1dec: %s\n", opened.Failure().Message().c_str());
            return 1;
        }
        o.out = output.Stream();
        static char output_buffer[STREAM_BUFFER];
        std::setvbuf(o.out, output_buffer, _IOFBF, sizeof output_buffer);
    }
    if (o.mode == Mode::Y4m) find_frame_rate(&o);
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
    progress.clear();
    if (o.input != stdin) std::fclose(o.input);
    if (o.read_error != 0) {
        std::fprintf(stderr, "mpeg1dec: cannot read %s: %s\n", paths[0], std::strerror(o.read_error));
        return 1;
    }
    if (o.write_error != 0) {
        std::fprintf(stderr, "mpeg1dec: cannot write %s: %s\n", paths[1], std::strerror(o.write_error));
        return 1;
    }
    switch (rc) {
        case MPEG_END_OF_STREAM:
            break;
        case MPEG_NOT_MPEG:
            std::fprintf(stderr, "mpeg1dec: %s is not an MPEG-1 video stream (no start code in its first 2048 bytes)\n",
                         paths[0]);
            return 1;
        case MPEG_NOT_MPEG1:
            std::fprintf(stderr, "mpeg1dec: %s: MPEG-2 video is not supported\n", paths[0]);
            return 1;
        case MPEG_BAD_SIZE:
            std::fprintf(stderr, "mpeg1dec: %s: a sequence header gives the picture a width or height of 0\n",
                         paths[0]);
            return 1;
        case MPEG_NO_MEMORY:
            std::fprintf(stderr, "mpeg1dec: out of memory for the pictures of %s\n", paths[0]);
            return 1;
        default:
            if (rc < 0) return 1;
    }
    if (o.out != nullptr) {
        if (HostIo::Result<> committed = output.Commit(); !committed) {
            std::fprintf(stderr, "mpeg1dec: %s\n", committed.Failure().Message().c_str());
            return 1;
        }
    }
    if (o.mode == Mode::Bench)
        std::printf("%u pictures in %.3f s: %.1f pictures per second (%s)\n", o.pictures, seconds,
                    seconds > 0 ? o.pictures / seconds : 0.0, simd_level_name(mpeg_simd_level()));
    return 0;
}
