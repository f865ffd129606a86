// VORNPPT on a real `vorn screen` window: the slide shows in the window,
// and keys typed into the window step the show.
#include "SlideTestSupport.h"

namespace {

const ::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new SlideSession);

// A program the test runs to its end; its exit code, or -1.
int runProgram(std::vector<std::string> words, std::string* output = nullptr) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string text;
    char chunk[256];
    ssize_t n;
    while (started == 0 && (n = read(ends[0], chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
    close(ends[0]);
    if (output != nullptr) *output = text;
    int status = 0;
    return started == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `vorn screen` as a child process.
class ScreenWindow {
public:
    ScreenWindow() {
        std::string path = VORN;
        std::string command = "screen";
        char* argv[] = {path.data(), command.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    }
    ~ScreenWindow() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    uint32_t tid() const { return uint32_t(pid); }

private:
    pid_t pid = -1;
};

// The window's pixels, grabbed from the X server.
Picture windowPicture(const std::string& window) {
    const fs::path file = SlideSession::folder() / "window.png";
    if (runProgram({"/usr/bin/import", "-window", window, "png:" + file.string()}) != 0) return Picture();
    return readPng(file);
}

TEST(SlideWindow, ShowsTheSlideAndTakesKeysFromTheWindow) {
    ASSERT_TRUE(fs::exists(VORN)) << "build the vorn command first";
    setenv("VORN_SCREEN", "640x480x16", 1);
    prepareDeck("s420.jpg\nwide.jpg\n");
    const Picture first = decodedSlide("s420.jpg"), wide = decodedSlide("wide.jpg");
    Screen screen;
    ScreenWindow window;
    ASSERT_TRUE(WaitUntil([&] { return VornAPI::Message::lookupMainThread("vorn screen") == window.tid(); }, 20))
        << "vorn screen never joined the session";
    std::string id;
    ASSERT_EQ(runProgram({"/usr/bin/xdotool", "search", "--sync", "--name", "^vorn screen$"}, &id), 0);
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty()) << "no window named \"vorn screen\"";

    SlideShowProcess show;
    ASSERT_TRUE(settlesOn(show, screen, screen.with(first, screen.contents())));
    EXPECT_TRUE(WaitUntil([&] { return shotShows(windowPicture(id), first); }, 20))
        << "the window never showed the first slide";

    ASSERT_EQ(runProgram({"/usr/bin/xdotool", "windowfocus", "--sync", id, "key", "Return"}), 0);
    ASSERT_TRUE(settlesOn(show, screen, screen.with(wide, screen.contents()))) << "Enter in the window";
    EXPECT_TRUE(WaitUntil([&] { return shotShows(windowPicture(id), wide); }, 20))
        << "the window never showed the second slide";

    ASSERT_EQ(runProgram({"/usr/bin/xdotool", "windowfocus", "--sync", id, "key", "Escape"}), 0);
    EXPECT_EQ(show.exitCode(), 0);
    unsetenv("VORN_SCREEN");
}

}  // namespace
