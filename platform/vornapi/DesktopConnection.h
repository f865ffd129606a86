// A program's connection to the session's desktop: connecting and greeting,
// whole records with an optional descriptor, and the end of the desktop.
#pragma once

#include <string>

#include "../desktop/DesktopProtocol.h"

namespace VornHost {

class DesktopConnection {
public:
    DesktopConnection() = default;
    ~DesktopConnection();
    DesktopConnection(const DesktopConnection&) = delete;
    DesktopConnection& operator=(const DesktopConnection&) = delete;

    // Connects to the session's desktop and greets it. False when no desktop
    // runs (or it refused us); `failure`, when given, then says why.
    bool open(std::string* failure = nullptr);
    bool isOpen() const { return socket >= 0; }
    int descriptor() const { return socket; }
    int desktopWidth() const { return width; }
    int desktopHeight() const { return height; }

    // Sends one record, with `passed` attached when it is not -1. False when
    // the desktop has gone.
    bool send(const Desktop::DesktopMessage& message, int passed = -1);
    enum class Received { Message, Nothing, Gone };
    // Waits up to `timeoutMs` (-1: for ever, 0: not at all) for one record.
    Received receive(Desktop::DesktopMessage* message, int timeoutMs);

private:
    int socket = -1;
    int width = 0;
    int height = 0;
};

// Whether a desktop runs in this session: one holds its lock and listens.
bool desktopRuns();

// What a program says when the desktop it shows on has ended; exits with 1.
[[noreturn]] void desktopGone();

}  // namespace VornHost
