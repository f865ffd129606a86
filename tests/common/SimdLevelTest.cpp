// VORN_SIMD: the names it takes, what tools are told of a wrong value, and
// the level decoders start with.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SimdLevel.h"

namespace {

// Sets VORN_SIMD (or unsets it, for null) while it lives.
class SimdVariable {
public:
    explicit SimdVariable(const char* value) {
        if (value != nullptr)
            setenv(SIMD_VARIABLE, value, 1);
        else
            unsetenv(SIMD_VARIABLE);
    }
    ~SimdVariable() { unsetenv(SIMD_VARIABLE); }
};

TEST(SimdLevel, ToolsAreToldOfAWrongValueAndDecodersStartAtTheAllowedLevel) {
    const SimdLevel best = processor_simd_level();
    struct Case {
        const char* value;  // null: unset
        bool refused;
        SimdLevel start;
    };
    const Case cases[] = {
        {nullptr, false, best},
        {"", false, best},
        {"none", false, SimdLevel::None},
        {"sse2", false, best < SimdLevel::Sse2 ? best : SimdLevel::Sse2},
        {"avx2", best < SimdLevel::Avx2, best},
        {"AVX2", true, best},
        {"sse", true, best},
        {"none ", true, best},
    };
    for (const Case& c : cases) {
        const SimdVariable set(c.value);
        const char* shown = c.value ? c.value : "(unset)";
        const std::string problem = simd_environment_problem();
        EXPECT_EQ(!problem.empty(), c.refused) << shown << ": " << problem;
        if (c.refused) {
            EXPECT_NE(problem.find(std::string("VORN_SIMD=") + c.value), std::string::npos) << problem;
        }
        EXPECT_EQ(simd_level_at_start(), c.start) << shown;
    }
}

TEST(SimdLevel, NamesReadBack) {
    for (SimdLevel level : SIMD_LEVELS) {
        SimdLevel read = SimdLevel::None;
        ASSERT_TRUE(parse_simd_level(simd_level_name(level), &read));
        EXPECT_EQ(read, level);
    }
}

// A choice above the processor's level takes the processor's.
TEST(SimdLevel, PathsNeverGoBeyondTheProcessor) {
    const int paths[] = {0, 1, 2};
    SimdPaths<int> choice(paths);
    for (SimdLevel level : SIMD_LEVELS) {
        const SimdLevel taken = choice.use(level);
        EXPECT_EQ(taken, level <= processor_simd_level() ? level : processor_simd_level());
        EXPECT_EQ(*choice.chosen(), static_cast<int>(taken));
    }
}

}  // namespace
