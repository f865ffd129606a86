// vorn desktop, vorn screen and vorn keyboard: the platform's servers, run
// in this process.
#include <cstdio>

#include "Commands.h"
#include "DesktopSession.h"
#include "Environment.h"
#include "KeyboardService.h"
#include "ScreenWindow.h"

int screenCommand(const CommandLine& line) {
    if (!line.operands.empty()) return usageError("screen", "takes no arguments");
    if (!setUpSession()) return 1;
    // `startScreen` runs this command as a child and waits until the screen's main thread id
    // equals the child's pid, so the window has to run in this process.
    return runScreenWindow();
}

int keyboardCommand(const CommandLine& line) {
    if (!line.operands.empty()) return usageError("keyboard", "takes no arguments");
    if (!setUpSession()) return 1;
    return serveKeyboard();
}

namespace {

// The value of an option that takes one: the operands, in order, are the
// values of the options that take one, in the order they were given.
bool desktopOptions(const CommandLine& line, Desktop::DesktopOptions* options, std::string* problem) {
    // Index of the next unused operand. For `--size 800x600 --depth 32` the options are --size and
    // --depth and the operands 800x600 and 32, so it goes from 0 to 2.
    size_t next = 0;
    for (const std::string& option : line.options) {
        if (option == "--no-launcher") {
            options->startLauncher = false;
            continue;
        }
        if (next >= line.operands.size()) {
            *problem = option + " needs a value";
            return false;
        }
        const std::string& value = line.operands[next++];
        char rest = '\0';
        if (option == "--size") {
            int width = 0;
            int height = 0;
            // The extra %c catches trailing text: "800x600" converts two fields, "800x600a" three
            // and "800x" one, and just two is accepted.
            if (std::sscanf(value.c_str(), "%dx%d%c", &width, &height, &rest) != 2 || width < 64 || height < 64 ||
                width > 8192 || height > 8192) {
                *problem = "--size " + value + ": give WIDTHxHEIGHT, each from 64 to 8192";
                return false;
            }
            options->size = Desktop::DesktopSize{width, height};
        } else if (option == "--depth") {
            if (value != "16" && value != "32") {
                *problem = "--depth " + value + ": give 16 or 32";
                return false;
            }
            options->depth = value == "16" ? 16 : 32;
        } else {
            // --shot is what remains, as `main` has refused options outside the table's row.
            options->shotPath = value;
        }
    }
    // Operands that no option claimed are refused, not dropped.
    if (next < line.operands.size()) {
        *problem = "takes no arguments but the options' values (" + line.operands[next] + ")";
        return false;
    }
    return true;
}

}  // namespace

int desktopCommand(const CommandLine& line) {
    Desktop::DesktopOptions options;
    std::string problem;
    // Parsed before any setup, so a mistyped line fails without touching the session.
    if (!desktopOptions(line, &options, &problem)) return usageError("desktop", problem);
    if (!setUpRoot() || !setUpSession()) return 1;
    return Desktop::RunDesktop(options);
}
