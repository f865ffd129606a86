// What the service library knows about the host process it runs in.
#pragma once

#include <string>
#include <vector>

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
// A folder laid over the root for one run, so that programs find a user's
// files where they look for their own: VORN_OVERLAY, a private folder of
// this user. A path names its file there first, then the root's. An overlay
// folder holding OVERLAY_OPAQUE_MARKER hides the root's folder of its path.
// Programs themselves are only ever started from the root.
inline constexpr char OVERLAY_VARIABLE[] = "VORN_OVERLAY";
inline constexpr char OVERLAY_OPAQUE_MARKER[] = ".opaque";
// Empty when none is set, or when it is not a private folder (then said once).
const std::string& overlayDirectory();

// Host path of a virtual path, the overlay's or the root's, or empty when it
// would leave them.
std::string resolvePath(const char* virtualPath);
// The same in the root alone: where programs are started from.
std::string resolveInstalledPath(const char* virtualPath);
// The host folders a virtual folder's listing is made of: the overlay's,
// then the root's unless the overlay hides it. Empty when it is neither.
std::vector<std::string> resolveFolderLayers(const char* virtualPath);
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
