/*
 * Keeps a table of boards at different depths and turns it into frames of a looping animation.
 * stepFrame drives it: it counts the scene down, refills the table through setupScene when the
 * time is up, then moves the boards and draws them. All state is global, so there is one animation
 * per process, and a scene must be set up before the first frame for anything but white to appear.
 * Scenes add their boards from far to near, because drawing follows table order and later boards
 * blend over earlier ones.
 */
#include "Boards.h"

#include <bit>
#include <cstring>

// Byte n of a pixel is bits 8n to 8n + 7 of the word it is read as.
static_assert(std::endian::native == std::endian::little);

Board boards[BOARD_SLOTS];
int32_t boardCount = 0;

int32_t speedX = 0;
int32_t speedY = 0;
int32_t periodX = 0;
int32_t periodY = 0;
int32_t repeatX = 0;
int32_t repeatY = 0;

int32_t sceneIndex = 1;
// The first frame does not count, and 300 more bring this down to 1, so scene 1 is drawn 301
// times. Later scenes start at SCENE_FRAMES and are drawn 600 times.
int32_t sceneCountdown = 301;
bool firstFrame = true;

namespace {

// Adding stops silently once every slot is taken.
void addBoard(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height) {
    // The fullest scene, number 5, adds 160 boards, well below the 256 slots.
    if (boardCount >= BOARD_SLOTS) return;
    boards[boardCount] = Board{x, y, z, width, height, boardColour(z)};
    boardCount++;
}

void setParameters(int32_t sx, int32_t sy, int32_t px, int32_t py, int32_t rx, int32_t ry) {
    speedX = sx;
    speedY = sy;
    periodX = px;
    periodY = py;
    repeatX = rx;
    repeatY = ry;
}

// The 4 x 4 grid of depth 500 without its top-left 2 x 2 corner.
void addGrid(int32_t base) {
    for (int32_t a = 0; a <= 3; a++) {
        for (int32_t b = 0; b <= 3; b++) {
            if (a <= 1 && b <= 1) continue;
            // The remainders vary the sizes in a repeatable way. With base 10000, a = 2 and b = 1
            // give a width of (690 + 10000) / 500 = 21 and a height of (321 + 10000) / 500 = 20.
            addBoard(16384 * a, 16384 * b, 500, ((12345 * a) % 3000 + base) / 500,
                     ((54321 * b) % 3000 + base) / 500);
        }
    }
}

void setupScene0() {
    addBoard(9000, 9000, 500, 50, 50);
    addGrid(10000);
    // The rows come nearer and grow: 40 x 24 pixels at depth 500, 86 x 56 at depth 150.
    for (int32_t v = 0; v <= 7; v++) {
        int32_t z = 500 - 50 * v;
        for (int32_t d = 0; d <= 3; d++)
            addBoard(0, 16384 * d, z, (20000 - 1000 * v) / z, (12000 - 500 * v) / z);
    }
    for (int32_t c = 0; c <= 7; c++) addBoard(0, 8192 * c, 100, 200, 64);
    setParameters(40, 300, 65536, 65536, 4, 4);
}

// Scenes 1 and 4 share a shape: three frame boards, then a receding run
// with side pieces on its six nearest steps.
void addFrameAndRun(int32_t frameX, int32_t frameZ, int32_t size, int32_t runX) {
    addBoard(frameX, 12000, frameZ, size, size);
    addBoard(frameX, 44000, frameZ, size, size / 6);
    addBoard(frameX + 32000, 12000, frameZ, size / 6, size);
    for (int32_t c = 0; c <= 15; c++) {
        // The last step lies 150 nearer than the frame, so frameZ must be above 150 to keep the
        // divisor positive; scene 4 passes 160 and ends at depth 10.
        int32_t z = frameZ - 10 * c;
        addBoard(runX, 0, z, 16000 / z, 16000 / z);
        // Steps 0 to 5 have the largest z of the run, so the side pieces accompany its deepest
        // boards.
        if (c <= 5) addBoard(runX + 9600, 16000, z, 40000 / z, 16000 / z);
    }
}

void setupScene1() {
    addFrameAndRun(12000, 400, 120, 0);
    setParameters(128, 512, 65536, 65536, 4, 4);
}

void setupScene2() {
    for (int32_t n = 0; n <= 15; n++) {
        int32_t z = 1600 - 100 * n;
        int32_t s = 7000 + 3000 * n;
        addBoard(s, 0, z, 24000 / z, 5000 / z);
        addBoard(s, 50000, z, 4000 / z, 10000 / z);
        addBoard(-s, 0, z, 24000 / z, 5000 / z);
        addBoard(-s, 50000, z, 4000 / z, 10000 / z);
    }
    // Period 0 with one repeat draws each board once across, without horizontal wrapping, so the
    // negative x positions stay as they are. Ten vertical repeats are needed at depth 1600, where
    // copies are only about 40 pixels apart.
    setParameters(0, 1200, 0, 65536, 1, 10);
}

void setupScene3() {
    addBoard(9000, 9000, 500, 60, 60);
    addGrid(12000);
    for (int32_t a = 0; a <= 3; a++) {
        for (int32_t b = 0; b <= 3; b++) {
            // Five cells of the grid pass and get a second, nearer board: (0,3), (1,2), (2,1),
            // (3,0) and (3,3).
            if (!(a > 1 || b > 1) || (a + b) % 3 != 0) continue;
            addBoard(16384 * a, 16384 * b, 480, ((12345 * a) % 3000 + 9000) / 480,
                     ((54321 * b) % 3000 + 9000) / 480);
        }
    }
    addBoard(9000, 9000, 480, 41, 41);
    addBoard(9000, 9000, 450, 44, 44);
    addBoard(32768, 40000, 420, 156, 11);
    addBoard(30000, 32768, 370, 12, 177);
    // The width 8192 equals the period 65536 divided by the depth 8, so neighbouring copies meet
    // and form an unbroken band across the canvas.
    addBoard(32768, 0, 8, 8192, 1250);
    setParameters(10, 100, 65536, 65536, 4, 4);
}

void setupScene4() {
    addFrameAndRun(32000, 160, 300, 20000);
    setParameters(0, 128, 65536, 65536, 2, 2);
}

void setupScene5() {
    for (int32_t c = 0; c <= 4; c++) {
        int32_t z = 200 - 10 * c;
        int32_t e = 0;
        for (int32_t d = 0; d <= 15; d++) {
            addBoard(e, 4096 * d, z, 16000 / z, 4096 / z);
            addBoard(16000 - e, 4096 * d, z, 16000 / z, 4096 / z);
            // The offset e swings over the 16 rows: up to 8000 at row 4, down to 1000 at row 6, up
            // to 10000 at row 12, then back to 4000 at row 15. The second board mirrors it, so
            // both strands coincide where e is 8000.
            if (d < 4) {
                e += 2000;
            } else if (d <= 5) {
                e -= 3500;
            } else if (d <= 11) {
                e += 1500;
            } else {
                e -= 2000;
            }
        }
    }
    setParameters(-64, 256, 65536, 65536, 2, 2);
}

// Two's-complement wrap without signed overflow.
int32_t wrap(int32_t position, int32_t speed, int32_t period) {
    uint32_t moved = static_cast<uint32_t>(position) + static_cast<uint32_t>(speed);
    // The mask is a modulo only for a power of two: position 0 with speed -64 and period 65536
    // gives 65472. Period 0 makes the mask all ones, so the position simply adds up.
    return static_cast<int32_t>(moved & (static_cast<uint32_t>(period) - 1u));
}

// One blend of a whole pixel word: bytes 0 and 2 share one multiply in two
// 16-bit lanes, byte 1 takes its own, byte 3 is kept. No lane overflows
// (255 * 13 < 65536) and no byte sum carries (at most 254).
inline uint32_t blendPixel(uint32_t pixel, uint32_t addition) {
    uint32_t outer = (((pixel & 0x00FF00FFu) * 13u) >> 4) & 0x00FF00FFu;
    uint32_t middle = ((((pixel >> 8) & 0xFFu) * 13u) >> 4) << 8;
    return (pixel & 0xFF000000u) | (outer + middle + addition);
}

// Blends one clipped copy of a board into the buffer.
void blendCopy(uint8_t* buffer, int32_t sx, int32_t sy, int32_t ex, int32_t ey, int32_t colour) {
    // The end edges are exclusive. A copy starting exactly at 256 passes this test but draws
    // nothing, as its end is clipped to 256.
    if (ex < 0 || ey < 0 || sx > CANVAS_SIZE || sy > CANVAS_SIZE) return;
    if (sx < 0) sx = 0;
    if (sy < 0) sy = 0;
    if (ex > CANVAS_SIZE) ex = CANVAS_SIZE;
    if (ey > CANVAS_SIZE) ey = CANVAS_SIZE;
    uint32_t bits = static_cast<uint32_t>(colour);
    // The colour's share is 3/16 against 13/16 of the pixel, computed once per copy. Low byte 221
    // adds 41, so a white pixel's 255 becomes 207 + 41 = 248.
    uint32_t addition = ((bits & 0xFFu) * 3 / 16) | ((((bits >> 8) & 0xFFu) * 3 / 16) << 8) |
                        ((((bits >> 16) & 0xFFu) * 3 / 16) << 16);
    for (int32_t row = sy; row < ey; row++) {
        uint8_t* line = buffer + row * CANVAS_SIZE * 4;
        for (int32_t column = sx; column < ex; column++) {
            uint32_t pixel;
            // memcpy reads and writes the word without asking the byte buffer for any alignment.
            std::memcpy(&pixel, line + column * 4, 4);
            pixel = blendPixel(pixel, addition);
            std::memcpy(line + column * 4, &pixel, 4);
        }
    }
}

}  // namespace

