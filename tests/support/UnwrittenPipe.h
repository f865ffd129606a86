// A named pipe that nothing writes to: opening it for reading waits for a
// writer unless the reader takes care not to.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class UnwrittenPipe {
public:
    explicit UnwrittenPipe(std::string path) : path(std::move(path)) { made = mkfifo(this->path.c_str(), 0600) == 0; }
    UnwrittenPipe(const UnwrittenPipe&) = delete;
    UnwrittenPipe& operator=(const UnwrittenPipe&) = delete;
    ~UnwrittenPipe() { unlink(path.c_str()); }

    bool Made() const { return made; }

    // Runs `read` and tells whether it came back by itself. A read still
    // waiting after `seconds` is woken by opening the pipe for writing once,
    // so that a reader that blocks fails the test instead of hanging it.
    bool ReturnsByItself(const std::function<void()>& read, double seconds = 10) {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        bool woken = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> guard(lock);
            if (changed.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return done; })) return;
            int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
            woken = true;
        });
        read();
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        changed.notify_one();
        watchdog.join();
        return !woken;
    }

private:
    std::string path;
    bool made = false;
};
