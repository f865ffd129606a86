// Every user tool answers --help with its usage on standard output and exit
// code 0, and refuses an option it does not know with exit code 2, a message
// naming it and nothing done (no file or folder named after the option).
// "--" ends the options.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "../support/Command.h"
#include "../support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string TOOLS = VORN_TOOL_DIR;

class ToolOptions : public testing::Test {
protected:
    // Runs the tool's words in an empty folder of the test's own, with the
    // session there too.
    CommandResult Run(const std::string& words, const char* streams = "2>/dev/null") {
        return RunCommand("cd " + folder.string() + " && VORN_SESSION=" + folder.string() + "/.session " + TOOLS +
                          "/" + words + " " + streams);
    }
    // What the run left in the folder, the session aside.
    int LeftBehind() {
        int count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            count += entry.path().filename() != ".session" ? 1 : 0;
        return count;
    }

    TemporaryFolder temporary{"tool-options"};
    fs::path folder = temporary.path();
};

TEST_F(ToolOptions, HelpPrintsTheUsageAndUnknownOptionsAreRefused) {
    struct Case {
        const char* help;     // words that ask for the usage
        const char* expect;   // in the usage
        const char* unknown;  // words with an option the tool does not know
    } cases[] = {
        {"dt2 --help", "dt2 pack", "dt2 pack --bogus in.txt out.DT2"},
        {"dt2 pack -h", "dt2 unpack", "dt2 unpack -q in.DT2"},
        {"jpegdec --help", "jpegdec IN.jpg OUT.ppm", "jpegdec --fast in.jpg out.ppm"},
        {"mpeg1dec --help", "mpeg1dec IN.mpg OUT.yuv", "mpeg1dec --fast in.mpg out.yuv"},
        {"vorndat-shots --help", "vorndat-shots OUTDIR", "vorndat-shots --bogus"},
        {"vorn --help", "vorn run", "vorn --bogus"},
        {"vorn help", "vorn shot", "vorn help --bogus"},
        {"vorn run --help", "vorn run", "vorn run --bogus /APPS/TAPEINTERP.EX2"},
        {"vorn screen --help", "vorn screen", "vorn screen --bogus"},
        {"vorn key --help", "vorn key KEY", "vorn key --bogus Enter"},
        {"vorn keyboard --help", "vorn keyboard", "vorn keyboard --bogus"},
        {"vorn shot --help", "vorn shot FILE.png", "vorn shot --bogus"},
        {"vorn ps --help", "vorn ps", "vorn ps --bogus"},
    };
    for (const Case& c : cases) {
        CommandResult help = Run(c.help);
        EXPECT_EQ(help.exitCode, 0) << c.help;
        EXPECT_NE(help.output.find(c.expect), std::string::npos) << c.help << " printed:\n" << help.output;
        CommandResult refused = Run(c.unknown, "2>&1 >/dev/null");
        EXPECT_EQ(refused.exitCode, 2) << c.unknown;
        EXPECT_NE(refused.output.find("unknown option"), std::string::npos) << c.unknown << " said:\n" << refused.output;
        EXPECT_EQ(LeftBehind(), 0) << c.help << " or " << c.unknown << " made a file";
    }
}

TEST_F(ToolOptions, DoubleDashEndsTheOptions) {
    CommandResult run = Run("vorn run --no-screen -- /APPS/TAPEINTERP.EX2");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("Hello, world!"), std::string::npos) << run.output;
    // After the program's path the words are the program's, options or not.
    EXPECT_EQ(Run("vorn run --no-screen /APPS/TAPEINTERP.EX2 --bogus").exitCode, 0);
    // A file whose name starts with a dash, after "--".
    CommandResult shot = Run("vorn shot -- -screen.png");
    EXPECT_EQ(shot.exitCode, 0);
    EXPECT_TRUE(fs::exists(folder / "-screen.png"));
}

}  // namespace
