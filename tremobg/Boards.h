// The boards of the animated background: six scenes of flat rectangles at
// different depths, moved and blended over white on a 256 x 256 buffer of
// 4-byte pixels. All integer arithmetic; the tables are static.
#pragma once

#include <cstdint>

struct Board {
    int32_t x;       // position in board space
    int32_t y;
    int32_t z;       // depth, a positive divisor
    int32_t width;   // screen pixels; -1 marks a free slot
    int32_t height;
    int32_t colour;  // boardColour(z)
};

const int BOARD_SLOTS = 256;
const int CANVAS_SIZE = 256;
const int CANVAS_BYTES = CANVAS_SIZE * CANVAS_SIZE * 4;
const int SCENE_COUNT = 6;
const int32_t SCENE_FRAMES = 600;

extern Board boards[BOARD_SLOTS];
extern int32_t boardCount;

// Set by every scene.
extern int32_t speedX;
extern int32_t speedY;
extern int32_t periodX;
extern int32_t periodY;
extern int32_t repeatX;
extern int32_t repeatY;

// Scene timing: scene 1 runs from the first frame, which does not count down.
extern int32_t sceneIndex;
extern int32_t sceneCountdown;
extern bool firstFrame;

// Bits 16-23, 8-15 and 0-7 from 39168, 43520 and 0xDD over z + 1; a quotient
// above 255 spills into the byte above.
int32_t boardColour(int32_t z);
// Marks every slot free; no board is left.
void clearBoards();
// Fills the table with scene k mod 6 and sets its parameters; a negative
// remainder only clears the table.
void setupScene(int k);
// One frame: the scene change when due, the move, the drawing.
void stepFrame(uint8_t* buffer);
// Every board one step, wrapped by its period.
void moveBoards();
// White ground, then every copy of every board blended in table order.
void renderBoards(uint8_t* buffer);
