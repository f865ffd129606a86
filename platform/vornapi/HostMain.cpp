// The host's entry: keep the command line, then run the program's own entry.
#include "ProgramEntry.h"
#include "Host.h"

int main(int argc, char** argv) {
    VornHost::start(argc, argv);
    return ProgramEntry();
}
