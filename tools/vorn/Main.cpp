// vorn: runs the system's programs on this host and gives their session a
// screen and a keyboard.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "KeyNames.h"

namespace {

// One row of the table behind dispatch, help and usage errors. `main` finds the row by `name`,
// checks the command line against `options` and calls `run`, whose result becomes vorn's exit
// code.
struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    int (*run)(const CommandLine&);
    // The option spellings the command accepts. `main` refuses any other before `run` is called,
    // and the handlers lean on that: `screenChoiceOf` takes whatever is not --screen for
    // --no-screen, and `desktopOptions` takes its last remaining case for --shot. A new option
    // needs an entry here and a branch in its handler.
    std::vector<std::string> options;
    // Options end at the first operand: the rest is another program's line.
    bool passesTheRestOn;
};

// Declared ahead of the table because the table holds its address, while its body walks the table.
int helpCommand(const CommandLine& line);

// The order of the rows is the order in which `vorn help` and the usage list print them. `run`
// alone passes the rest on, so that an option after PROGRAM reaches the program instead of being
// read as vorn's own.
const Command COMMANDS[] = {
    {"run", "vorn run [--screen|--no-screen] [--] PROGRAM [ARGUMENTS...]",
     "Runs PROGRAM, a path on the system's disk such as /APPS/VORNPEG.EX2, in the\n"
     "session and waits for it; its exit code is vorn's. When the program first\n"
     "draws on the screen it gets a screen window, if a display exists and no\n"
     "screen or desktop runs yet (--screen: from the start, --no-screen: never);\n"
     "that window closes with it, and closing it ends the program.",
     runCommand, {"--screen", "--no-screen"}, true},
    {"desktop", "vorn desktop [--size WIDTHxHEIGHT] [--depth 16|32] [--shot FILE.png] [--no-launcher]",
     "Opens the system's screen with its window system: one window of 1024x768\n"
     "(--size for another) in which the session's programs show their windows,\n"
     "starting with the launcher (--no-launcher: none). It is the session's frame\n"
     "buffer, 16 bits deep unless --depth 32, and its keyboard: programs that draw\n"
     "straight to the screen take it while they run, and keys typed while no window\n"
     "has the focus go to the programs registered for keys. Closing it (its window,\n"
     "Ctrl-C, SIGTERM) ends every program in it. With no display, or with\n"
     "VORN_GUI=headless, it runs without a window; --shot writes the whole desktop\n"
     "as it looked when it was closed.",
     desktopCommand, {"--size", "--depth", "--shot", "--no-launcher"}, false},
    {"screen", "vorn screen",
     "Opens a window that shows the session's frame buffer as it changes. It is the\n"
     "keyboard: keys pressed in it go to every program registered for keys.",
     screenCommand, {}, false},
    {"key", "vorn key KEY...",
     "Presses and releases each KEY in turn, sent by the keyboard server to every\n"
     "program registered for keys. Exits with 1 when no program took them.\nKEY is one of:",
     keyCommand, {}, false},
    {"keyboard", "vorn keyboard",
     "The session's keyboard server, which sends the keys of vorn key and of the\n"
     "screen window. They start it when none runs; it ends on its own once no\n"
     "program has been registered for keys for a few seconds.",
     keyboardCommand, {}, false},
    {"view", "vorn view FILE...",
     "Opens the thread viewer with up to ten thread files of your own as its tabs\n"
     "2, 3, ... in the order given, the other tabs empty. A FILE is a .DT2, a\n"
     "board's dat file (Shift_JIS lines name<>mail<>date<>body<>title) or the same\n"
     "lines in UTF-8, told apart by their content. The installed viewer runs with\n"
     "them laid over its bundle; the system's disk is not changed.",
     viewCommand, {}, false},
    {"play", "vorn play [--screen|--no-screen] FILE...",
     "Plays each video FILE of this host with the installed player, one after the\n"
     "other, on the screen as vorn run does. Its exit code is the first non-zero\n"
     "one of the player's runs, else 0.",
     playCommand, {"--screen", "--no-screen"}, false},
    {"show", "vorn show [--screen|--no-screen] PATH...",
     "Runs the slide show over the JPEG pictures and MPEG-1 videos given, files or\n"
     "folders (their files in name order), as a deck of its own. Files that are\n"
     "neither are left out, each with a line that says why.",
     showCommand, {"--screen", "--no-screen"}, false},
    {"shot", "vorn shot FILE.png", "Writes the session's frame buffer to FILE.png.", shotCommand, {}, false},
    {"ps", "vorn ps", "Lists the programs running in the session: thread id and name.", psCommand, {}, false},
    {"help", "vorn help [COMMAND]", "Explains each command, or one.", helpCommand, {}, false},
};

