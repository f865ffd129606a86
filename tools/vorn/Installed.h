// Where the installed programs that vorn runs for a user's files lie on the
// system's disk, and where those files go.
#pragma once

inline constexpr char PLAYER_PROGRAM[] = "/APPS/VORNPEG.EX2";
inline constexpr char SLIDE_SHOW_BUNDLE[] = "/APPS/VORNPPT.APP";
inline constexpr char SLIDE_SHOW_PROGRAM[] = "VORNPPT.EX2";
inline constexpr char SLIDE_LIST[] = "VORNPPT.INI";
// A folder the install tree does not have, for files of no program's own.
inline constexpr char USER_FILES_FOLDER[] = "/USER";
