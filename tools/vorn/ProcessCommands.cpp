// vorn run and vorn ps.
#include <cstdio>

#include "Commands.h"
#include "Environment.h"
#include "Host.h"
#include "ProgramRun.h"
#include "Services.h"
#include "Spawn.h"

ScreenChoice screenChoiceOf(const CommandLine& line) {
    ScreenChoice choice = ScreenChoice::AUTOMATIC;
    for (const std::string& option : line.options)
        choice = option == "--screen" ? ScreenChoice::ALWAYS : ScreenChoice::NEVER;
    return choice;
}

int runCommand(const CommandLine& line) {
    ScreenChoice choice = screenChoiceOf(line);
    if (line.operands.empty()) return usageError("run", "give the program's path on the system's disk");
    if (!setUpRoot() || !setUpSession()) return 1;
    // What a killed run left (its program's entry, blocks and endpoint)
    // goes now.
    VornHost::runningProcesses();
    // Ctrl-C, SIGTERM and SIGHUP reach the program; this process stays to
    // report and clean up.
    passStopsToChild();
    const Words& command = line.operands;
    VornHost::ProgramLaunch launch;
    std::string failure;
    if (!VornHost::prepareLaunch(command, &launch, &failure)) {
        std::fprintf(stderr, "vorn run: %s is not a program under %s (%s)\n", command[0].c_str(),
                     VornHost::rootDirectory().c_str(), failure.c_str());
        return 1;
    }
    ScreenForRuns screen("vorn run", choice, launch.environment);
    return runProgram(launch, screen);
}

int psCommand(const CommandLine& line) {
    const Words& words = line.operands;
    if (!words.empty()) return usageError("ps", "takes no arguments");
    if (!setUpSession()) return 1;
    std::printf("%7s  %s\n", "TID", "NAME");
    for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses())
        std::printf("%7u  %s\n", entry.tid, entry.name.c_str());
    return 0;
}
