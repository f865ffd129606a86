// The client's own formatted output: a small printf dialect that prints
// through the kernel's console call. Include it as "netbuftest/stdio.h":
// this folder must never be on the include path, or it would hide <stdio.h>.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats and prints through syscall_print. Text longer than
// LOGPRINTF_LIMIT characters is preceded by "logprintf:overflow" and cut
// to its first LOGPRINTF_LIMIT characters.
void logprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
const int LOGPRINTF_LIMIT = 512;

// Formats into `buffer` without a bound, ends it with a NUL and returns the
// length without the NUL; a null buffer gives 0.
int vsformat(char* buffer, const char* format, va_list arguments);

// As vsformat for a buffer that holds `size` characters and the NUL. A
// longer result is an error of the caller: the assertion line, exit(1).
int vsnformat(char* buffer, size_t size, const char* format, va_list arguments);
