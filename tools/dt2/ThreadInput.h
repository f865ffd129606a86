// Reading the thread text that dt2's commands show.
#pragma once

#include <string>

// The thread text of a .DT2 file, or of plain Shift_JIS text; false after
// saying on standard error, as dt2, what is wrong with the file.
bool ReadThreadText(const std::string& path, std::string* text);
