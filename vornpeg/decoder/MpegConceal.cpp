// Concealment of the macroblocks a damaged stream lost: each is predicted
// from the reference pictures instead of keeping what the buffer held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "MpegDecoder.h"

namespace {

// A way to predict a lost macroblock.
struct Guess {
    int32_t flags;
    int32_t vectors[4];  // forward x, y, backward x, y in half pels
};

void apply(MpegDecoder* d, const Guess& g) {
    d->mb_flags = g.flags;
    d->forward.mv_x = g.vectors[0];
    d->forward.mv_y = g.vectors[1];
    d->backward.mv_x = g.vectors[2];
    d->backward.mv_y = g.vectors[3];
}

const MacroblockState* decoded_at(const MpegDecoder* d, int32_t address) {
    const MacroblockState* m = &d->macroblocks[address];
    return m->decoded ? m : nullptr;
}

struct Neighbours {
    const MacroblockState* above;
    const MacroblockState* below;
    const MacroblockState* left;
    const MacroblockState* right;
};

Neighbours decoded_neighbours(const MpegDecoder* d, int32_t address) {
    const int32_t column = address % d->mb_width;
    Neighbours n{};
    if (address >= d->mb_width) n.above = decoded_at(d, address - d->mb_width);
    if (address + d->mb_width < d->mb_count) n.below = decoded_at(d, address + d->mb_width);
    if (column > 0) n.left = decoded_at(d, address - 1);
    if (column + 1 < d->mb_width) n.right = decoded_at(d, address + 1);
    return n;
}

// How far the predicted luminance block's edges differ from the decoded
// pixels next to them: a good guess continues its neighbours smoothly.
uint32_t edge_mismatch(const MpegDecoder* d, const Neighbours& n) {
    const int stride = d->mb_width * 16;
    const uint8_t* block = d->current.y + static_cast<ptrdiff_t>(d->mb_y) * stride + d->mb_x;
    uint32_t sum = 0;
    for (int i = 0; i < 16; ++i) {
        if (n.above) sum += static_cast<uint32_t>(std::abs(block[i] - block[i - stride]));
        if (n.below) sum += static_cast<uint32_t>(std::abs(block[15 * stride + i] - block[16 * stride + i]));
        if (n.left) sum += static_cast<uint32_t>(std::abs(block[i * stride] - block[i * stride - 1]));
        if (n.right) sum += static_cast<uint32_t>(std::abs(block[i * stride + 15] - block[i * stride + 16]));
    }
    return sum;
}

// A vector whose whole area, with its half-pel neighbours, lies in
// the reference planes: the prediction then writes all of the block.
bool within_planes(const MpegDecoder* d, int32_t mv_x, int32_t mv_y) {
    const int x = d->mb_x + (mv_x >> 1);
    const int y = d->mb_y + (mv_y >> 1);
    return x >= 0 && y >= 0 && x + 16 + (mv_x & 1) <= d->mb_width * 16 && y + 16 + (mv_y & 1) <= d->mb_height * 16;
}

void conceal(MpegDecoder* d, int32_t address) {
    d->mb_x = (address % d->mb_width) * 16;
    d->mb_y = (address / d->mb_width) * 16;
    // The same place of the previous reference picture: in an I or P picture
    // the past reference, in a B picture the earlier of the two.
    Guess best{MB_FORWARD, {0, 0, 0, 0}};
    const Neighbours n = decoded_neighbours(d, address);
    if (!n.above && !n.below && !n.left && !n.right) {
        apply(d, best);
        d->path->predict(d);
        return;
    }
    // Each decoded neighbour's motion is tried on the block itself, after
    // the still guess; the one that fits the block's edges best is kept.
    uint32_t best_mismatch = UINT32_MAX;
    auto consider = [&](const Guess& g) {
        apply(d, g);
        d->path->predict(d);
        const uint32_t mismatch = edge_mismatch(d, n);
        if (mismatch < best_mismatch) {
            best_mismatch = mismatch;
            best = g;
        }
    };
    consider(best);
    if (d->picture_type != PICTURE_I) {
        for (const MacroblockState* m : {n.above, n.below, n.left, n.right}) {
            if (!m || (m->flags & MB_INTRA)) continue;
            Guess g{m->flags, {m->vectors[0], m->vectors[1], m->vectors[2], m->vectors[3]}};
            if (d->picture_type == PICTURE_P) g.flags = MB_FORWARD;
            if ((g.flags & MB_FORWARD) && !within_planes(d, g.vectors[0], g.vectors[1])) continue;
            if ((g.flags & MB_BACKWARD) && !within_planes(d, g.vectors[2], g.vectors[3])) continue;
            consider(g);
        }
    }
    apply(d, best);
    d->path->predict(d);
}

}  // namespace

void start_macroblock_states(MpegDecoder* d) {
    std::memset(d->macroblocks, 0, static_cast<size_t>(d->mb_count) * sizeof(MacroblockState));
}

void conceal_lost_macroblocks(MpegDecoder* d) {
    for (int32_t address = 0; address < d->mb_count; ++address)
        if (!d->macroblocks[address].decoded) conceal(d, address);
}
