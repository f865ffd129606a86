// Text forms of what the viewer shows, for the terminal.
#pragma once

#include <string>

#include "String.h"

std::string ToUtf8(const System::String& text);

// The rows of the thread built from `cp932`, one line each: the texts of a
// row's elements joined, a heart as "♥", pictures otherwise left out.
std::string ThreadRowsText(const std::string& cp932);
