// Picture decoding (BMP, bzip2-compressed BMP, PNG) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "Drawing.h"

// Decodes the bytes as a picture and reads its final pixel, at width * height - 1, so a pixel
// buffer smaller than the stated size shows as a bad read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    System::Pointer<System::Drawing::Bitmap> image = System::Drawing::Bitmap::Decode(data, static_cast<long>(size));
    if (!image.IsNull() && image->get_Pixels() != nullptr) {
        volatile unsigned int last = image->get_Pixels()[image->get_Width() * image->get_Height() - 1];
        (void)last;
    }
    return 0;
}
