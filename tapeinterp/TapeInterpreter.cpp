#include "TapeInterpreter.h"

#include <cstdio>
#include <cstring>

TapeInterpreter::TapeInterpreter() : cell(tape), pc(nullptr), programStart(nullptr), pcPlaced(false), finished(false) {
    reset();
}

void TapeInterpreter::reset() {
    std::memset(tape, 0, sizeof(tape));
    cell = tape;
}

void TapeInterpreter::run(const char* program) {
    if (program == nullptr) return;
    programStart = program;
    pc = program;
    finished = false;
    while (*pc != '\0' && !finished) {
        pcPlaced = false;
        perform(*pc);
        if (!pcPlaced) pc++;
    }
}

int TapeInterpreter::perform(char command) {
    switch (command) {
        case 'V': return moveRight();
        case 'O': return moveLeft();
        case 'R': return increase();
        case 'N': return decrease();
        case 'o': return print();
        case 'r': return loopBegin();
        case 'n': return loopEnd();
        default: return 0;
    }
}

// A move off either end of the tape leaves the pointer where it is.
int TapeInterpreter::moveRight() {
    if (cell < tape + TAPE_SIZE - 1) cell++;
    return 0;
}

int TapeInterpreter::moveLeft() {
    if (cell > tape) cell--;
    return 0;
}

int TapeInterpreter::increase() {
    ++*cell;
    return 0;
}

int TapeInterpreter::decrease() {
    --*cell;
    return 0;
}

int TapeInterpreter::print() {
    std::printf("%c", *cell);
    return 0;
}

// At 0, continue at the second character after the nearest "n" ahead (the
// one right after it is skipped); with no "n" ahead the run ends.
int TapeInterpreter::loopBegin() {
    if (*cell != 0) return 0;
    const char* end = std::strchr(pc, 'n');
    if (end == nullptr) {
        finished = true;
        return 0;
    }
    pc = end + 1;
    if (*pc == '\0') {
        pcPlaced = true;
        return 0;
    }
    pc++;
    pcPlaced = true;
    return 0;
}

// Not 0: go back to the nearest "r" behind and test again. With no "r"
// behind, the "n" does nothing.
int TapeInterpreter::loopEnd() {
    if (*cell == 0) return 0;
    for (const char* back = pc; back >= programStart; back--) {
        if (*back == 'r') {
            pc = back;
            pcPlaced = true;
            return 0;
        }
        if (back == programStart) break;
    }
    return 0;
}