void printHelp(const Command& command) {
    std::printf("%s\n", command.synopsis);
    std::printf("%s\n", command.help);
    // The help text of `key` ends with "KEY is one of:", so the list of names has to be printed
    // right after it.
    if (std::strcmp(command.name, "key") == 0) std::printf("%s\n", keyNamesHelp());
}

// The result points into the constant table, so it stays valid for the whole run. Null means that
// no row has this name, and callers must test for it.
const Command* find(const std::string& name) {
    for (const Command& command : COMMANDS)
        if (name == command.name) return &command;
    return nullptr;
}

int helpCommand(const CommandLine& line) {
    const Words& words = line.operands;
    // `vorn help` explains every row, `vorn help ps` just one; a second name is refused rather
    // than ignored.
    if (words.size() > 1) return usageError("help", "give at most one command");
    if (words.size() == 1) {
        const Command* command = find(words[0]);
        if (command == nullptr) return usageError("", "unknown command " + words[0]);
        printHelp(*command);
        return 0;
    }
    std::printf("vorn: runs the system's programs in a session on this host.\n"
                "The session is VORN_SESSION (else a private folder of this user), the\n"
                "system's disk VORN_ROOT (else the build's root beside this tool), the\n"
                "screen's size VORN_SCREEN=WIDTHxHEIGHTxBPP (else 640x480x16).\n\n");
    for (const Command& command : COMMANDS) {
        printHelp(command);
        std::printf("\n");
    }
    return 0;
}

}  // namespace

// Prints the problem and returns 2, so that a handler can write `return usageError(...)`. For
// example, ("ps", "takes no arguments") prints "vorn ps: takes no arguments" and then the synopsis
// of `ps`. When `command` matches no row, the synopsis of each command is listed instead.
int usageError(const std::string& command, const std::string& problem) {
    std::fprintf(stderr, "vorn%s%s: %s\n", command.empty() ? "" : " ", command.c_str(), problem.c_str());
    const Command* known = find(command);
    if (known != nullptr) {
        std::fprintf(stderr, "usage: %s\n", known->synopsis);
    } else {
        std::fprintf(stderr, "usage:\n");
        for (const Command& each : COMMANDS) std::fprintf(stderr, "  %s\n", each.synopsis);
    }
    std::fprintf(stderr, "'vorn help' explains each command.\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return usageError("", "give a command");
    std::string name = argv[1];
    // Tested before the table is searched, since neither spelling is a row. A fresh CommandLine
    // has no operands, which makes `helpCommand` explain all commands.
    if (name == "--help" || name == "-h") return helpCommand(CommandLine());
    const Command* command = find(name);
    // Reading `name[0]` is valid even for an empty argument: a std::string then gives '\0', and
    // the message says "unknown command".
    if (command == nullptr) return usageError("", (name[0] == '-' ? "unknown option " : "unknown command ") + name);
    // With argc 2 both pointers are equal and the list of words is empty. The row has to be known
    // by now, because it decides whether options end at the first operand.
    CommandLine line = ToolOptions::split(Words(argv + 2, argv + argc), command->passesTheRestOn);
    // Looked at before the options are checked, so a request for help is answered even when the
    // line also has an unknown option.
    if (line.help) {
        printHelp(*command);
        return 0;
    }
    std::string unknown = ToolOptions::unknownOption(line, command->options);
    if (!unknown.empty()) return usageError(command->name, "unknown option " + unknown);
    return command->run(line);
}
