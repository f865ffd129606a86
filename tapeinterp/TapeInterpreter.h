// An interpreter for a seven-command tape language over 1024 8-bit cells:
// V right, O left, R increase, N decrease, o print, r loop begin, n loop end.
#pragma once

#include <cstdint>

class TapeInterpreter {
public:
    static const int TAPE_SIZE = 1024;

    TapeInterpreter();
    void reset();
    void run(const char* program);

    int moveRight();
    int moveLeft();
    int increase();
    int decrease();
    int print();
    int loopBegin();
    int loopEnd();

    uint8_t tape[TAPE_SIZE];
    uint8_t* cell;
    const char* pc;

private:
    int perform(char command);
    const char* programStart;
    // Set by a command that has placed pc itself: the run loop neither
    // advances nor, at the end of the text, goes on.
    bool pcPlaced;
    bool finished;
};
