// The vorn command's subcommands; each takes the words after its name and
// returns the process's exit code.
#pragma once

#include <string>
#include <vector>

using Words = std::vector<std::string>;

// The screen window's title and its name in the session's process registry.
const char SCREEN_NAME[] = "vorn screen";

int runCommand(const Words& words);
int screenCommand(const Words& words);
int keyCommand(const Words& words);
int keyboardCommand(const Words& words);
int shotCommand(const Words& words);
int psCommand(const Words& words);

// Prints the usage of one subcommand (or all) to stderr; returns 2.
int usageError(const std::string& command, const std::string& problem);
