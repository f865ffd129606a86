// The one place that picks the decoder's code path: each SIMD level's
// prediction and reconstruction, the level-specific code being beside the
// portable code of each function (MpegPredict.cpp, MpegReconstruct.cpp).
#pragma once

#include "SimdLevel.h"

struct MpegDecoder;

struct MpegCodePath {
    SimdLevel level;
    void (*predict)(MpegDecoder* d);
    void (*reconstruct_blocks)(MpegDecoder* d);
};

// The path each new decoding takes (see mpeg_use_simd).
const MpegCodePath* mpeg_code_path();
