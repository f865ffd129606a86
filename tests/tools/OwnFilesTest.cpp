// vorn play and vorn show over a user's own files, headless: what they show
// against the reference decoder or the player run on the same file, the
// files they leave out, and the install tree and temporary folder after.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "OwnFilesSupport.h"

namespace {

// Every test here gets a workspace of its own, with a private session, temporary folder and copy
// of the install tree, and starts vorn through it as a real process. What vorn prints is read from
// one stream that also carries its errors, so the order of the lines can be checked. What it draws
// is read from the session's screen file, polled while a show runs and read once after a play has
// ended. The tests that compare the install tree take their snapshot before the first run, and
// look for leftovers only after the program has ended.
class OwnFilesTest : public testing::Test {
protected:
    OwnFilesWorkspace work;
};

// All of a program's output, and its exit code.
std::pair<std::string, int> Finish(ChildProgram& program) {
    // Output is read before the exit is waited for: a program stuck on a full pipe would never get
    // to its end.
    std::string output = program.readAll(60);
    return {output, program.waitForExit(60)};
}

TEST_F(OwnFilesTest, ShowTakesPicturesAndVideosByContentInNameOrder) {
    fs::create_directories(work.files / "sub folder");
    // The names mix upper and lower case, spaces and several extensions, while "d notes.jpg" has a
    // picture's name and a text's content.
    fs::copy_file(INSTALLED_SLIDES / "end.jpg", work.files / "A Holiday Photo.JPEG");
    fs::copy_file(INSTALLED_SLIDES / "colours.jpg", work.files / "b.jpg");
    fs::copy_file(TEST_STREAMS / "single.m1v", work.files / "c clip.MPEG");
    std::ofstream(work.files / "d notes.jpg") << "not a picture at all\n";
    // Given as an argument of its own after the folder. In byte order "LAST" would come before
    // "b.jpg", so its place as slide 4 shows that only the folder's own entries are sorted.
    const fs::path outside = work.folder.path() / "LAST ONE WITH A LONG NAME.JPG";
    fs::copy_file(INSTALLED_SLIDES / "small.jpg", outside);
    std::map<std::string, std::string> installed = InstallTreeSnapshot(work.root);

    auto show = work.vorn({"show", work.files.string(), outside.string()});
    // Everything left out is said before the show starts.
    std::vector<std::string> before;
    std::string line;
    while (show->readLine(&line, 30) && line.rfind("loading ", 0) != 0) before.push_back(line);
    // The loop also ends when no further line comes in time; this tells that apart from the line
    // it was waiting for.
    ASSERT_EQ(line, "loading /APPS/VORNPPT.APP/VORNPPT.INI...");
    const std::string dir = work.files.string() + "/";
    // Files left out use up no number: the clip is slide 3 and the picture after it slide 4,
    // although two entries of the folder were refused. The new extension follows the content, so
    // "c clip.MPEG" becomes 03.mpg.
    EXPECT_EQ(before, (std::vector<std::string>{
                          "vorn show: leaving out " + dir + "d notes.jpg: it is neither a JPEG picture nor an MPEG-1 "
                                                           "video by its content",
                          "vorn show: leaving out " + dir + "sub folder: not a file (folders in folders are not taken)",
                          "slide 1: " + dir + "A Holiday Photo.JPEG as 01.jpg",
                          "slide 2: " + dir + "b.jpg as 02.jpg",
                          "slide 3: " + dir + "c clip.MPEG as 03.mpg",
                          "slide 4: " + outside.string() + " as 04.jpg",
                      }));
    // Polled, because the loading line is printed before the first slide is on the screen.
    EXPECT_TRUE(WaitUntil([&] { return work.screenShows(work.decoded(work.files / "A Holiday Photo.JPEG")); }, 30));
    // Each key is a vorn command of its own that finds the show through the same VORN_SESSION.
    // Waiting for its exit keeps the keys in order.
    auto key = [&](const char* name) {
        ChildProgram press(VORN, {"key", name}, work.settings());
        EXPECT_EQ(press.waitForExit(), 0) << name;
    };
    key("Enter");
    EXPECT_TRUE(WaitUntil([&] { return work.screenShows(work.decoded(work.files / "b.jpg")); }, 30));
    key("Enter");
    // The video slide is recognised by its loading line, as djpeg can give no reference picture
    // for it.
    ASSERT_TRUE(show->readLine(&line, 30));
    EXPECT_EQ(line, "loading /APPS/VORNPPT.APP/03.mpg...") << "the video slide was not played";
    key("Enter");
    EXPECT_TRUE(WaitUntil([&] { return work.screenShows(work.decoded(outside)); }, 30));
    key("Esc");
    auto [rest, code] = Finish(*show);
    EXPECT_EQ(code, 0) << rest;
    EXPECT_TRUE(fs::is_empty(work.tmp)) << "the deck was left behind";
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print the content of the whole tree
    // twice.
    EXPECT_TRUE(InstallTreeSnapshot(work.root) == installed) << "the install tree changed";
}

// One argument fails by its content and the other by not existing. Either is merely left out, and
// it is the empty rest that makes the exit code 1.
TEST_F(OwnFilesTest, ShowWithNothingToShowSaysSoAndRunsNothing) {
    std::ofstream(work.files / "notes.txt") << "text\n";
    auto show = work.vorn({"show", (work.files / "notes.txt").string(), (work.files / "missing.jpg").string()});
    auto [output, code] = Finish(*show);
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find("leaving out " + (work.files / "missing.jpg").string() + ": No such file"), std::string::npos)
        << output;
    EXPECT_NE(output.find("nothing to show"), std::string::npos) << output;
    // The show's first step prints a "loading" line, so its absence means that the show was never
    // started.
    EXPECT_EQ(output.find("loading"), std::string::npos) << "the show ran: " << output;
}

