// A program of the session that sends the server registrations and never
// reads its own messages, so that the replies fill its queue. It says how
// many it sent, then waits until the test ends it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "NetworkServer.h"
#include "ProgramEntry.h"
#include "vornapi.h"

const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

int ProgramMain(List<char*>* arguments) {
    int count = arguments->size() == 1 ? std::atoi(arguments->get(0)) : 0;
    uint32_t server = VornAPI::Message::lookupMainThread("NESTO.EX5");
    if (count <= 0 || server == VornAPI::Message::NOT_RUNNING) return 1;
    MessageInfo registration;
    VornAPI::Message::create(&registration, MSG_NESTO_REGIST, 0, 2600, 0, nullptr);
    for (int i = 0; i < count; i++) VornAPI::Message::send(server, &registration);
    std::printf("sent %d\n", count);
    std::fflush(stdout);
    for (;;) pause();
}
