// vorn view, run as users run it, headless: its pictures against the viewer
// started from a root whose bundle holds the same threads, and the install
// tree checked before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/Command.h"
#include "../support/TemporaryFolder.h"
#include "../support/UnwrittenPipe.h"

namespace fs = std::filesystem;

namespace {

// Runs the built vorn program's view command through the shell and judges it by exit code, printed
// text and saved picture. For a picture to compare with, the same threads are packed with dt2 into
// a bundle made in the test's work folder, and the viewer is started there directly. Each fixture
// object has its own work folder, whose tmp subfolder serves as TMPDIR, so anything found in it
// after a run was left by that run. Two of the tests also take a snapshot of the install bundle
// before their runs and compare it afterwards.
const std::string TOOLS = VORN_TOOL_DIR;
const std::string FIXTURES = std::string(VORN_SOURCE_DIR) + "/tests/vorndat/fixtures/";
const fs::path INSTALL_BUNDLE = fs::path(VORN_TEST_ROOT) / "APPS/VORNFRMS/VORNDAT.APP";

// Inside single quotes the shell leaves spaces, $ and <> alone. A single quote in the text would
// end the quoting, so paths passed here must hold none.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A file that cannot be opened reads as an empty string, without an error, so callers that need
// the file must check for that.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The temporary stream is closed at the end of the statement, so the whole content is in the file
// when this returns.
void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Every file of a folder tree with its content and time of change.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // The time goes in beside the content, so a file rewritten with the same bytes still shows
        // as changed.
        std::string time = std::to_string(entry.last_write_time().time_since_epoch().count());
        // A folder is entered with its time alone.
        files[entry.path().string()] = entry.is_regular_file() ? time + ":" + ReadFile(entry.path()) : time;
    }
    return files;
}

class ViewCommandTest : public testing::Test {
protected:
    // The folder must be there before a command gets it as TMPDIR, and is_empty() would throw on a
    // missing one.
    void SetUp() override { fs::create_directories(work / "tmp"); }

    // The shell's words that every program here runs with.
    std::string Settings(const std::string& shot) const {
        // These are assignments put in front of a command, so they reach that command and what it
        // starts, but not the test's own environment.
        return "TMPDIR=" + Quoted((work / "tmp").string()) + " VORN_SESSION=" + Quoted((work / "session").string()) +
               " VORN_GUI=headless VORN_GUI_RUN_MS=100 VORN_GUI_SHOT=" + Quoted(shot);
    }

    CommandResult View(const std::vector<std::string>& files, const std::string& shot) const {
        // The bound only keeps a vorn that waits on a pipe from hanging the test.
        std::string command = Settings(shot) + " timeout 120 " + Quoted(TOOLS + "/vorn") + " view";
        // The order of the files is kept, since it decides which tab each one gets.
        for (const std::string& file : files) {
            command += ' ';
            command += Quoted(file);
        }
        // Errors are joined to the normal output, so one string holds both the tab lines and the
        // refusals. When the time runs out, timeout exits with 124, which matches neither the 0
        // nor the 1 that the tests expect.
        return RunCommand(command + " 2>&1");
    }