// Each file is played in turn from where it lies; the exit code is the
// first failing run's, and later files still play.
TEST_F(OwnFilesTest, PlayPlaysEachFileInTurn) {
    fs::create_directories(work.files / "Clips");
    const fs::path first = work.files / "Clips" / "First Clip.MPG";
    const fs::path empty = work.files / "empty.mpg";
    const fs::path last = work.folder.path() / "last.m1v";
    fs::copy_file(TEST_STREAMS / "ipb.m1v", first);
    std::ofstream(empty).close();
    fs::copy_file(TEST_STREAMS / "fast_motion.m1v", last);
    std::map<std::string, std::string> installed = InstallTreeSnapshot(work.root);

    // The screens the installed player leaves for each clip by itself.
    auto screenAfter = [&](const std::vector<std::string>& files, std::string* output) {
        // The word list is built by a lambda called on the spot, because vorn() takes the whole
        // command as one vector.
        auto play = work.vorn([&] {
            std::vector<std::string> words = {"play"};
            words.insert(words.end(), files.begin(), files.end());
            return words;
        }());
        auto [said, code] = Finish(*play);
        *output = said;
        int width = 0, height = 0;
        std::vector<uint16_t> pixels;
        // Read after the player has ended: the session's screen keeps the last picture.
        EXPECT_TRUE(work.screen(&width, &height, &pixels));
        return std::make_pair(code, pixels);
    };
    std::string output;
    auto [firstCode, firstScreen] = screenAfter({first.string()}, &output);
    EXPECT_EQ(firstCode, 0) << output;
    // The player sees the clip as /USER plus its bare file name; the folder "Clips" does not
    // appear.
    EXPECT_EQ(output, "loading /USER/First Clip.MPG...\n");
    auto [allCode, allScreen] = screenAfter({first.string(), empty.string(), last.string()}, &output);
    // An exit status keeps the low eight bits, and -1 & 0xFF is 255. The good run of the last file
    // does not reset it to 0.
    EXPECT_EQ(allCode, 255) << "the empty file's run returns -1";
    EXPECT_EQ(output, "loading /USER/First Clip.MPG...\nloading /USER/empty.mpg...\nfile read error\n"
                      "loading /USER/last.m1v...\n");
    // Played alone afterwards as the reference. The screen of the full run was already copied into
    // allScreen, so drawing over it does no harm.
    auto [lastCode, lastScreen] = screenAfter({last.string()}, &output);
    EXPECT_EQ(lastCode, 0) << output;
    EXPECT_TRUE(allScreen == lastScreen) << "the last file's last picture is not on the screen";
    // Keeps the check above meaningful: if both clips ended on the same picture, it could not tell
    // which was played last.
    EXPECT_FALSE(firstScreen == lastScreen);
    EXPECT_TRUE(fs::is_empty(work.tmp)) << "a copy was left behind";
    EXPECT_TRUE(InstallTreeSnapshot(work.root) == installed) << "the install tree changed";

    // A file that cannot be read stops everything before it starts.
    auto refused = work.vorn({"play", last.string(), (work.files / "gone.mpg").string()});
    auto [said, code] = Finish(*refused);
    EXPECT_EQ(code, 1);
    // The whole output is this one message, so last.m1v was not started although it stands first
    // and can be read.
    EXPECT_EQ(said, "vorn play: cannot read " + (work.files / "gone.mpg").string() + ": No such file or directory\n");
}

// A folder that a killed command left (its lock free) goes at the next
// command; one whose command still runs (its lock held) stays.
TEST_F(OwnFilesTest, FoldersOfKilledCommandsAreSweptLiveOnesKept) {
    // Puts the folder into work.tmp, which vorn gets as its TMPDIR. Nobody holds the new lock
    // file, so each folder starts out as a killed command's.
    auto leftBy = [&](const char* name) {
        fs::path folder = work.tmp / name;
        fs::create_directories(folder / "tree/USER");
        std::ofstream(folder / "tree/USER/clip.mpg") << "left";
        std::ofstream(folder / "lock").close();
        return folder;
    };
    fs::path killed = leftBy("vorn-files-killed");
    fs::path live = leftBy("vorn-files-live");
    // The test itself plays the live command. flock() needs just an open descriptor, so read-only
    // will do, and O_CLOEXEC keeps the vorn started below from inheriting the lock. If the open
    // fails, flock() fails on -1 and the assertion stops the test.
    int lock = open((live / "lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    fs::copy_file(TEST_STREAMS / "single.m1v", work.files / "clip.mpg");
    auto play = work.vorn({"play", (work.files / "clip.mpg").string()});
    auto [output, code] = Finish(*play);
    EXPECT_EQ(code, 0) << output;
    EXPECT_FALSE(fs::exists(killed)) << "a killed command's folder was kept";
    EXPECT_TRUE(fs::exists(live / "tree/USER/clip.mpg")) << "a live command's folder was swept";
    // The lock is given up only after the checks; no command runs after this, so the live folder
    // is still there to be counted.
    close(lock);
    // The one entry left is the live folder, so the play command has removed its own folder as
    // well.
    EXPECT_EQ(std::distance(fs::directory_iterator(work.tmp), fs::directory_iterator()), 1);
}

}  // namespace
