// How a command line for vornapi_call_process_execute_file becomes the
// started program's words: it is split at spaces, except inside double
// quotes, which group a stretch (spaces included) into the word and are
// dropped; inside quotes a backslash takes the next character as it is
// (\" and \\). Outside quotes every character but the space stands for
// itself, so a line without a double quote splits at every space.
#pragma once

#include <string>
#include <vector>

namespace VornCommandLine {

inline std::vector<std::string> words(const char* line) {
    std::vector<std::string> result;
    std::string word;
    bool inWord = false, quoted = false;
    for (const char* c = line; *c != '\0'; c++) {
        if (quoted) {
            if (*c == '"') {
                quoted = false;
            } else if (*c == '\\' && c[1] != '\0') {
                word += *++c;
            } else {
                word += *c;
            }
        } else if (*c == ' ') {
            if (inWord) result.push_back(word);
            word.clear();
            inWord = false;
        } else if (*c == '"') {
            quoted = inWord = true;
        } else {
            word += *c;
            inWord = true;
        }
    }
    if (inWord) result.push_back(word);
    return result;
}

// The word as words() gives it back whole: as it is when it holds no space
// and no double quote, quoted otherwise.
inline std::string word(const std::string& text) {
    if (!text.empty() && text.find_first_of(" \"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace VornCommandLine
