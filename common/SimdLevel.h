// The processor's vector instructions a decoder may use, and VORN_SIMD,
// which forces a lower level than the processor has (avx2, sse2 or none).
// Each decoder picks its code path from simd_level_at_start() once; tools
// check VORN_SIMD first with simd_environment_problem(), programs take
// what the variable allows without a word.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

enum class SimdLevel { None = 0, Sse2 = 1, Avx2 = 2 };

// Every level, lowest first: the order tests visit them in.
const SimdLevel SIMD_LEVELS[] = {SimdLevel::None, SimdLevel::Sse2, SimdLevel::Avx2};

const char SIMD_VARIABLE[] = "VORN_SIMD";

inline const char* simd_level_name(SimdLevel level) {
    switch (level) {
    case SimdLevel::Avx2:
        return "avx2";
    case SimdLevel::Sse2:
        return "sse2";
    case SimdLevel::None:
        break;
    }
    return "none";
}

inline bool parse_simd_level(const char* text, SimdLevel* level) {
    for (SimdLevel candidate : SIMD_LEVELS) {
        if (std::strcmp(text, simd_level_name(candidate)) == 0) {
            *level = candidate;
            return true;
        }
    }
    return false;
}

// The highest level this processor runs.
inline SimdLevel processor_simd_level() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    return SimdLevel::Sse2;  // part of every x86-64 processor
#else
    return SimdLevel::None;
#endif
}

// Empty when VORN_SIMD is unset or names a level this processor runs;
// otherwise why not, for a tool to print before it refuses to start.
inline std::string simd_environment_problem() {
    const char* text = std::getenv(SIMD_VARIABLE);
    if (text == nullptr || *text == '\0') return "";
    SimdLevel level;
    if (!parse_simd_level(text, &level))
        return std::string(SIMD_VARIABLE) + "=" + text + " is no level; use avx2, sse2 or none, or unset it";
    if (level > processor_simd_level())
        return std::string(SIMD_VARIABLE) + "=" + text + " asks for more than this processor has (at most " +
               simd_level_name(processor_simd_level()) + "); use a lower level or unset it";
    return "";
}

// The processor's level, or the lower one VORN_SIMD names; a value that is
// no level, or one above the processor's, leaves the processor's.
inline SimdLevel simd_level_at_start() {
    const SimdLevel best = processor_simd_level();
    const char* text = std::getenv(SIMD_VARIABLE);
    SimdLevel wanted;
    if (text == nullptr || !parse_simd_level(text, &wanted)) return best;
    return wanted < best ? wanted : best;
}

// Which of a decoder's code paths, one per level in the order of
// SIMD_LEVELS, its next decodings take: simd_level_at_start()'s, until use
// chooses another (at most the processor's; it returns the level taken).
template <typename Path>
class SimdPaths {
public:
    explicit SimdPaths(const Path* paths) : paths_(paths), chosen_(&paths[static_cast<int>(simd_level_at_start())]) {}
    const Path* chosen() const { return chosen_; }
    SimdLevel use(SimdLevel level) {
        if (level > processor_simd_level()) level = processor_simd_level();
        chosen_ = &paths_[static_cast<int>(level)];
        return level;
    }

private:
    const Path* paths_;
    const Path* chosen_;
};
