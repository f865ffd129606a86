// The slide show: the slide list, the slides and the keys that step
// through them.
#pragma once

#include <cstdint>

#include "CStringList.h"
#include "vornapi.h"

// Adds one name per line of the slide list to `slides`. Lines end with a
// line feed; carriage returns are dropped; bytes after the last line feed
// form a last line. A name keeps at most SLIDE_NAME_MAX characters of its
// line: the rest of a longer line is dropped.
const int SLIDE_NAME_MAX = 19;
void parseSlideList(const char* text, uint32_t size, CStringList* slides);

// Draws the top-left part of an RGB picture that fits onto a frame buffer
// of 16 (RGB565), 24 or 32 bits per pixel; the fourth byte of a 32-bit
// pixel keeps its value.
void drawPicture(void* frameBuffer, int bitsPerPixel, int screenWidth, int screenHeight, const uint8_t* rgb,
                 int width, int height);

// Whether a message is a key press from the keyboard server; its key code.
bool isKeyPress(const MessageInfo& message, uint32_t* keyCode);

// 0 after drawing, -1 on any failure (with its message).
int show_jpeg(const char* path);
// Shows slide i of `slides`; 0 lets the show go on.
int show_slide(CStringList* slides, int i);

// The show's steps after the list is read: register for keys, show the
// first slide, step on Enter and Backspace until Esc, unregister.
void runSlideShow(CStringList* slides);
