/*
 * Exercises the file, directory and shared memory calls of the library against a disk made for
 * this run. The global disk object builds the folders and sets the environment before main,
 * writeFile puts test files on that disk, and the tests read them back by paths that start at its
 * root. Results arrive as vornapi_cmemoryinfo records, which contentsOf turns into a string and
 * releases; refused input has to come back as a null record.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../support/UnwrittenPipe.h"
#include "../support/Bzip2Text.h"
#include "../support/TemporaryFolder.h"
#include "vornapi.h"

namespace {

// A private disk and session for this binary, set before the library first
// looks for them.
struct TemporaryRoot {
    // The order of the members matters: base is initialised from folder, so folder has to be
    // declared before it.
    TemporaryFolder folder{"vorn-files-test"};
    std::string base = folder.string();
    std::string root;
    std::string outside;
    TemporaryRoot() {
        root = base + "/root";
        // A sibling of the root, so that "/../outside" would reach it if a path could climb out.
        outside = base + "/outside";
        mkdir(root.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
        mkdir((base + "/session").c_str(), 0700);
        setenv("VORN_ROOT", root.c_str(), 1);
        setenv("VORN_SESSION", (base + "/session").c_str(), 1);
    }
};
// Built during static initialisation, so both variables are set by the time a test runs.
const TemporaryRoot disk;

void writeFile(const std::string& path, const std::string& contents) {
    // The temporary stream is closed at the end of the statement, so the contents are written out
    // before a caller reads the file.
    std::ofstream(path, std::ios::binary) << contents;
}

// Takes the bytes by Size, so embedded zeros survive, and copies them before the record is
// released. The record must not be null and is gone afterwards; some tests call this only to free
// it.
std::string contentsOf(vornapi_cmemoryinfo* record) {
    std::string text(static_cast<const char*>(record->Data), record->Size);
    vornapi_cmemoryinfo_dispose(record);
    vornapi_cmemoryinfo_delete(record);
    return text;
}

TEST(Files, ReadDataGivesTheWholeFileOrNull) {
    // The explicit length keeps the text behind the embedded zero; without it the string would end
    // after "a".
    std::string binary("a\0b\xff", 4);
    writeFile(disk.root + "/DATA.BIN", binary);
    vornapi_cmemoryinfo* record = vornapi_call_file_read_data("/DATA.BIN", 0);
    ASSERT_NE(record, nullptr);
    // Index 4 is one past the 4 bytes of the file: a zero is expected there although Size does not
    // count it. It has to be read before contentsOf frees the record.
    EXPECT_EQ(static_cast<const char*>(record->Data)[4], '\0');  // text readers stop inside
    EXPECT_EQ(contentsOf(record), binary);
    writeFile(disk.root + "/EMPTY", "");
    record = vornapi_call_file_read_data("/EMPTY", 0);
    // An empty file is a record of size 0, unlike a missing file, a folder or a null path, which
    // give null.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Size, 0u);
    contentsOf(record);
    EXPECT_EQ(vornapi_call_file_read_data("/MISSING", 0), nullptr);
    EXPECT_EQ(vornapi_call_file_read_data("/", 0), nullptr);
    EXPECT_EQ(vornapi_call_file_read_data(nullptr, 0), nullptr);
}

TEST(Files, Bzip2ReadDecompressesAllStreamsAndRefusesDamage) {
    std::string first(5000, 'x');
    std::string second = "second stream \xe3\x81\x82";
    writeFile(disk.root + "/ONE.DT2", Bzip2Text(first));
    writeFile(disk.root + "/TWO.DT2", Bzip2Text(first) + Bzip2Text(second));
    std::string whole = Bzip2Text(second);
    // The last 5 bytes hold the stream's closing checksum, so the text itself is still there and
    // only the ending shows the cut.
    writeFile(disk.root + "/CUT.DT2", whole.substr(0, whole.size() - 5));
    std::string damaged = whole;
    // Flipping bits with a non-zero mask changes the byte whatever it was.
    damaged[damaged.size() / 2] ^= 0x55;
    writeFile(disk.root + "/BAD.DT2", damaged);
    writeFile(disk.root + "/PLAIN.DT2", "not compressed at all");
    writeFile(disk.root + "/EMPTY.DT2", "");

    vornapi_cmemoryinfo* record = vornapi_call_file_decompress_bz2_file("/ONE.DT2", 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(contentsOf(record), first);
    record = vornapi_call_file_decompress_bz2_file("/TWO.DT2", 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(contentsOf(record), first + second);
    std::string large;
    // Digits of a pseudo-random sequence compress badly and, at 3 MiB, fill several bzip2 blocks
    // of at most 900 kB. The unsigned arithmetic may wrap.
    for (unsigned i = 0; large.size() < (3u << 20); i = i * 1103515245u + 12345u) large += std::to_string(i);
    writeFile(disk.root + "/LARGE.DT2", Bzip2Text(large));
    record = vornapi_call_file_decompress_bz2_file("/LARGE.DT2", 0);
    ASSERT_NE(record, nullptr);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of digits.
    EXPECT_TRUE(contentsOf(record) == large);
    for (const char* path : {"/CUT.DT2", "/BAD.DT2", "/PLAIN.DT2", "/EMPTY.DT2", "/MISSING.DT2"})
        EXPECT_EQ(vornapi_call_file_decompress_bz2_file(path, 0), nullptr) << path;
}

// Opening a pipe for reading normally waits for a writer, so a reader that opened first and
// checked the file type later would hang here.
TEST(Files, ANamedPipeIsRefusedAtOnce) {
    UnwrittenPipe pipe(disk.root + "/PIPE.DT2");
    ASSERT_TRUE(pipe.Made());
    vornapi_cmemoryinfo* plain = nullptr;
    vornapi_cmemoryinfo* unpacked = nullptr;
    EXPECT_TRUE(pipe.ReturnsByItself([&] { plain = vornapi_call_file_read_data("/PIPE.DT2", 0); }));
    EXPECT_TRUE(pipe.ReturnsByItself([&] { unpacked = vornapi_call_file_decompress_bz2_file("/PIPE.DT2", 0); }));
    EXPECT_EQ(plain, nullptr);
    EXPECT_EQ(unpacked, nullptr);
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// 70 streams of 16 MiB each: 1.1 GB from a few kilobytes.
TEST(Files, Bzip2BombIsRefusedBeforeItFillsMemory) {
    std::string stream = Bzip2Text(std::string(16u << 20, 'a'));
    std::string bomb;
    for (int i = 0; i < 70; i++) bomb += stream;
    ASSERT_LT(bomb.size(), 100000u);
    writeFile(disk.root + "/BOMB.DT2", bomb);
    bomb = std::string();
    stream = std::string();

    // Taken before the fork because the child starts out with the test's own pages, which must not
    // count against the reader.
    long before = residentKiB();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The read happens in a child so that its peak memory can be measured alone. _exit skips the
    // static destructors, which would otherwise run on the child's copy of disk.
    if (child == 0) _exit(vornapi_call_file_decompress_bz2_file("/BOMB.DT2", 0) == nullptr ? 0 : 1);
    int status = 0;
    struct rusage usage;
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the bomb was read";
    // The most any reader may hold is 64 MiB; a few more for bzip2 itself.
    EXPECT_LT(usage.ru_maxrss - before, (64 + 32) * 1024) << "KiB more than the test held";
}

TEST(Files, DirectoryListingIsCountThenSortedFixedEntries) {
    std::string folder = disk.root + "/APPS";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/PAINT.APP").c_str(), 0755);
    writeFile(folder + "/CLOCK.EX2", "");
    writeFile(folder + "/README.TXT", "");
    // 24 letters and the closing zero need 25 bytes, and an entry has 24.
    writeFile(folder + "/" + std::string(24, 'L'), "");  // too long for an entry
    vornapi_cmemoryinfo* record = vornapi_call_file_read_directory("/APPS", 1);
    ASSERT_NE(record, nullptr);
    // Four bytes of count and three entries make 76 bytes; entry i starts at 4 + 24 * i, so
    // README.TXT is at 52.
    ASSERT_EQ(record->Size, 4u + 3u * 24u);
    const char* data = static_cast<const char*>(record->Data);
    uint32_t count;
    std::memcpy(&count, data, 4);
    ASSERT_EQ(count, 3u);
    const char* expected[] = {"CLOCK.EX2", "PAINT.APP", "README.TXT"};
    for (int i = 0; i < 3; i++) EXPECT_STREQ(data + 4 + 24 * i, expected[i]);
    contentsOf(record);
    EXPECT_EQ(vornapi_call_file_read_directory("/APPS/CLOCK.EX2", 1), nullptr);
    EXPECT_EQ(vornapi_call_file_read_directory("/NOWHERE", 1), nullptr);
}

// Links that lead out of the root are refused, while LINKIN, which stays inside, works. A ".." at
// the root stays at the root, so "/../../INSIDE" is found but "/../outside/SECRET" is not.
TEST(Files, PathsNeverLeaveTheRoot) {
    writeFile(disk.outside + "/SECRET", "outside");
    writeFile(disk.root + "/INSIDE", "inside");
    symlink((disk.outside + "/SECRET").c_str(), (disk.root + "/LINKOUT").c_str());
    symlink(disk.outside.c_str(), (disk.root + "/DIROUT").c_str());
    symlink("INSIDE", (disk.root + "/LINKIN").c_str());
    for (const char* path : {"/../outside/SECRET", "../../outside/SECRET", "/LINKOUT", "/DIROUT/SECRET"})
        EXPECT_EQ(vornapi_call_file_read_data(path, 0), nullptr) << path;
    EXPECT_EQ(vornapi_call_file_read_directory("/DIROUT", 1), nullptr);
    for (const char* path : {"/LINKIN", "INSIDE", "/APPS/../INSIDE", "/../../INSIDE", "//./INSIDE"}) {
        vornapi_cmemoryinfo* record = vornapi_call_file_read_data(path, 0);
        ASSERT_NE(record, nullptr) << path;
        EXPECT_EQ(contentsOf(record), "inside");
    }
}

TEST(SharedMemory, CreatedBlocksMapByHandleAndGoAwayWithTheirCreator) {
    vornapi_cmemoryinfo* created = vornapi_cmemoryinfo_new();
    EXPECT_EQ(created->Data, nullptr);
    ASSERT_NE(vornapi_cmemoryinfo_create(created, 4096, 0), 0);
    // Seven bytes include the closing zero, which the string comparison below relies on.
    std::memcpy(created->Data, "shared", 7);
    EXPECT_EQ(created->Owner, static_cast<uint32_t>(getpid()));

    vornapi_cmemoryinfo* mapped = vornapi_cmemoryinfo_new();
    // A second record needs only the handle and a size to see the same block; asking for 8192 of
    // its 4096 bytes has to fail.
    mapped->Handle = created->Handle;
    mapped->Size = 4096;
    ASSERT_NE(vornapi_cmemoryinfo_map(mapped), 0);
    EXPECT_STREQ(static_cast<const char*>(mapped->Data), "shared");
    vornapi_cmemoryinfo* tooLarge = vornapi_cmemoryinfo_new();
    tooLarge->Handle = created->Handle;
    tooLarge->Size = 8192;
    EXPECT_EQ(vornapi_cmemoryinfo_map(tooLarge), 0);
    vornapi_cmemoryinfo_delete(tooLarge);

    // Kept aside because the record is deleted before the handle is tried again.
    uint32_t handle = created->Handle;
    vornapi_cmemoryinfo_dispose(mapped);
    vornapi_cmemoryinfo_delete(mapped);
    vornapi_cmemoryinfo_dispose(created);
    vornapi_cmemoryinfo_delete(created);
    vornapi_cmemoryinfo* again = vornapi_cmemoryinfo_new();
    again->Handle = handle;
    // 16 bytes would have fitted the old block, so the refusal shows that the block is gone and
    // not that the size was too large.
    again->Size = 16;
    EXPECT_EQ(vornapi_cmemoryinfo_map(again), 0);
    EXPECT_EQ(vornapi_cmemoryinfo_create(again, 0, 0), 0);
    vornapi_cmemoryinfo_delete(again);
}

}  // namespace
