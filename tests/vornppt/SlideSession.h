// A private disk and session for the slide show tests: the program copied
// into a bundle of its own with the slides a test names, a stand-in for
// the video player that writes down its command line, and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

class SlideSession : public ::testing::Environment {
public:
    static fs::path folder() { return path(); }
    static fs::path root() { return path() / "root"; }
    static fs::path bundle() { return root() / "APPS" / "VORNPPT.APP"; }
    // Where the stand-in player writes its arguments, one a line.
    static fs::path playerLog() { return path() / "player-arguments"; }

    void SetUp() override {
        char pattern[] = "/tmp/vornppt-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr) << "cannot make a test folder in /tmp";
        path() = pattern;
        fs::create_directories(path() / "session");
        fs::permissions(path() / "session", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(bundle());
        std::FILE* marker = std::fopen((root() / ".vornroot").c_str(), "w");
        ASSERT_NE(marker, nullptr);
        std::fclose(marker);
        setenv("VORN_SESSION", (path() / "session").c_str(), 1);
        setenv("VORN_ROOT", root().c_str(), 1);
        setenv("VORN_SCREEN", "640x480x16", 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(path(), ignored);
    }

private:
    static fs::path& path() {
        static fs::path value;
        return value;
    }
};

bool waitUntil(const std::function<bool()>& condition, double seconds = 20);
