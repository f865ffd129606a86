// The decoders' front ends and their files: "-" for standard input and
// output, an OUT that is IN refused with IN kept, a failed or stopped run
// leaving the old OUT and nothing beside it, and every failure with its cause.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/ChildProgram.h"
#include "../support/Command.h"
#include "../support/SmallDisk.h"
#include "../support/TemporaryFolder.h"

namespace {

// Each test runs the decoders as separate processes and judges them by exit code, printed text and
// the bytes left on disk. Most runs go through a shell command line, so paths are passed through
// quoted() first; the stop test starts its decoder directly because it has to send it a signal.
// TOOLS_WITH_INPUT pairs a decoder with a file it can decode, and the tests that loop over it hold
// both decoders to the same rules. Old outputs are given the content "keep", so a later read tells
// whether a run touched them.
const std::string TOOLS = VORN_TOOL_DIR;
const std::string STREAM = std::string(VORN_SOURCE_DIR) + "/tests/vornpeg/streams/ipb.m1v";
const std::string PICTURE = std::string(VORNPPT_PICTURES) + "/odd420.jpg";

// A path that cannot be opened reads as an empty string, not as an error, so a caller that
// compares two results must know that one of them is not empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the bytes have left its
// buffer before the next command runs. Old content is replaced.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Makes one shell word of a path with spaces or other special characters. The word must not hold a
// single quote itself, which would end the quoting.
std::string quoted(const std::string& word) { return "'" + word + "'"; }

// Sorted because a directory iterator gives no fixed order and the callers compare with a literal
// list. Names with a leading dot are listed too, so a hidden unfinished file shows up.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The name serves twice: as the program's file name under TOOLS and as the prefix expected on its
// error messages.
struct Tool {
    std::string name;
    std::string input;
};

// Has to stay below STREAM and PICTURE: globals of one source file are initialised from top to
// bottom, and these entries copy those strings.
const Tool TOOLS_WITH_INPUT[] = {{"mpeg1dec", STREAM}, {"jpegdec", PICTURE}};

TEST(DecoderOutputFiles, DashIsStandardInputAndOutputAndGivesTheSameBytes) {
    TemporaryFolder folder("tool-output");
    for (const Tool& tool : TOOLS_WITH_INPUT) {
        const std::string program = quoted(TOOLS + "/" + tool.name);
        const std::string out = folder.string() + "/" + tool.name + ".out";
        // The run with two plain file names goes first, since its output is the reference for both
        // "-" runs.
        ASSERT_EQ(RunCommand(program + " " + quoted(tool.input) + " " + quoted(out)).exitCode, 0) << tool.name;
        const std::string expected = readFile(out);
        // Without this, a decoder that wrote nothing at all would match itself in the comparisons
        // below.
        ASSERT_FALSE(expected.empty()) << tool.name;
        // No 2>&1 here, unlike in the failure tests: a message would mix with the picture bytes.
        CommandResult toStdout = RunCommand(program + " " + quoted(tool.input) + " -");
        EXPECT_EQ(toStdout.exitCode, 0) << tool.name;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary strings on a
        // mismatch.
        EXPECT_TRUE(toStdout.output == expected) << tool.name << ": OUT - is not standard output";
        // A shell pipeline ends with the status of its last command, so the exit code is the
        // decoder's and not cat's.
        CommandResult throughPipes = RunCommand("cat " + quoted(tool.input) + " | " + program + " - -");
        EXPECT_EQ(throughPipes.exitCode, 0) << tool.name;
        EXPECT_TRUE(throughPipes.output == expected) << tool.name << ": IN - is not standard input";
        // A tool that took "-" for a file name would have made this file in the working directory.
        EXPECT_FALSE(std::filesystem::exists("-"));
    }
}

TEST(DecoderOutputFiles, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
    TemporaryFolder folder("tool-output");
    for (const Tool& tool : TOOLS_WITH_INPUT) {
        const std::string program = quoted(TOOLS + "/" + tool.name);
        // The decoders get a copy, so one that did overwrite its input would not damage the sample
        // in the source tree.
        const std::string copy = folder.string() + "/" + tool.name + ".in";
        const std::string original = readFile(tool.input);
        writeFile(copy, original);
        // Gives the same file a second path, which a plain comparison of the two names would not
        // catch.
        symlink(copy.c_str(), (copy + ".link").c_str());
        // Three ways for OUT to be IN: the same path, a symbolic link to it, and standard input
        // redirected from it. In the last the tool is given no name for its input, only an open
        // descriptor.
        for (const std::string& command :
             {program + " " + quoted(copy) + " " + quoted(copy), program + " " + quoted(copy) + " " + quoted(copy + ".link"),
              program + " - " + quoted(copy) + " < " + quoted(copy)}) {
            CommandResult refused = RunCommand(command + " 2>&1");
            EXPECT_EQ(refused.exitCode, 1) << command;
            EXPECT_NE(refused.output.find("it is the input file"), std::string::npos) << command << ": " << refused.output;
            EXPECT_TRUE(readFile(copy) == original) << command << ": the input was changed";
        }
    }
}

TEST(DecoderOutputFiles, AFailedRunKeepsTheOldOutputAndSaysWhy) {
    TemporaryFolder folder("tool-output");
    const std::string out = folder.string() + "/OUT";
    {
        // A disk too full for the pictures: the old OUT stays whole.
        SmallDisk disk(1 << 20);
        // GTEST_SKIP returns from the whole test, so the message cases further down are not run
        // either.
        if (!disk.usable()) GTEST_SKIP() << disk.whyNot;
        const std::string full = disk.path + "/OUT";
        for (const Tool& tool : TOOLS_WITH_INPUT) {
            // The old output has to be written before the disk is filled, as afterwards there is
            // no room for it.
            writeFile(full, "keep");
            ASSERT_TRUE(disk.fillLeaving(0));
            CommandResult failed =
                RunCommand(quoted(TOOLS + "/" + tool.name) + " " + quoted(tool.input) + " " + quoted(full) + " 2>&1");
            EXPECT_EQ(failed.exitCode, 1) << tool.name;
            EXPECT_EQ(failed.output, tool.name + ": cannot write " + full + ": No space left on device\n") << tool.name;
            EXPECT_TRUE(readFile(full) == "keep") << tool.name << " lost the old OUT";
            // The exact list also rules out an unfinished file left beside OUT; "filler" is what
            // fillLeaving() put there.
            EXPECT_EQ(namesIn(disk.path), (std::vector<std::string>{"OUT", "filler"})) << tool.name;
            // Makes room again, so that the next tool's "keep" can be written.
            std::filesystem::remove(disk.path + "/filler");
        }
    }

    // The message is everything the tool may print on standard error, with its final newline, not
    // just a part to search for.
    struct Case {
        std::string command;
        std::string message;
    };
    // Never created, so it serves both as an input that does not exist and as an output folder
    // that does not exist.
    const std::string missing = folder.string() + "/missing";
    // A directory can be opened for reading on Linux and fails only when it is read, so that case
    // covers a read error after a good open. In the same way /dev/full opens normally and refuses
    // the writes with "No space left on device".
    const Case cases[] = {
        {quoted(TOOLS + "/mpeg1dec") + " " + quoted(missing) + " " + quoted(out),
         "mpeg1dec: cannot read " + missing + ": No such file or directory\n"},
        {quoted(TOOLS + "/mpeg1dec") + " " + quoted(folder.string()) + " " + quoted(out),
         "mpeg1dec: cannot read " + folder.string() + ": Is a directory\n"},
        {quoted(TOOLS + "/mpeg1dec") + " " + quoted(STREAM) + " " + quoted(missing + "/OUT"),
         "mpeg1dec: cannot write beside " + missing + "/OUT: No such file or directory\n"},
        {quoted(TOOLS + "/jpegdec") + " " + quoted(PICTURE) + " " + quoted(missing + "/OUT"),
         "jpegdec: cannot write beside " + missing + "/OUT: No such file or directory\n"},
        {quoted(TOOLS + "/mpeg1dec") + " " + quoted(STREAM) + " /dev/full",
         "mpeg1dec: cannot write /dev/full: No space left on device\n"},
        {quoted(TOOLS + "/jpegdec") + " " + quoted(PICTURE) + " /dev/full",
         "jpegdec: cannot write /dev/full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        // The order of the redirections matters: standard error first takes over the captured
        // output, then standard output is thrown away. The other way round, both would be lost.
        CommandResult result = RunCommand(c.command + " 2>&1 >/dev/null");
        EXPECT_EQ(result.exitCode, 1) << c.command;
        EXPECT_EQ(result.output, c.message) << c.command;
    }
}

// The input is a pipe the test keeps open, so the run is stopped half way.
TEST(DecoderOutputFiles, AStoppedRunRemovesItsUnfinishedFile) {
    TemporaryFolder folder("tool-output");
    const std::string stream = readFile(STREAM);
    const std::string out = folder.string() + "/OUT.yuv";
    writeFile(out, "keep");
    // The passes share one folder and one OUT, so each must leave just OUT.yuv with "keep" behind
    // for the next.
    for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal ignored by whoever started us stays ignored in the tool
        // (as with nohup): this test's own starter may ignore SIGINT.
        signal(stop, SIG_DFL);
        const std::string pipePath = folder.string() + "/in.fifo";
        ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
        // Opening a pipe for reading and writing does not wait for a reader on Linux. While this
        // end stays open the decoder sees no end of input, so it is still running when the signal
        // comes. O_CLOEXEC keeps the descriptor out of the decoder.
        int writer = open(pipePath.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ChildProgram decoder(TOOLS + "/mpeg1dec", {pipePath, out});
        ASSERT_TRUE(decoder.started());
        // Comes after the decoder's start: a stream larger than the pipe's buffer blocks here
        // until someone reads it.
        ASSERT_EQ(write(writer, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
        // Looks for a name that starts with the prefix, whatever follows it, and for a size above
        // 0. A signal sent before that file exists would leave nothing to remove, and the test
        // would prove nothing.
        auto unfinishedHasPictures = [&] {
            for (const auto& entry : std::filesystem::directory_iterator(folder.string()))
                if (entry.path().filename().string().rfind(".OUT.yuv.partial-", 0) == 0 && entry.file_size() > 0)
                    return true;
            return false;
        };
        ASSERT_TRUE(WaitUntil(unfinishedHasPictures)) << "no pictures were written beside OUT";
        decoder.signal(stop);
        // The -1 stands for an end by signal: the tool has to clean up and still die of the
        // signal, not turn it into an exit code of its own.
        EXPECT_EQ(decoder.waitForExit(), -1) << "it did not end by the signal " << stop;
        close(writer);
        // The next pass makes the pipe under the same name, and the listing below must not find
        // it.
        unlink(pipePath.c_str());
        EXPECT_EQ(namesIn(folder.string()), (std::vector<std::string>{"OUT.yuv"})) << "signal " << stop;
        EXPECT_TRUE(readFile(out) == "keep") << "signal " << stop;
    }
}

}  // namespace
