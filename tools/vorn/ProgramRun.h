// Running programs of the session for a vorn command, one after another,
// with a screen window opened for them when one of them draws on the screen.
#pragma once

#include <sys/types.h>

#include <string>

#include "Services.h"

enum class ScreenChoice { AUTOMATIC, ALWAYS, NEVER };


// The screen window of one command's programs: AUTOMATIC opens it when a
// program first uses the screen, there is a display and no screen runs yet;
// ALWAYS at once. It closes when the object goes.
class ScreenForRuns {
public:
    ScreenForRuns(const std::string& command, ScreenChoice choice, const std::vector<std::string>& environment);
    ScreenForRuns(const ScreenForRuns&) = delete;
    ScreenForRuns& operator=(const ScreenForRuns&) = delete;
    ~ScreenForRuns();

    bool wantsNotice() const { return choice == ScreenChoice::AUTOMATIC && !decided; }
    // A program has started to draw on the screen.
    void programUsesScreen();

private:
    void open();

    std::string command;
    ScreenChoice choice;
    std::vector<std::string> environment;
    bool decided = false;
    pid_t screen = -1;
};

// SIGINT, SIGTERM and SIGHUP to this process go on to the running program,
// and further runs are not started: the command ends once it has.
void passStopsToPrograms();
// The signal that stopped the command, or 0.
int stopSignal();

// Runs the program and waits for it: its exit code, or 128 plus the signal
// that ended it; 1 when it could not start.
int runProgram(VornHost::ProgramLaunch launch, ScreenForRuns& screen);
