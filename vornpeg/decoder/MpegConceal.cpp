// Concealment of the macroblocks a damaged stream lost: each is predicted
// from the reference pictures instead of keeping what the buffer held.
#include <cstring>
#include <initializer_list>

#include "MpegDecoder.h"

namespace {

// The decoded, predicted neighbour above, else below, whose motion a lost
// macroblock borrows; null when neither is.
const MacroblockState* moving_neighbour(const MpegDecoder* d, int32_t address) {
    const MacroblockState* above = address >= d->mb_width ? &d->macroblocks[address - d->mb_width] : nullptr;
    const MacroblockState* below =
        address + d->mb_width < d->mb_count ? &d->macroblocks[address + d->mb_width] : nullptr;
    for (const MacroblockState* m : {above, below})
        if (m && m->decoded && !(m->flags & MB_INTRA)) return m;
    return nullptr;
}

void conceal(MpegDecoder* d, int32_t address) {
    d->mb_x = (address % d->mb_width) * 16;
    d->mb_y = (address / d->mb_width) * 16;
    const MacroblockState* n = d->picture_type == PICTURE_I ? nullptr : moving_neighbour(d, address);
    if (n) {
        d->mb_flags = n->flags;
        d->forward.mv_x = n->vectors[0];
        d->forward.mv_y = n->vectors[1];
        d->backward.mv_x = n->vectors[2];
        d->backward.mv_y = n->vectors[3];
    } else {
        // The same place of the previous reference picture: in an I or P
        // picture the past reference, in a B picture the earlier of the two.
        d->mb_flags = MB_FORWARD;
        d->forward.mv_x = d->forward.mv_y = 0;
    }
    predict(d);
}

}  // namespace

void start_macroblock_states(MpegDecoder* d) {
    std::memset(d->macroblocks, 0, static_cast<size_t>(d->mb_count) * sizeof(MacroblockState));
    d->slice_first = 0;
    d->slice_end = 0;
}

void conceal_lost_macroblocks(MpegDecoder* d) {
    for (int32_t address = 0; address < d->mb_count; ++address)
        if (!d->macroblocks[address].decoded) conceal(d, address);
}
