// A program for the service tests: does what its first argument says, prints
// what it sees, one line each, then serves messages until told to quit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProbeProtocol.h"
#include "ProgramEntry.h"
#include "vornapi.h"

const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

namespace {

// The arguments as received, joined by "|", for the echo.
std::string argumentText;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Prints every message; answers PROBE_ECHO with the sender it saw; returns
// the exit code a PROBE_QUIT carries.
int serveMessages() {
    for (;;) {
        MessageInfo message;
        if (VornAPI::Message::receive(&message) != 0) continue;
        if (message.header == PROBE_QUIT) return static_cast<int>(message.arg1);
        say("message " + std::to_string(message.header) + " " + std::to_string(message.arg1) + " " +
            std::to_string(message.arg2) + " from " + std::to_string(message.sender) +
            (VornAPI::Message::isKeyboardServer(message.sender) ? " keyboard" : " other") + " " + message.string);
        if (message.header == PROBE_ECHO) {
            MessageInfo reply;
            VornAPI::Message::create(&reply, PROBE_ECHO_REPLY, message.sender, 0, 0, argumentText.c_str());
            VornAPI::Message::send(message.sender, &reply);
        }
    }
}

int drawPattern() {
    VornAPI::Screen screen;
    if (screen.getFrameBuffer() == nullptr || screen.getBitsPerPixel() != 16) return 2;
    uint16_t* pixels = static_cast<uint16_t*>(screen.getFrameBuffer());
    for (int y = 0; y < screen.getHeight(); y++)
        for (int x = 0; x < screen.getWidth(); x++)
            pixels[y * screen.getWidth() + x] = ProbePatternPixel(x, y, screen.getWidth(), screen.getHeight());
    say("drawn " + std::to_string(screen.getWidth()) + "x" + std::to_string(screen.getHeight()));
    return 0;
}

// Kept until exit, which is when the block goes.
vornapi_cmemoryinfo* block = nullptr;

int shareText(const char* text) {
    uint32_t size = static_cast<uint32_t>(std::strlen(text) + 1);
    block = vornapi_cmemoryinfo_new();
    if (vornapi_cmemoryinfo_create(block, size, 0) == 0) return 2;
    std::memcpy(block->Data, text, size);
    say("shared " + std::to_string(block->Handle) + " " + std::to_string(block->Size));
    return 0;
}

int startProgram(List<char*>* arguments) {
    std::string commandLine;
    for (int i = 1; i < arguments->size(); i++) commandLine += std::string(i > 1 ? " " : "") + arguments->get(i);
    say("exec " + std::to_string(vornapi_call_process_execute_file(commandLine.c_str(), 0)));
    return 0;
}

}  // namespace

int ProgramMain(List<char*>* arguments) {
    for (int i = 0; i < arguments->size(); i++) argumentText += std::string(i > 0 ? "|" : "") + arguments->get(i);
    std::string mode = arguments->size() > 0 ? arguments->get(0) : "";
    int result = 0;
    if (mode == "keys") {
        if (vornapi_register_to_server(1, 1) == 0) return 3;
    } else if (mode == "draw") {
        result = drawPattern();
    } else if (mode == "share" && arguments->size() > 1) {
        result = shareText(arguments->get(1));
    } else if (mode == "exec") {
        result = startProgram(arguments);
    } else if (mode == "exit") {
        // Through exit, as programs that stop on an error do.
        std::exit(arguments->size() > 1 ? std::atoi(arguments->get(1)) : 0);
    } else if (mode != "wait") {
        say("usage: PROBE.EX2 wait|keys|draw|share TEXT|exec COMMAND...|exit CODE");
        return 2;
    }
    if (result != 0) return result;
    say("ready " + std::to_string(syscall_get_tid()));
    return serveMessages();
}
