// vorn play FILE...: the installed video player over video files of the
// host, one after the other, each laid over the system's disk for its run.
#include <cstdio>
#include <filesystem>

#include "Commands.h"
#include "Environment.h"
#include "Host.h"
#include "HostFile.h"
#include "Installed.h"
#include "OwnFiles.h"
#include "ProgramRun.h"
#include "Spawn.h"

int playCommand(const CommandLine& line) {
    ScreenChoice choice = screenChoiceOf(line);
    const Words& files = line.operands;
    if (files.empty()) return usageError("play", "give one video file or more");
    bool readable = true;
    for (const std::string& file : files) {
        HostIo::RegularFile opened;
        if (HostIo::Result<> open = opened.Open(file, HostIo::Links::Follow); !open) {
            std::fprintf(stderr, "vorn play: cannot read %s: %s\n", file.c_str(), open.Failure().Reason().c_str());
            readable = false;
        }
    }
    if (!readable || !setUpRoot() || !setUpSession()) return 1;
    VornHost::ProgramLaunch player;
    std::string failure;
    if (!VornHost::prepareLaunch(std::vector<std::string>{PLAYER_PROGRAM}, &player, &failure)) {
        std::fprintf(stderr, "vorn play: no player under %s (%s); build it first\n", VornHost::rootDirectory().c_str(),
                     failure.c_str());
        return 1;
    }

    // The program ends first; this process stays to remove the files.
    passStopsToChild();
    ScreenForRuns screen("vorn play", choice, player.environment);
    int firstFailure = 0;
    for (const std::string& file : files) {
        // One file at a time, so that a long list never needs the room of all.
        OwnFiles brought("vorn play");
        std::string virtualPath =
            std::string(USER_FILES_FOLDER) + "/" + std::filesystem::path(file).filename().string();
        VornHost::ProgramLaunch run = player;
        run.arguments.push_back(virtualPath);
        int exitCode = 1;
        if (brought.create() && brought.bring(virtualPath, file)) {
            brought.setIn(&run.environment);
            exitCode = runProgram(run, screen);
        }
        if (firstFailure == 0) firstFailure = exitCode;
        if (stopReceived() != 0) return firstFailure != 0 ? firstFailure : 128 + stopReceived();
        // Closing the window that was opened for the player stops the rest.
        if (screen.closed()) break;
    }
    return firstFailure;
}
