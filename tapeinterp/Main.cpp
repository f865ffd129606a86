/*
 * Runs two tape programs in turn on one interpreter, with a newline between their outputs, and
 * flushes stdout before returning.
 */
#include <cstdio>

#include "ProgramEntry.h"
#include "TapeInterpreter.h"

// A list opens with -1 and ends at 0, as invokeFuncList expects, so this one calls nothing.
const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

namespace {

// Prints "Hello there!" (131 characters).
const char FIRST_PROGRAM[] =
    "RRRRRRRRrVRRRRVRRRRRRRRROONnVVoRRRRRRRRRRRRRRRRRRRRRRRRRRRRRoRRRRRRRooRRRoOoVRRRRRoNNNNNNNNNNNNoNNNoRRRRRRRRRRRRRo"
    "NNNNNNNNNNNNNoORo";
// Prints "Hello, world!" (140 characters).
const char SECOND_PROGRAM[] =
    "RRRRRRrVRRRRRRRRVRRRRRRRRRRRROONnVVoRRRRRRRRRRRRRRRRRRRRRRRRRRRRRoRRRRRRRooRRRoONNNNoNNNNNNNNNNNNoVRRRRRRRRoNNNNNNNN"
    "oRRRoNNNNNNoNNNNNNNNoORo";
static_assert(sizeof(FIRST_PROGRAM) - 1 == 131);
static_assert(sizeof(SECOND_PROGRAM) - 1 == 140);

}  // namespace

// Lives until the program ends.
TapeInterpreter* interpreter = nullptr;

int ProgramMain(List<char*>*) {
    interpreter = new TapeInterpreter();
    interpreter->run(FIRST_PROGRAM);
    std::printf("\n");
    // run() clears neither the cells nor the cell pointer, so the second program would otherwise
    // start on the first one's leftovers.
    interpreter->reset();
    interpreter->run(SECOND_PROGRAM);
    std::fflush(stdout);
    return 0;
}
