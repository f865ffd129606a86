// vorn key NAME...: each key pressed and released, sent by the session's
// keyboard server.
#include <cstdio>

#include "Commands.h"
#include "Environment.h"
#include "KeyNames.h"
#include "KeyboardService.h"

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
            std::fprintf(stderr, "vorn key: no program took %s: the %d registered for keys do not answer "
                                 "(stopped, or not reading their messages)\n", words[i].c_str(), registered);
        }
        allTaken = allTaken && pressTakenBy > 0;
    }
    // A script must be able to tell that its keys went nowhere.
    return allTaken ? 0 : 1;
}
