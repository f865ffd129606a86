#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../support/Command.h"
#include "TapeInterpreter.h"

namespace {

std::string outputOf(const char* program) {
    TapeInterpreter interpreter;
    testing::internal::CaptureStdout();
    interpreter.run(program);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct Case {
    const char* program;
    std::string expected;
};

TEST(TapeInterpreter, CommandsAndLoopRules) {
    const Case cases[] = {
        {"RRRo", std::string(1, '\x03')},
        {"NNo", std::string(1, '\xFE')},
        {"rRnRRo", std::string(1, '\x01')},   // the R right after the skipped loop is skipped too
        {"rRn RRo", std::string(1, '\x02')},  // here the skipped character is the space
        {"RRrNno", std::string(1, '\0')},
        {"VRoOo", std::string("\x01\0", 2)},
        {"", ""},
        {"Ro xyz 123 o", std::string("\x01\x01")},
        {"rRRRn", ""},                // the skipped loop's "n" is the last character
        {"rRRRnR", ""},               // the next-to-last: the last is skipped
        {"rRRRRo", ""},               // no "n" ahead: the run ends
        {"Rno", std::string(1, '\x01')},  // no "r" behind: the "n" does nothing
        {"RRRrNnrRnRRo", std::string(1, '\x01')},  // the second loop is skipped from 0
    };
    for (const Case& c : cases) EXPECT_EQ(outputOf(c.program), c.expected) << "program: " << c.program;
}

TEST(TapeInterpreter, CellsWrapAndPointerStaysOnTheTape) {
    TapeInterpreter interpreter;
    std::string ups(256, 'R');
    interpreter.run(ups.c_str());
    EXPECT_EQ(interpreter.tape[0], 0);
    std::string farRight(TapeInterpreter::TAPE_SIZE + 10, 'V');
    interpreter.run((farRight + "R").c_str());
    EXPECT_EQ(interpreter.cell, interpreter.tape + TapeInterpreter::TAPE_SIZE - 1);
    EXPECT_EQ(interpreter.tape[TapeInterpreter::TAPE_SIZE - 1], 1);
    interpreter.run("OOOOOO");
    interpreter.reset();
    interpreter.run("OOOR");
    EXPECT_EQ(interpreter.cell, interpreter.tape);
    EXPECT_EQ(interpreter.tape[0], 1);
}

TEST(TapeInterpreter, ResetClearsTapeAndReturnsToCellZero) {
    TapeInterpreter interpreter;
    interpreter.run("RVRVR");
    interpreter.reset();
    for (int i = 0; i < TapeInterpreter::TAPE_SIZE; i++) ASSERT_EQ(interpreter.tape[i], 0) << "cell " << i;
    EXPECT_EQ(interpreter.cell, interpreter.tape);
}

TEST(TapeInterpreterProgram, PrintsBothBuiltInProgramsFromTheInstallTree) {
    CommandResult run = RunCommand(std::string(VORN_TEST_ROOT) + "/APPS/TAPEINTERP.EX2");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "Hello there!\nHello, world!");
}

}  // namespace
