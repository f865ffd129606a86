// Sums of pixel sizes that cannot overflow. Rows of text are never wrapped,
// so one can be wider than an int counts; its width then stays at the
// largest int, beyond every bitmap, so nothing drawn there shows.
#pragma once

#include <climits>

inline int SaturatingAdd(int a, int b) {
    int sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT_MAX : INT_MIN;
}
