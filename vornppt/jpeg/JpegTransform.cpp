/*
 * Wraps the inline column-order transform once per SIMD level for the code path table, plus a
 * natural-order entry that dispatches through it.
 */
#include "JpegTransform.h"

#include "JpegDecoder.h"
#include "JpegSimd.h"

void JpegDecoder::idct_columns_baseline(const int32_t* columns, int32_t* out, unsigned rows, unsigned acRows) {
    JpegTransform::idctColumnOrder<SimdLevel::None>(columns, out, 8, rows, acRows);
}
void JpegDecoder::idct_columns_sse2(const int32_t* columns, int32_t* out, unsigned rows, unsigned acRows) {
    JpegTransform::idctColumnOrder<SimdLevel::Sse2>(columns, out, 8, rows, acRows);
}
VECTOR_AVX2 void JpegDecoder::idct_columns_avx2(const int32_t* columns, int32_t* out, unsigned rows,
                                                unsigned acRows) {
    JpegTransform::idctColumnOrder<SimdLevel::Avx2>(columns, out, 8, rows, acRows);
}

void JpegDecoder::idct(const int32_t coef[64], int32_t out[64]) {
    int32_t columns[64];
    unsigned acRows;
    // For example, a non-zero coef[1] goes to columns[8] and sets bit 0 in both masks.
    const unsigned rows = JpegTransform::toColumnOrder(coef, columns, &acRows);
    // Looked up on each call, so a changed level applies here without a decoder reset.
    jpeg_code_path()->idct_columns(columns, out, rows, acRows);
}
