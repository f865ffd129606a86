// Picture files: BMP, bzip2-compressed BMP and PNG in, PNG out.
#pragma once

#include "Drawing.h"

namespace System::Drawing::ImageCodecs {

// Fills `image` from a BMP, "BZh"-compressed BMP or PNG; false (image
// untouched) when the data is not one of them or is damaged.
bool DecodeImage(const unsigned char* data, long size, Bitmap& image);
bool DecodeBmp(const unsigned char* data, long size, Bitmap& image);
bool DecodePng(const unsigned char* data, long size, Bitmap& image);
// Writes 8-bit RGBA; false on failure.
bool WritePng(const Bitmap& image, const char* hostPath);

// Pictures larger than this many pixels are refused.
const long MAX_PIXELS = 1L << 26;

}  // namespace System::Drawing::ImageCodecs
