// A private session per test process, the probe program as a real child
// process, and bounded waits for what other processes do.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/ChildProgram.h"

// Every test process gets its own session folder and the probes' root,
// set before the platform first looks at either.
class ServiceSession : public ::testing::Environment {
public:
    static const std::string& directory() { return path(); }

    void SetUp() override {
        char pattern[] = "/tmp/vorn-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr) << "cannot make a session folder in /tmp";
        path() = pattern;
        setenv("VORN_SESSION", pattern, 1);
        setenv("VORN_ROOT", VORN_SERVICE_TEST_ROOT, 1);
        unsetenv("VORN_SCREEN");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(path(), ignored);
    }

private:
    static std::string& path() {
        static std::string value;
        return value;
    }
};

// Polls until the condition holds or `seconds` pass.
inline const std::string PROBE_PATH = std::string(VORN_SERVICE_TEST_ROOT) + "/TESTS/PROBE.EX2";
inline const std::string VORN_COMMAND = std::string(VORN_TOOL_DIR) + "/vorn";
