// The one error channel of the counted types: a fixed message, then exit(1).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace System {

template <typename... Args>
[[noreturn]] void FatalError(const char* format, Args... args) {
    if constexpr (sizeof...(Args) == 0) {
        std::fputs(format, stdout);
    } else {
        std::printf(format, args...);
    }
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace System
