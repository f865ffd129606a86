// The desktop server in the test's own process on a headless host screen,
// with the test process as a program of a private session.
#pragma once

#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../support/PrivateSession.h"
#include "DesktopServer.h"
#include "FakeClient.h"
#include "Services.h"

class DesktopSession : public PrivateSession {
public:
    void SetUp() override {
        PrivateSession::SetUp();
        ASSERT_TRUE(VornHost::joinSession("DESKTOPTEST.EX2"));
    }
};

class LocalDesktop {
public:
    explicit LocalDesktop(Desktop::FrameBuffer* frameBuffer = nullptr, Desktop::DesktopSize size = {1024, 768},
                          int refreshHz = Desktop::DEFAULT_REFRESH_HZ, const std::string& socketName = "")
        : host(refreshHz), server(host, size, frameBuffer) {
        std::string why;
        // The session's own socket name only where programs are to find it.
        socket = VornHost::sessionFile(socketName.empty() ? "local-desktop-" + std::to_string(++made) + ".sock"
                                                          : socketName);
        int listener = Desktop::OpenListeningSocket(socket, &why);
        EXPECT_GE(listener, 0) << why;
        server.serve(listener, socket);
        server.setUnclaimedKeys([this](uint32_t code, bool pressed) {
            if (pressed) unclaimedKeys.push_back(code);
        });
    }

    // Turns the server until `condition` holds; false if it never does
    // within many turns (each waits at most 5 ms for work).
    bool runUntil(const std::function<bool()>& condition) {
        for (int turn = 0; turn < 4000; turn++) {
            if (condition()) return true;
            server.turn(5);
        }
        return condition();
    }
    // A client that has said HELLO and been welcomed.
    std::unique_ptr<FakeClient> connect() {
        auto client = std::make_unique<FakeClient>(socket);
        EXPECT_TRUE(client->connected());
        client->hello();
        EXPECT_TRUE(runUntil([&] { return client->read() && client->find(Desktop::MessageType::WELCOME); }));
        return client;
    }
    // Until the client has its FRAME_DONE for window `id`.
    bool shown(FakeClient& client, uint32_t id) {
        return runUntil([&] { return client.read() && client.find(Desktop::MessageType::FRAME_DONE, id); });
    }
    // Until the client has the FRAME_DONE of its commit `serial`.
    bool frameDone(FakeClient& client, uint32_t serial) {
        return runUntil([&] {
            client.read();
            for (const Desktop::DesktopMessage& m : client.received)
                if (m.type == Desktop::MessageType::FRAME_DONE && m.value == serial) return true;
            return false;
        });
    }

    uint32_t pixel(int x, int y) { return server.compositor().picture().GetPixel(x, y) & 0xFFFFFF; }
    void inject(Desktop::HostEvent event) { host.inject(event); }
    void pointer(int x, int y) { inject(Desktop::HostEvent{Desktop::HostEvent::Kind::POINTER, x, y}); }
    void button(bool pressed) {
        Desktop::HostEvent event{Desktop::HostEvent::Kind::BUTTON};
        event.button = Desktop::BUTTON_LEFT;
        event.pressed = pressed;
        inject(event);
    }
    void click(int x, int y) {
        pointer(x, y);
        button(true);
        button(false);
    }
    void key(uint32_t code) {
        Desktop::HostEvent event{Desktop::HostEvent::Kind::KEY};
        event.keyCode = code;
        event.pressed = true;
        inject(event);
    }

    Desktop::HeadlessHostScreen host;
    Desktop::DesktopServer server;
    std::string socket;
    std::vector<uint32_t> unclaimedKeys;

private:
    static inline int made = 0;
};
