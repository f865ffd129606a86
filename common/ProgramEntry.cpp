#include "ProgramEntry.h"

#include "vornapi.h"

int ProgramEntry() {
    vornapi_initialize_memory(67108864);
    setConstructorList(ProgramConstructors);
    invokeFuncList(ProgramConstructors);
    int result = user_start_impl(ProgramMain);
    invokeFuncList(ProgramDestructors);
    return result;
}
