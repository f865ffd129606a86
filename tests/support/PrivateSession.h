// A session folder of the test process's own, set before the platform
// first looks at it (the platform takes it once a process).
#pragma once

#include <stdlib.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"

class PrivateSession : public ::testing::Environment {
public:
    static const std::string& directory() { return path(); }

    void SetUp() override {
        folder = std::make_unique<TemporaryFolder>("vorn-test");
        path() = folder->string();
        setenv("VORN_SESSION", path().c_str(), 1);
        unsetenv("VORN_SCREEN");
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<TemporaryFolder> folder;

    static std::string& path() {
        static std::string value;
        return value;
    }
};
