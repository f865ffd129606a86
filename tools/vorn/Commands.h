// The vorn command's subcommands; each takes the words after its name, split
// into options (only those it knows reach it) and operands, and returns the
// process's exit code.
#pragma once

#include <string>
#include <vector>

#include "ToolOptions.h"

using Words = std::vector<std::string>;
using CommandLine = ToolOptions::CommandLine;

int runCommand(const CommandLine& line);
int screenCommand(const CommandLine& line);
int keyCommand(const CommandLine& line);
int keyboardCommand(const CommandLine& line);
int desktopCommand(const CommandLine& line);
int shotCommand(const CommandLine& line);
int psCommand(const CommandLine& line);
int viewCommand(const CommandLine& line);
int playCommand(const CommandLine& line);
int showCommand(const CommandLine& line);

// What --screen and --no-screen asked for.
enum class ScreenChoice;
ScreenChoice screenChoiceOf(const CommandLine& line);

// Prints the usage of one subcommand (or all) to stderr; returns 2.
int usageError(const std::string& command, const std::string& problem);
