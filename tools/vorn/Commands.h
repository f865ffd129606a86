// The vorn command's subcommands; each takes the words after its name and
// returns the process's exit code.
#pragma once

#include <string>
#include <vector>

using Words = std::vector<std::string>;

int runCommand(const Words& words);
int screenCommand(const Words& words);
int keyCommand(const Words& words);
int shotCommand(const Words& words);
int psCommand(const Words& words);
int viewCommand(const Words& words);

// Prints the usage of one subcommand (or all) to stderr; returns 2.
int usageError(const std::string& command, const std::string& problem);
