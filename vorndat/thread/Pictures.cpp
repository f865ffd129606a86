/*
 * Makes the two shared bitmaps and holds them in globals. The ThreadData constructor calls
 * MakePictures when the logo is null and tests nothing else, so both pictures have to be made in
 * that one call.
 */
#include "Pictures.h"

#include <string>

#include "vornapi.h"

using System::Pointer;
using System::Drawing::Bitmap;
using System::Drawing::Graphics;

Pointer<Bitmap> logoBitmap;
Pointer<Bitmap> heartBitmap;

namespace {

const System::Drawing::Color HEART_RED = 0xFFFF0000;

Pointer<Bitmap> DrawHeart() {
    Pointer<Bitmap> heart(new Bitmap(8, 12));
    Pointer<Graphics> g = Graphics::FromImage(heart);
    // Two lobes cover columns 0-2 and 4-6; the next rectangles narrow to columns 1-5, then 2-4,
    // and the single pixel at (3, 10) is the tip.
    g->FillRectangle(HEART_RED, 0, 1, 3, 4);
    g->FillRectangle(HEART_RED, 4, 1, 3, 4);
    g->FillRectangle(HEART_RED, 1, 2, 5, 6);
    g->FillRectangle(HEART_RED, 2, 8, 3, 2);
    g->SetPixel(1, 0, HEART_RED);
    g->SetPixel(5, 0, HEART_RED);
    g->SetPixel(3, 10, HEART_RED);
    g->Dispose();
    return heart;
}

}  // namespace

void ConstructPictures() {
    logoBitmap = Pointer<Bitmap>();
    heartBitmap = Pointer<Bitmap>();
}

void DestructPictures() {
    heartBitmap.Clear();
    logoBitmap.Clear();
}

void MakePictures() {
    // Built as a std::string: the program's folder has no fixed length.
    std::string path = std::string(VornAPI::System::getBundlePath()) + "/VORNLOGO.BM2";
    logoBitmap = Pointer<Bitmap>(new Bitmap(System::String(path.c_str(), static_cast<int>(path.size()))));
    heartBitmap = DrawHeart();
}
