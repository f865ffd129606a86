// One program's connection to the desktop: reads its records, checks them
// and carries them out; sends it its events without ever waiting on it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "DesktopProtocol.h"
#include "Window.h"

namespace Desktop {

class DesktopServer;

class ClientConnection final : public WindowOwner {
public:
    ClientConnection(DesktopServer& server, int fd, pid_t pid, std::string programName);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    int descriptor() const { return fd; }
    pid_t pid() const { return process; }
    const std::string& programName() const override { return program; }

    // Reads and carries out what has arrived (a bounded number of records,
    // so that one busy client cannot starve the others). False when the
    // connection has ended: `why` is empty when the client closed it, else
    // the reason it was cut off.
    bool service(std::string* why);

    void sendEvent(const DesktopMessage& message) override;
    uint64_t droppedEvents() const { return dropped; }

    const std::map<uint32_t, std::unique_ptr<Window>>& windows() const { return ownWindows; }
    bool holdsScreen() const { return screenHeld; }
    void setHoldsScreen(bool held) { screenHeld = held; }

private:
    // Carries out one record; false, with the reason, when it cuts the client off.
    bool obey(const DesktopMessage& message, int passedFd, std::string* why);
    Window* windowFor(const DesktopMessage& message, std::string* why);

    DesktopServer& server;
    int fd;
    pid_t process;
    std::string program;
    bool greeted = false;
    bool screenHeld = false;
    // It was sent a key or a click since its last commit.
    bool userWaits = false;
    uint64_t dropped = 0;
    std::map<uint32_t, std::unique_ptr<Window>> ownWindows;
};

}  // namespace Desktop
