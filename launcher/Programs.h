// What the launcher does without a window: find another launcher in the
// process list, gather the program names of a directory listing, and turn a
// button's text into the command line that starts it.
#pragma once

#include <cstdint>

#include "ArrayList.h"
#include "CString.h"
#include "String.h"
#include "vornapi.h"

// The folder whose programs get a button.
extern const char APPLICATIONS_DIRECTORY[];

// Reads the process-list snapshot through `readRecord` to its end; true when
// a record carries exactly `name` with a thread id other than `ownTid`.
bool SeesOtherProcess(const VornAPI::CString& name, uint32_t ownTid, int (*readRecord)(void* record));

// The program names of a folder, in listing order; null when the folder
// cannot be read.
System::Pointer<System::Collections::ArrayList<System::String>> ReadProgramNames(const char* directory);

// Appends the names of the listing's entries that end with a program suffix,
// in listing order. A listing shorter than its count says is read only as
// far as it goes.
void AddProgramNames(System::Collections::ArrayList<System::String>& programs, const vornapi_cmemoryinfo& listing);

// "/APPS/VORNFRMS/" + name; a bundle NAME.APP starts NAME.APP/NAME.EX2.
System::String ProgramPath(const System::String& name);

// The path as a NUL-terminated 8-bit command line of one word (quoted when
// it holds a space): code points above 127 become "?".
Array<char> ToCommandText(const System::String& path);