    // The viewer's picture with `packed` as 02.DT2, 03.DT2, ... of a root
    // of the test's own.
    std::string ViewerPicture(const std::vector<std::string>& packed) const {
        // The root is made anew by each call and removed at its end. copy_file throws when its
        // target exists, so a second call in the same test depends on that removal.
        fs::path root = work / "reference";
        fs::path bundle = root / "APPS/VORNFRMS/VORNDAT.APP";
        fs::create_directories(bundle);
        WriteFile(root / VORN_ROOT_MARKER, "");
        fs::copy_file(INSTALL_BUNDLE / "VORNDAT.EX2", bundle / "VORNDAT.EX2");
        fs::copy_file(INSTALL_BUNDLE / "VORNLOGO.BM2", bundle / "VORNLOGO.BM2");
        for (size_t k = 0; k < packed.size(); k++) {
            char name[16];
            // Numbers start at 2: packed[0] becomes 02.DT2 and packed[2] becomes 04.DT2, in step
            // with the "tab 2" to "tab 4" that vorn view prints.
            std::snprintf(name, sizeof name, "%02zu.DT2", k + 2);
            fs::copy_file(packed[k], bundle / name);
        }
        // This name differs from the view.png of the tests, so the two pictures never overwrite
        // each other.
        std::string shot = (work / "reference.png").string();
        CommandResult run = RunCommand(Settings(shot) + " VORN_ROOT=" + Quoted(root.string()) + " " +
                                       Quoted((bundle / "VORNDAT.EX2").string()) + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        fs::remove_all(root);
        return ReadFile(shot);
    }

    // `source` packed by dt2, as the viewer's bundle would hold it.
    std::string Pack(const std::string& source, bool utf8) const {
        // The output is named after the source's file name alone: two-posts.utf8.txt gives
        // two-posts.utf8.txt.DT2. Packing the same source twice in a test writes to the same path,
        // and dt2 must accept that.
        std::string packed = (work / (fs::path(source).filename().string() + ".DT2")).string();
        CommandResult run = RunCommand(Quoted(TOOLS + "/dt2") + " pack " + (utf8 ? "--utf8 " : "") + Quoted(source) +
                                       " " + Quoted(packed) + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return packed;
    }

    // Tests of other builds run at the same time.
    TemporaryFolder folder{"vorn-view-test"};
    // Members are set up in the order they are declared, so folder has to stand above work.
    fs::path work = folder.path();
};

// Each case is shown twice, by vorn view from the loose files and by the viewer from a bundle with
// the packed ones, and the two PNG files must be equal byte for byte.
TEST_F(ViewCommandTest, ShowsWhatTheViewerShowsWithTheThreadsInItsBundle) {
    const std::string dat = FIXTURES + "board.dat";
    const std::string utf8 = FIXTURES + "typed.utf8.txt";
    const std::string dt2 = Pack(FIXTURES + "two-posts.utf8.txt", true);
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> bundled;  // the same threads as the viewer's .DT2 files
        std::string tabs;
    };
    // The Pack calls run while this table is built, before any case is shown. The last case mixes
    // all three kinds of file, to check that each is recognised by itself and that the tabs follow
    // the order given.
    const Case cases[] = {
        {{dat}, {Pack(dat, false)}, "tab 2: " + dat + " (Shift_JIS text)\n"},
        {{utf8}, {Pack(utf8, true)}, "tab 2: " + utf8 + " (UTF-8 text)\n"},
        {{dt2}, {dt2}, "tab 2: " + dt2 + " (.DT2)\n"},
        {{utf8, dat, dt2},
         {Pack(utf8, true), Pack(dat, false), dt2},
         "tab 2: " + utf8 + " (UTF-8 text)\ntab 3: " + dat + " (Shift_JIS text)\ntab 4: " + dt2 + " (.DT2)\n"},
    };
    std::map<std::string, std::string> installed = Snapshot(INSTALL_BUNDLE);
    std::string shot = (work / "view.png").string();
    for (const Case& c : cases) {
        // Without this, the picture of the case before could pass for one that this run failed to
        // save.
        fs::remove(shot);
        CommandResult view = View(c.files, shot);
        EXPECT_EQ(view.exitCode, 0) << view.output;
        // The whole output is compared, so an extra warning fails the case too.
        EXPECT_EQ(view.output, c.tabs);
        std::string picture = ReadFile(shot);
        // A missing picture reads as empty, and two empty strings would count as equal below.
        ASSERT_FALSE(picture.empty()) << "vorn view saved no picture for " << c.tabs;
        // EXPECT_TRUE with == keeps the bytes of two PNG files out of the failure message, which
        // EXPECT_EQ would print.
        EXPECT_TRUE(picture == ViewerPicture(c.bundled)) << "the pictures differ for " << c.tabs;
        EXPECT_TRUE(fs::is_empty(work / "tmp")) << "the private root was left behind";
    }
    EXPECT_TRUE(Snapshot(INSTALL_BUNDLE) == installed) << "the install tree changed";
}

// Hardened hosts mount their temporary folder noexec: nothing may need to
// run from there. A mount namespace of the test's own holds such a mount.
TEST_F(ViewCommandTest, WorksWithATemporaryFolderThatRunsNothing) {
    std::string tmp = Quoted((work / "tmp").string());
    // The text opens a single quote that each use has to close. For sh -c, the first word after
    // the script is $0, here the temporary folder, and the next ones are $1 and $2. The -r makes
    // the user root inside the namespace, as mount needs, and the mount is not seen outside it.
    std::string mount = "unshare -rm sh -c 'mount -t tmpfs -o noexec,nosuid,size=64m tmpfs \"$0\" && ";
    // A trial run that mounts and exits. If it fails, the host does not allow the setup, which
    // says nothing about vorn, so the test is skipped.
    if (RunCommand(mount + "exit 0' " + tmp + " 2>&1").exitCode != 0)
        GTEST_SKIP() << "no mount namespace can be made here (user namespaces are off)";
    const std::string dat = FIXTURES + "board.dat";
    // The picture is saved beside the temporary folder, not in it, because what is in the tmpfs is
    // gone once the namespace ends.
    std::string shot = (work / "view.png").string();
    // The folder's listing after the run goes last.
    CommandResult view = RunCommand(Settings(shot) + " " + mount + "\"$1\" view \"$2\"; code=$?; ls -A \"$0\"; exit $code' " + tmp + " " +
                      Quoted(TOOLS + "/vorn") + " " + Quoted(dat) + " 2>&1");
    EXPECT_EQ(view.exitCode, 0) << view.output;
    // The ls ran inside the namespace, where the mount can be seen, so the name of anything left
    // there follows the tab line and breaks this equality. The exit code was put in $code first,
    // since ls would have replaced $?.
    EXPECT_EQ(view.output, "tab 2: " + dat + " (Shift_JIS text)\n") << "or something was left behind";
    EXPECT_TRUE(ReadFile(shot) == ViewerPicture({Pack(dat, false)})) << "the pictures differ";
}

// Each case must end with code 1 and its messages, before any viewer has run and with nothing left
// in the temporary folder.
TEST_F(ViewCommandTest, RefusesWhatItCannotShow) {
    const std::string good = FIXTURES + "board.dat";
    // This local name hides the fixture's member folder for the rest of the test.
    fs::path folder = work / "a-folder";
    fs::create_directories(folder);
    std::string pipe = (work / "pipe.dat").string();
    // Opening a pipe that nobody writes to blocks, so vorn has to look at the kind of file before
    // it opens it.
    UnwrittenPipe unwritten(pipe);
    ASSERT_TRUE(unwritten.Made());
    WriteFile(work / "notes.txt", "just some notes\nno fields <> here\n");
    // The columns in the expected messages count characters, not bytes: 名前<><>日付<>本文 and a space
    // fill columns 1 to 13, the dash is 14, and the emoji is 18.
    WriteFile(work / "bad.utf8.txt", "名前<><>日付<>本文 \xE2\x80\x93 と \xF0\x9F\x98\x80<>\n");
    std::string packed = ReadFile(Pack(good, false));
    // The first half keeps the start of a real packed file, so it is the missing end that has to
    // be noticed.
    WriteFile(work / "cut.DT2", packed.substr(0, packed.size() / 2));
    std::string posts;
    // k runs from 0 up to and including 100000, which makes 100001 posts, one over the limit.
    for (int k = 0; k <= 100000; k++) posts += "a<>b<>c<>d<>\n";
    WriteFile(work / "posts.dat", posts);
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> messages;
    };
    // Where a good file stands before the folder, the bad one must still refuse the whole run. The
    // last case gives one file more than there are tabs.
    const Case cases[] = {
        {{(work / "missing.dat").string()}, {"cannot read " + (work / "missing.dat").string() + ": No such file"}},
        {{good, folder.string()}, {"cannot read " + folder.string() + ": not a regular file"}},
        {{pipe}, {"cannot read " + pipe + ": not a regular file"}},
        {{(work / "notes.txt").string()}, {(work / "notes.txt").string() + ": no line of a thread"}},
        {{(work / "bad.utf8.txt").string()},
         {"line 1, column 14: \"\xE2\x80\x93\" (U+2013) has no CP932 code",
          "line 1, column 18: \"\xF0\x9F\x98\x80\" (U+1F600) has no CP932 code"}},
        {{(work / "cut.DT2").string()}, {"cut.DT2 is not a complete bzip2 file"}},
        {{(work / "posts.dat").string()}, {"posts.dat holds 100001 posts, more than the 100000 the viewer holds"}},
        {std::vector<std::string>(11, good), {"11 files given; the viewer has tabs for at most 10"}},
    };
    std::map<std::string, std::string> installed = Snapshot(INSTALL_BUNDLE);
    std::string shot = (work / "view.png").string();
    for (const Case& c : cases) {
        CommandResult view = View(c.files, shot);
        EXPECT_EQ(view.exitCode, 1) << view.output;
        // Messages are searched for, not compared whole, and a case may list several: both
        // characters of bad.utf8.txt must be reported in one run.
        for (const std::string& message : c.messages)
            EXPECT_NE(view.output.find(message), std::string::npos) << view.output;
        // The settings make a viewer that runs save its picture here, so no file means none was
        // started. No case removes it, as none may create it.
        EXPECT_FALSE(fs::exists(shot)) << "the viewer ran for " << c.files[0];
        EXPECT_TRUE(fs::is_empty(work / "tmp"));
    }
    EXPECT_TRUE(Snapshot(INSTALL_BUNDLE) == installed) << "the install tree changed";
}

// A thread as today's boards write it shows as the same thread written in
// the viewer's own forms: plain references linked, references of
// characters as the characters, a heart as the viewer's heart.
TEST_F(ViewCommandTest, ShowsBoardFormsAsTheViewersOwn) {
    // The second post holds a plain >>1, the same in full-width characters, &#12354; (the code of
    // あ) and a heart. The file below spells each of these in the viewer's way.
    WriteFile(work / "board.txt", "名<><>日<>一<>題\n名<><>日<>&gt;&gt;1 ＞＞１ &quot;&#12354;&quot; ♥<>\n");
    WriteFile(work / "viewer.txt",
              "名<><>日<>一<>題\n名<><>日<><a href=\"../test/read.cgi/x/1/1\">&gt;&gt;1</a> "
              "<a href=\"../test/read.cgi/x/1/1\">＞＞１</a> \"あ\" &hearts;<>\n");
    std::string shot = (work / "view.png").string();
    CommandResult view = View({(work / "board.txt").string()}, shot);
    EXPECT_EQ(view.exitCode, 0) << view.output;
    EXPECT_TRUE(ReadFile(shot) == ViewerPicture({Pack((work / "viewer.txt").string(), true)})) << "the pictures differ";
}

}  // namespace
