// Running programs of the session for a vorn command, one after another,
// with a screen window opened for them when one of them draws on the screen.
#pragma once

#include <sys/types.h>

#include <string>

#include "Services.h"

enum class ScreenChoice { AUTOMATIC, ALWAYS, NEVER };


// The screen window of one command's programs: AUTOMATIC opens it when a
// program first uses the screen, there is a display, and neither a screen
// nor a desktop runs yet; ALWAYS at once. It closes when the object goes;
// a program that it was opened for ends when it is closed.
class ScreenForRuns {
public:
    ScreenForRuns(const std::string& command, ScreenChoice choice, const std::vector<std::string>& environment);
    ScreenForRuns(const ScreenForRuns&) = delete;
    ScreenForRuns& operator=(const ScreenForRuns&) = delete;
    ~ScreenForRuns();

    bool wantsNotice() const { return choice == ScreenChoice::AUTOMATIC && !decided; }
    // A program has started to draw on the screen.
    void programUsesScreen();
    // The window opened here, -1 once it has ended (or when there is none).
    pid_t* window() { return &screen; }
    // Whether the window opened here was closed before its programs ended.
    bool closed() const { return opened && screen < 0; }

private:
    void open();

    std::string command;
    ScreenChoice choice;
    std::vector<std::string> environment;
    bool decided = false;
    bool opened = false;
    pid_t screen = -1;
};

// Runs the program and waits for it, passing it the stops (passStopsToChild
// first): its exit code, or 128 plus the signal that ended it; 1 when it
// could not start. After a stop it starts nothing.
int runProgram(VornHost::ProgramLaunch launch, ScreenForRuns& screen);
