// Whole-buffer bzip2 for thread files.
#pragma once

#include <string>

// False when bzip2 cannot compress (it runs out of memory).
bool Bzip2Compress(const std::string& plain, std::string* compressed);
// Every stream of a possibly concatenated file; false when any stream is
// damaged or cut short.
bool Bzip2Decompress(const std::string& compressed, std::string* plain);