int32_t boardColour(int32_t z) {
    // Nearer boards get larger quotients: depth 400 gives 97 and 108, so 0x616CDD. From depth 170
    // up both fit a byte; depth 8 gives 0x1112E3DD, of which blendCopy uses the low three bytes.
    int32_t d = z + 1;
    uint32_t high = static_cast<uint32_t>(39168 / d) << 16;
    uint32_t middle = static_cast<uint32_t>(43520 / d) << 8;
    return static_cast<int32_t>(high | middle | 0xDDu);
}

void clearBoards() {
    for (Board& board : boards) board = Board{0, 0, 0, -1, 0, 0};
    boardCount = 0;
}

void setupScene(int k) {
    // Only the table and the movement parameters change here; sceneIndex and sceneCountdown are
    // left to stepFrame.
    clearBoards();
    switch (k % SCENE_COUNT) {
        case 0: setupScene0(); break;
        case 1: setupScene1(); break;
        case 2: setupScene2(); break;
        case 3: setupScene3(); break;
        case 4: setupScene4(); break;
        case 5: setupScene5(); break;
        default: break;  // negative remainder: the table stays empty
    }
}

void stepFrame(uint8_t* buffer) {
    if (firstFrame) {
        firstFrame = false;
    } else if (sceneCountdown - 1 > 0) {
        sceneCountdown--;
    } else {
        sceneCountdown = SCENE_FRAMES;
        sceneIndex = (sceneIndex + 1) % SCENE_COUNT;
        setupScene(sceneIndex);
    }
    moveBoards();
    renderBoards(buffer);
}

