// The user tools' command lines. A word that starts with "-" is an option
// (but "-" alone, which names standard input or output), up to "--", which
// ends the options; "--help" and "-h" ask for the usage. A tool that hands
// the rest of its line to another program ends its options at the first
// operand as well.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ToolOptions {

struct CommandLine {
    std::vector<std::string> options;  // as given, "--help" and "-h" left out
    std::vector<std::string> operands;
    bool help = false;

    bool has(const char* option) const {
        for (const std::string& given : options)
            if (given == option) return true;
        return false;
    }
};

inline CommandLine split(const std::vector<std::string>& words, bool firstOperandEndsOptions = false) {
    CommandLine line;
    bool inOptions = true;
    for (const std::string& word : words) {
        if (inOptions && word == "--") {
            inOptions = false;
        } else if (inOptions && word.size() > 1 && word[0] == '-') {
            if (word == "--help" || word == "-h")
                line.help = true;
            else
                line.options.push_back(word);
        } else {
            line.operands.push_back(word);
            if (firstOperandEndsOptions) inOptions = false;
        }
    }
    return line;
}

inline CommandLine split(int argc, char** argv) { return split(std::vector<std::string>(argv + 1, argv + argc)); }

// The first option that is not among `known`, or "" when there is none.
inline std::string unknownOption(const CommandLine& line, const std::vector<std::string>& known) {
    for (const std::string& given : line.options) {
        bool found = false;
        for (const std::string& option : known) found |= given == option;
        if (!found) return given;
    }
    return std::string();
}

// For an unknown option: names it and the usage on standard error; the
// exit code of a usage error.
inline int refuse(const char* tool, const std::string& option, const char* usage) {
    std::fprintf(stderr, "%s: unknown option %s\n%s", tool, option.c_str(), usage);
    return 2;
}

// What `start` returns when the tool goes on with its line.
constexpr int GO_ON = -1;

// The common start of a tool: --help prints the usage (exit code 0), an
// option outside `known` is refused (2). Returns the exit code when the
// tool ends here, else GO_ON with `line` filled in.
inline int start(int argc, char** argv, const char* tool, const char* usage, const std::vector<std::string>& known,
                 CommandLine* line) {
    *line = split(argc, argv);
    if (line->help) {
        std::fputs(usage, stdout);
        return 0;
    }
    std::string unknown = unknownOption(*line, known);
    if (!unknown.empty()) return refuse(tool, unknown, usage);
    return GO_ON;
}

}  // namespace ToolOptions
