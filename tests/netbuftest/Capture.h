// Standard output of a piece of code, read back from a temporary file (a
// pipe could fill up and block the writer).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

inline std::string captureStdout(const std::function<void()>& print) {
    FILE* file = std::tmpfile();
    if (file == nullptr) return "tmpfile failed";
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    print();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    char chunk[4096];
    ssize_t got;
    lseek(fileno(file), 0, SEEK_SET);
    while ((got = read(fileno(file), chunk, sizeof(chunk))) > 0) text.append(chunk, static_cast<size_t>(got));
    std::fclose(file);
    return text;
}
