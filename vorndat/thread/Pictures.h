// The two pictures every thread's rows share, made by the first ThreadData
// of the run and kept until the program ends.
#pragma once

#include "Drawing.h"
#include "Pointer.h"

// VORNLOGO.BM2 beside the program.
extern System::Pointer<System::Drawing::Bitmap> logoBitmap;
// A small red heart, 7 × 11 pixels on an 8 × 12 bitmap.
extern System::Pointer<System::Drawing::Bitmap> heartBitmap;

// For the program's static-object lists: both start empty; at the end the
// heart goes first, then the logo.
void ConstructPictures();
void DestructPictures();

// Loads the logo, then draws the heart.
void MakePictures();
