#include "JpegTransform.h"

#include "JpegDecoder.h"

void JpegDecoder::idct_columns(const int32_t* columns, int32_t* out, unsigned rows, unsigned acRows) {
    JpegTransform::idctColumnOrder(columns, out, 8, rows, acRows);
}

void JpegDecoder::idct(const int32_t coef[64], int32_t out[64]) {
    int32_t columns[64];
    unsigned acRows;
    const unsigned rows = JpegTransform::toColumnOrder(coef, columns, &acRows);
    idct_columns(columns, out, rows, acRows);
}
