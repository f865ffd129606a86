// vorn key NAME...: each key pressed and released, sent by the session's
// keyboard server.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Environment.h"
#include "KeyNames.h"
#include "KeyboardService.h"

namespace {

struct RegisteredProgram {
    std::string name;
    std::string pid;
    bool stopped;
};

std::vector<RegisteredProgram> registeredPrograms() {
    std::vector<VornHost::ProcessEntry> running = VornHost::runningProcesses();
    std::vector<RegisteredProgram> programs;
    for (uint32_t tid : VornHost::keyboardRegistrations()) {
        RegisteredProgram program{"a program", std::to_string(tid), VornHost::processStopped(static_cast<pid_t>(tid))};
        for (const VornHost::ProcessEntry& entry : running)
            if (entry.tid == tid) program.name = entry.name;
        programs.push_back(program);
    }
    return programs;
}

std::string describe(const RegisteredProgram& program) {
    return program.name + " (process " + program.pid + ")";
}

// What each program registered for keys is doing instead of reading them,
// and what the user can do about it.
std::string whyUnanswered() {
    std::string said;
    for (const RegisteredProgram& program : registeredPrograms()) {
        if (!said.empty()) said += "; ";
        said += describe(program) + (program.stopped ? " is stopped: `kill -CONT " + program.pid + "` resumes it"
                                                     : " does not read its messages: wait for it, or end it with `kill " +
                                                           program.pid + "`");
    }
    return said;
}

}  // namespace

int keyCommand(const CommandLine& line) {
    const Words& words = line.operands;
    if (words.empty()) return usageError("key", "give at least one key name");
    std::vector<uint32_t> codes;
    for (const std::string& name : words) {
        uint32_t code = 0;
        if (!keyCodeOf(name, &code)) return usageError("key", "unknown key name " + name);
        codes.push_back(code);
    }
    if (!setUpSession()) return 1;
    if (!VornHost::joinSession("vorn key")) {
        std::fprintf(stderr, "vorn key: cannot join the session\n");
        return 1;
    }
    // A key counts as taken when a program took its press: the release may
    // find none, as after an Esc that ends the program.
    bool allTaken = true;
    for (size_t i = 0; i < codes.size(); i++) {
        int registered = 0;
        int pressTakenBy = sendKeyThroughService(codes[i], true, "vorn key", &registered);
        if (pressTakenBy < 0 || sendKeyThroughService(codes[i], false, "vorn key") < 0) return 1;
        if (pressTakenBy == 0 && registered == 0) {
            std::fprintf(stderr, "vorn key: no program took %s: none is registered for keys\n", words[i].c_str());
        } else if (pressTakenBy == 0) {
            std::fprintf(stderr, "vorn key: no program took %s: the %d registered for keys do not answer: %s\n",
                         words[i].c_str(), registered, whyUnanswered().c_str());
        }
        allTaken = allTaken && pressTakenBy > 0;
    }
    // Taken into the queue of a stopped program, they are read only once it
    // runs again.
    if (allTaken)
        for (const RegisteredProgram& program : registeredPrograms())
            if (program.stopped)
                std::fprintf(stderr, "vorn key: %s is stopped: the keys wait in its queue until `kill -CONT %s` resumes it\n",
                             describe(program).c_str(), program.pid.c_str());
    // A script must be able to tell that its keys went nowhere.
    return allTaken ? 0 : 1;
}
