// DecodeSjis against glibc's iconv from CP932 to UTF-32 on the same bytes:
// 1 MiB of board-like text in short runs (argument 0), a whole thread file
// (argument 1), and that thread's text between its tags, one call per run,
// as the parser hands it over (argument 2), and 50 MB of a board's dat file
// in one piece (argument 3); the UTF-8 path of dt2 decode on that file
// and on dat lines.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Decode.h"
#include "SampleText.h"
#include "SampleThread.h"

namespace {

const size_t TEXT_SIZE = 1 << 20;

const int THREAD_POSTS = 1000;
const int LARGE_FILE_POSTS = 200000;  // about 50 MB

const std::string& Text(int64_t kind) {
    if (kind == 2) kind = 1;
    static const std::string runs = SampleSjisText(TEXT_SIZE);
    static const std::string thread = SampleThreadText(THREAD_POSTS);
    if (kind == 3) {
        static const std::string large = SampleThreadText(LARGE_FILE_POSTS);
        return large;
    }
    return kind == 0 ? runs : thread;
}

struct Piece {
    int start;
    int length;
};

// The whole text as one piece, or (kind 2) the runs between "<" ... ">".
const std::vector<Piece>& Pieces(int64_t kind) {
    static std::vector<Piece> cache[4];
    std::vector<Piece>& pieces = cache[kind];
    if (!pieces.empty()) return pieces;
    const std::string& text = Text(kind);
    if (kind != 2) {
        pieces.push_back({0, static_cast<int>(text.size())});
        return pieces;
    }
    int start = 0;
    bool inTag = false;
    for (int i = 0; i < static_cast<int>(text.size()); i++) {
        char c = text[i];
        if (!inTag && (c == '<' || c == '\n')) {
            if (start < i) pieces.push_back({start, i - start});
            inTag = c == '<';
            start = i + 1;
        } else if (inTag && c == '>') {
            inTag = false;
            start = i + 1;
        }
    }
    return pieces;
}

void BM_DecodeSjis(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::vector<Piece>& pieces = Pieces(state.range(0));
    for (auto _ : state) {
        for (const Piece& piece : pieces) {
            System::String decoded = DecodeSjis(bytes, piece.start, piece.length);
            benchmark::DoNotOptimize(decoded.data);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// iconv into a buffer of the worst-case size (one code point per byte),
// allocated per call like DecodeSjis's result.
void BM_IconvCp932(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("glibc has no CP932 converter");
        return;
    }
    const std::vector<Piece>& pieces = Pieces(state.range(0));
    for (auto _ : state) {
        for (const Piece& piece : pieces) {
            // Left uninitialised, as DecodeSjis leaves its result before
            // filling it.
            std::unique_ptr<unsigned int[]> out(new unsigned int[static_cast<size_t>(piece.length)]);
            char* in = const_cast<char*>(text.data()) + piece.start;
            size_t inLeft = static_cast<size_t>(piece.length);
            char* outPointer = reinterpret_cast<char*>(out.get());
            size_t outLeft = static_cast<size_t>(piece.length) * sizeof(unsigned int);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &in, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1)) {
                state.SkipWithError("iconv rejected the sample text");
                break;
            }
            benchmark::DoNotOptimize(out.get());
        }
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The UTF-8 path dt2 decode takes, in its pieces of 256 KiB that end after
// a line feed: the 50 MB thread of argument 3 (0) and as many dat lines as
// boards write them today (1), without the process and its reads around it.
void BM_DecodeSjisToUtf8(benchmark::State& state) {
    static const std::string datLines = SampleDatLinesText(LARGE_FILE_POSTS);
    const std::string& text = state.range(0) == 0 ? Text(3) : datLines;
    const size_t PIECE = 1 << 18;
    std::vector<Piece> pieces;
    for (size_t start = 0; start < text.size();) {
        size_t feed = text.find('\n', std::min(start + PIECE, text.size()) - 1);
        size_t end = feed == std::string::npos ? text.size() : feed + 1;
        pieces.push_back({static_cast<int>(start), static_cast<int>(end - start)});
        start = end;
    }
    size_t largest = 0;
    for (const Piece& piece : pieces) largest = std::max(largest, SjisUtf8Room(piece.length));
    std::unique_ptr<char[]> out(new char[largest]);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (auto _ : state) {
        for (const Piece& piece : pieces) {
            benchmark::DoNotOptimize(DecodeSjisToUtf8(bytes + piece.start, piece.length, out.get()));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_DecodeSjis)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSjisToUtf8)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvCp932)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
