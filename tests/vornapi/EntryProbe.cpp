// Prints the order of its static constructors, main and destructors, its
// arguments, and exits with the code its first argument names.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ProgramEntry.h"

namespace {
void constructFirst() { std::printf("c1 "); }
void constructSecond() { std::printf("c2 "); }
void destroySecond() { std::printf("d2 "); }
void destroyFirst() { std::printf("d1"); }
}  // namespace

const intptr_t ProgramConstructors[] = {-1, ListEntry(constructFirst), ListEntry(constructSecond), 0};
const intptr_t ProgramDestructors[] = {-1, ListEntry(destroySecond), ListEntry(destroyFirst), 0};

int ProgramMain(List<char*>* arguments) {
    std::printf("main(%d)", arguments->size());
    for (int i = 0; i < arguments->size(); i++) std::printf(" [%s]", arguments->get(i));
    std::printf(" ");
    if (arguments->get(arguments->size()) != nullptr) std::printf("get past the end is not empty ");
    if (arguments->size() > 0 && std::strcmp(arguments->get(0), "fail") == 0) std::exit(1);
    return arguments->size() > 0 ? std::atoi(arguments->get(0)) : 0;
}
