// vorn screen and vorn keyboard: the platform's servers, run in this process.
#include "Commands.h"
#include "Environment.h"
#include "KeyboardService.h"
#include "ScreenWindow.h"

int screenCommand(const CommandLine& line) {
    if (!line.operands.empty()) return usageError("screen", "takes no arguments");
    if (!setUpSession()) return 1;
    return runScreenWindow();
}

int keyboardCommand(const CommandLine& line) {
    if (!line.operands.empty()) return usageError("keyboard", "takes no arguments");
    if (!setUpSession()) return 1;
    return serveKeyboard();
}
