#include "Spawn.h"

#include <signal.h>

#include <cstdio>

#include "HostSpawn.h"

pid_t spawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
    HostIo::SpawnOptions options;
    options.defaultSignals = {SIGINT, SIGTERM};
    options.environment = &environment;
    HostIo::Result<pid_t> started = HostIo::Spawn(path, arguments, options);
    if (!started) {
        std::fprintf(stderr, "vorn: %s\n", started.Failure().Message().c_str());
        return -1;
    }
    return started.Value();
}
