// A private session per test process, the probe program as a real child
// process, and bounded waits for what other processes do.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/ChildProgram.h"
#include "../support/PrivateSession.h"

// Every test process gets its own session folder and the probes' root,
// set before the platform first looks at either.
class ServiceSession : public PrivateSession {
public:
    void SetUp() override {
        PrivateSession::SetUp();
        setenv("VORN_ROOT", VORN_SERVICE_TEST_ROOT, 1);
    }
};

inline const std::string PROBE_PATH = std::string(VORN_SERVICE_TEST_ROOT) + "/TESTS/PROBE.EX2";
inline const std::string VORN_COMMAND = std::string(VORN_TOOL_DIR) + "/vorn";
