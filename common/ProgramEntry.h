// The entry routine shared by every program. Each program defines its two
// static-object lists (-1, functions..., 0) and its main function.
#pragma once

#include <cstdint>

#include "List.h"

extern const intptr_t ProgramConstructors[];
extern const intptr_t ProgramDestructors[];
int ProgramMain(List<char*>* arguments);

// A list entry for a function that takes and returns nothing.
inline intptr_t ListEntry(void (*function)()) { return reinterpret_cast<intptr_t>(function); }

int ProgramEntry();
