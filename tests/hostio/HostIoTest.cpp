/*
 * Checks bzip2 decompression with a size limit, and the opening and reading of regular files only.
 * The bzip2 tests build their input in memory and compare status and output, then send a large
 * text through both compression and decompression. The file tests share a fixture that makes a
 * temporary folder with a file and a link to it, and compare failures by their message text. The
 * last one makes sure that a named pipe without a writer is turned down instead of blocking the
 * reader.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../support/Bzip2Text.h"
#include "../support/TemporaryFolder.h"
#include "../support/UnwrittenPipe.h"
#include "Bzip2.h"
#include "HostFile.h"

namespace {

using HostIo::Bzip2Status;

TEST(Bzip2, StreamsAreReadWholeUpToTheLimit) {
    const std::string hundred(100, 'h');
    const std::string one = Bzip2Text(hundred);
    const std::string other = Bzip2Text("and the second");
    std::string damaged = one;
    // XOR with a non-zero value is certain to change the byte, whatever it was.
    damaged[damaged.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string input;
        size_t limit;
        Bzip2Status status;
        std::string plain;
    };
    // The limit is inclusive and covers the total of all streams: 100 + 14 = 114 bytes exceed 110
    // although the first stream alone fits. Each failing case expects no plain text, even where a
    // good stream came first. A compressed empty text is complete at limit 0, while an input of no
    // bytes is damaged.
    const Case cases[] = {
        {"one stream", one, 1000, Bzip2Status::Complete, hundred},
        {"concatenated streams", one + other, 1000, Bzip2Status::Complete, hundred + "and the second"},
        {"exactly the limit", one, 100, Bzip2Status::Complete, hundred},
        {"one byte past the limit", one, 99, Bzip2Status::TooLarge, ""},
        {"the second stream passes the limit", one + other, 110, Bzip2Status::TooLarge, ""},
        {"an empty stream", Bzip2Text(""), 0, Bzip2Status::Complete, ""},
        {"cut short", one.substr(0, one.size() - 4), 1000, Bzip2Status::Damaged, ""},
        {"damaged", damaged, 1000, Bzip2Status::Damaged, ""},
        {"other bytes after the stream", one + "tail", 1000, Bzip2Status::Damaged, ""},
        {"not bzip2", "plain text", 1000, Bzip2Status::Damaged, ""},
        {"nothing", "", 1000, Bzip2Status::Damaged, ""},
    };
    for (const Case& c : cases) {
        HostIo::Bzip2Output output;
        EXPECT_EQ(HostIo::Bzip2Decompress(c.input.data(), c.input.size(), c.limit, &output), c.status) << c.name;
        // Data() may be null when there is no output, and a std::string must not be built from a
        // null pointer.
        EXPECT_EQ(std::string(output.Data() == nullptr ? "" : output.Data(), output.Size()), c.plain) << c.name;
        if (c.status == Bzip2Status::Complete) {
            // A complete result has a zero byte just past Size(), not counted in it. This holds
            // for the empty stream too, so its Data() cannot be null.
            EXPECT_EQ(output.Data()[output.Size()], '\0') << c.name;
        }
    }
}

TEST(Bzip2, CompressedTextComesBack) {
    std::string text;
    // Unsigned arithmetic wraps around, giving the same scattered numbers on every run: 0, 12345
    // and so on. Their digits make a little over 2 MiB of text that is not one simple repetition.
    for (unsigned i = 0; text.size() < (2u << 20); i = i * 1103515245u + 12345u) text += std::to_string(i);
    std::string packed;
    ASSERT_TRUE(HostIo::Bzip2Compress(text, &packed));
    HostIo::Bzip2Output output;
    ASSERT_EQ(HostIo::Bzip2Decompress(packed.data(), packed.size(), text.size(), &output), Bzip2Status::Complete);
    EXPECT_TRUE(std::string(output.Data(), output.Size()) == text);
}

class RegularFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The temporary stream closes at the end of the statement, so the contents are on file
        // before a test reads them. The link's target is relative and resolves in the link's own
        // folder.
        std::ofstream(folder + "/file", std::ios::binary) << "contents";
        symlink("file", (folder + "/link").c_str());
    }
    // Declared before the path string, because members are initialised in order and the string is
    // taken from it.
    TemporaryFolder temporary{"vorn-hostio-test"};
    std::string folder = temporary.string();
};

TEST_F(RegularFileTest, OnlyRegularFilesOpen) {
    struct Case {
        std::string path;
        HostIo::Links links;
        bool opens;
        const char* reason;
    };
    const Case cases[] = {
        {folder + "/file", HostIo::Links::Refuse, true, ""},
        {folder + "/link", HostIo::Links::Follow, true, ""},
        {folder + "/link", HostIo::Links::Refuse, false, "Too many levels of symbolic links"},
        {folder, HostIo::Links::Follow, false, "not a regular file"},
        {"/dev/zero", HostIo::Links::Follow, false, "not a regular file"},
        {folder + "/missing", HostIo::Links::Follow, false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        HostIo::RegularFile file;
        HostIo::Result<> opened = file.Open(c.path, c.links);
        EXPECT_EQ(opened.Ok(), c.opens) << c.path;
        // Both sides become empty on success, so Failure() is asked only of a result that failed.
        EXPECT_EQ(opened.Ok() ? "" : opened.Failure().Message(), opened.Ok() ? "" : "cannot open " + c.path + ": " + c.reason)
            << c.path;
    }
    HostIo::Result<std::string> contents = HostIo::ReadRegularFile(folder + "/link");
    ASSERT_TRUE(contents) << contents.Failure().Message();
    EXPECT_EQ(contents.Value(), "contents");
}

TEST_F(RegularFileTest, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    UnwrittenPipe pipe(folder + "/pipe");
    ASSERT_TRUE(pipe.Made());
    // Stays empty unless the call returns, so a read that got stuck differs from one that failed.
    std::optional<HostIo::Result<std::string>> read;
    // Opening a pipe for reading normally blocks until some process opens it for writing, and here
    // none does.
    EXPECT_TRUE(pipe.ReturnsByItself([&] { read = HostIo::ReadRegularFile(folder + "/pipe"); }));
    ASSERT_TRUE(read.has_value());
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->Failure().Reason(), "not a regular file");
}

}  // namespace
