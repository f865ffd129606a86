// What the service library knows about the host process it runs in.
#pragma once

#include <string>

namespace VornHost {

// The file that marks the virtual disk's root folder; the build writes it.
inline constexpr char ROOT_MARKER[] = VORN_ROOT_MARKER;

// Called first from main: keeps the command line for the argument list.
void start(int argc, char** argv);
int argumentCount();
char* argument(int index);  // index 0 is the program's file, as on the host

// Host folder of the virtual disk: VORN_ROOT, else the nearest folder above
// the executable that holds the root marker. Empty when there is none.
const std::string& rootDirectory();
// Host path of a virtual path, or empty when it would leave the root.
std::string resolvePath(const char* virtualPath);
// Virtual path of a host path inside the root ("" for the root itself), or
// false when the host path lies outside it.
bool virtualPathOf(const std::string& hostPath, std::string* virtualPath);

// This process's own executable file.
std::string executablePath();

// The session folder (mode 0700, ours), created on first use; empty when it
// cannot be made safely.
const std::string& sessionDirectory();
// Whether the session folder, once made, is no longer there (removed while
// programs run).
bool sessionGone();

}  // namespace VornHost