void moveBoards() {
    for (Board& board : boards) {
        if (board.width == -1) continue;
        board.x = wrap(board.x, speedX, periodX);
        board.y = wrap(board.y, speedY, periodY);
    }
}

void renderBoards(uint8_t* buffer) {
    std::memset(buffer, 255, CANVAS_BYTES);
    // Half of the copies start at negative offsets, so the canvas centre is surrounded: 4 repeats
    // of 65536 begin at -131072, -65536, 0 and 65536.
    int32_t x0 = (repeatX / 2) * -periodX;
    int32_t y0 = (repeatY / 2) * -periodY;
    for (const Board& board : boards) {
        // A slot never filled by a scene has no depth to divide by.
        if (board.width == -1 || board.z <= 0) continue;
        for (int32_t i = 0; i < repeatX; i++) {
            int32_t ox = x0 + i * periodX;
            for (int32_t j = 0; j < repeatY; j++) {
                int32_t oy = y0 + j * periodY;
                // Dividing by depth gives the perspective around the centre at 128. A speed of 512
                // moves a board about 1.3 pixels a frame at depth 400 and about 2 at depth 250.
                int32_t sx = (ox + board.x) / board.z + 128;
                int32_t sy = (oy + board.y) / board.z + 128;
                blendCopy(buffer, sx, sy, sx + board.width, sy + board.height, board.colour);
            }
        }
    }
}
