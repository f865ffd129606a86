/*
 * Checks how the launcher finds programs, turns a name into command text and notices another
 * running instance. The discovery tests call ReadProgramNames on real folders that a global
 * environment creates under VORN_ROOT, and AddProgramNames on hand-built listing records whose
 * count and size can disagree. The start path tests push a name through ProgramPath and then
 * ToCommandText. The instance test gives SeesOtherProcess a fake reader that walks two globals,
 * snapshot and nextRecord, and both must be set before each call.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/TemporaryFolder.h"
#include "CommandLine.h"
#include "Programs.h"

namespace {

using ProgramList = System::Collections::ArrayList<System::String>;

// The buffer allows four bytes per unit of length, the longest UTF-8 sequence, plus one, so it has
// room even for an empty string. The result is cut to the returned count and needs no terminator.
std::string Utf8(const System::String& text) {
    std::vector<char> buffer(static_cast<size_t>(text.length) * 4 + 1);
    int n = text.ToUtf8(buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), static_cast<size_t>(n));
}

// Copies into a plain vector, so that one comparison checks order, duplicates and count together.
std::vector<std::string> Names(const ProgramList& programs) {
    std::vector<std::string> names;
    for (int i = 0; i < programs.count; i++) names.push_back(Utf8(programs.items[i]));
    return names;
}

// A root of its own for the whole run: the service library reads VORN_ROOT
// once, so it is set before the first test touches a path.
class FixtureRoot : public testing::Environment {
public:
    // Static because Folder and the definition below the class need it without an object; it stays
    // empty until SetUp assigns it.
    static std::filesystem::path path;

    void SetUp() override {
        folder = std::make_unique<TemporaryFolder>("launcher-test");
        path = folder->path();
        setenv("VORN_ROOT", path.c_str(), 1);
        Folder("EMPTY", {});
        // The rejected names each miss in their own way: a suffix in the middle, one letter too
        // many, no dot, one letter too few, or lower case. The files are not created in name
        // order, yet the test expects name order.
        Folder("MIXED", {"README.TXT", "GAME.EXE", "CLOCK.EX2", "TOOL.ELF", "OLD.EL2", "lower.ex2",
                         "CLOCK.EX2.BAK", "NOTE.APPX", "EX2", "HALF.EX"});
        // create_directory makes only the last level, so the Folder call for MIXED has to come
        // first.
        std::filesystem::create_directory(path / "MIXED" / "PAINT.APP");
        std::vector<std::string> many;
        // Starting at 10 keeps two digits in each number, P10 to P29, so name order equals
        // creation order; P2 would sort after P10.
        for (int i = 0; i < 20; i++) many.push_back("P" + std::to_string(10 + i) + ".EX2");
        Folder("MANY", many);
        // A hex escape swallows any hex digits that follow it. Here S and the dot end the escapes;
        // a letter from A to F would need a split literal.
        Folder("WIDE", {"K\xC3\x84SE.EX2", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.APP"});
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<TemporaryFolder> folder;
    static void Folder(const std::string& name, const std::vector<std::string>& files) {
        std::filesystem::create_directories(path / name);
        // The temporary stream closes at the end of the statement, so each one-byte file is on
        // disk before the next is made.
        for (const std::string& file : files) std::ofstream(path / name / file) << "x";
    }
};
std::filesystem::path FixtureRoot::path;
// GoogleTest takes ownership and deletes the environment. Registering during static initialization
// puts it ahead of the test run.
testing::Environment* const fixtureRoot = testing::AddGlobalTestEnvironment(new FixtureRoot);

TEST(Discovery, KeepsProgramSuffixesInListingOrder) {
    struct Case {
        const char* folder;
        std::vector<std::string> expected;
    };
    std::vector<std::string> many;
    // Must produce the same names as the MANY loop in SetUp.
    for (int i = 0; i < 20; i++) many.push_back("P" + std::to_string(10 + i) + ".EX2");
    const Case cases[] = {
        {"/EMPTY", {}},
        // Suffixes are matched exactly and case-sensitively; a bundle is a folder.
        {"/MIXED", {"CLOCK.EX2", "GAME.EXE", "OLD.EL2", "PAINT.APP", "TOOL.ELF"}},
        // Past the first capacity of 16, nothing is lost or reordered.
        {"/MANY", many},
        {"/WIDE", {"K\xC3\x84SE.EX2", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.APP"}},
    };
    for (const Case& c : cases) {
        System::Pointer<ProgramList> programs = ReadProgramNames(c.folder);
        // Stops before the dereference below. An empty folder must still give a list, unlike an
        // unreadable one.
        ASSERT_FALSE(programs.IsNull()) << c.folder << " should be readable";
        EXPECT_EQ(Names(*programs), c.expected) << c.folder;
    }
}

TEST(Discovery, AnUnreadableFolderGivesNoList) {
    EXPECT_TRUE(ReadProgramNames("/NO-SUCH-FOLDER").IsNull());
    // This path exists but is a file, which is a different failure from a missing folder.
    EXPECT_TRUE(ReadProgramNames("/MIXED/README.TXT").IsNull());
}

// A listing made by hand, as the service hands it over.
struct Listing {
    std::vector<char> bytes;
    // Data points into bytes, so a copied Listing would still refer to the source's buffer; the
    // cases are built in place.
    vornapi_cmemoryinfo record{};

    // The count is written as given, whatever the number of names, and cutOff shrinks only the
    // stated size. With 24-byte entries, two names and a cutOff of 1 state 4 + 48 - 1 = 51 bytes,
    // so the second entry is incomplete and only the first is expected.
    Listing(uint32_t count, const std::vector<std::string>& names, size_t cutOff = 0) {
        // Zero filling ends shorter names with a NUL; a name as long as its entry has none.
        bytes.assign(sizeof(uint32_t) + names.size() * sizeof(VornDirectoryEntry), '\0');
        std::memcpy(bytes.data(), &count, sizeof(count));
        for (size_t i = 0; i < names.size(); i++)
            std::memcpy(bytes.data() + sizeof(uint32_t) + i * sizeof(VornDirectoryEntry), names[i].data(),
                        std::min(names[i].size(), sizeof(VornDirectoryEntry)));
        record.Data = bytes.data();
        record.Size = static_cast<uint32_t>(bytes.size() - cutOff);
    }
};

TEST(Discovery, ListingsAreTakenAsTheyComeAndNeverReadPastTheirEnd) {
    struct Case {
        const char* what;
        Listing listing;
        std::vector<std::string> expected;
    };
    const std::string fullWidth = "ABCDEFGHIJKLMNOPQRST.EX2";  // 24 bytes, no NUL
    Case cases[] = {
        {"duplicates are kept", Listing(3, {"A.EX2", "A.EX2", "B.APP"}), {"A.EX2", "A.EX2", "B.APP"}},
        {"no sorting", Listing(2, {"Z.EX2", "A.EX2"}), {"Z.EX2", "A.EX2"}},
        {"count beyond the data", Listing(1000, {"A.EX2", "B.EX2"}), {"A.EX2", "B.EX2"}},
        {"last entry cut short", Listing(2, {"A.EX2", "B.EX2"}, 1), {"A.EX2"}},
        {"name filling its entry", Listing(1, {fullWidth}), {fullWidth}},
        {"too short for a count", Listing(1, {}, 2), {}},
    };
    for (Case& c : cases) {
        ProgramList programs;
        AddProgramNames(programs, c.listing.record);
        EXPECT_EQ(Names(programs), c.expected) << c.what;
    }
}

TEST(StartPath, BundlesStartTheirProgramAndOthersStartAsTheyAre) {
    struct Case {
        const char* name;
        const char* command;
    };
    // A bundle's program repeats the folder's stem, so an empty stem gives ".EX2". Characters
    // outside ASCII become one question mark each, not one per byte: the four-byte emoji yields a
    // single "?".
    const Case cases[] = {
        {"PAINT.APP", "/APPS/VORNFRMS/PAINT.APP/PAINT.EX2"},
        {"GAME.EXE", "/APPS/VORNFRMS/GAME.EXE"},
        {"CLOCK.EX2", "/APPS/VORNFRMS/CLOCK.EX2"},
        {"TOOL.ELF", "/APPS/VORNFRMS/TOOL.ELF"},
        {".APP", "/APPS/VORNFRMS/.APP/.EX2"},
        {"K\xC3\x84SE.EX2", "/APPS/VORNFRMS/K?SE.EX2"},
        {"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.APP", "/APPS/VORNFRMS/???.APP/???.EX2"},
        {"\xF0\x9F\x98\x80.EX2", "/APPS/VORNFRMS/?.EX2"},
    };
    for (const Case& c : cases) {
        Array<char> command = ToCommandText(ProgramPath(System::String(c.name)));
        EXPECT_STREQ(command.data, c.command) << c.name;
        // The length includes the terminating NUL: 23 characters for GAME.EXE's path give 24.
        EXPECT_EQ(command.length, static_cast<int>(std::strlen(c.command)) + 1);
    }
}

// A path with a space is quoted, so that it starts the one program it
// names, with no arguments.
TEST(StartPath, APathWithASpaceStaysOneWord) {
    struct Case {
        const char* name;
        const char* command;
        const char* path;
    };
    // Unquoted, the second name would split into HALVIK.EX2 and an argument X.EX2. Quotes inside a
    // name are escaped with a backslash.
    const Case cases[] = {
        {"MY GAME.APP", "\"/APPS/VORNFRMS/MY GAME.APP/MY GAME.EX2\"", "/APPS/VORNFRMS/MY GAME.APP/MY GAME.EX2"},
        {"HALVIK.EX2 X.EX2", "\"/APPS/VORNFRMS/HALVIK.EX2 X.EX2\"", "/APPS/VORNFRMS/HALVIK.EX2 X.EX2"},
        {"SAY \"HI\".EX2", "\"/APPS/VORNFRMS/SAY \\\"HI\\\".EX2\"", "/APPS/VORNFRMS/SAY \"HI\".EX2"},
    };
    for (const Case& c : cases) {
        Array<char> command = ToCommandText(ProgramPath(System::String(c.name)));
        EXPECT_STREQ(command.data, c.command) << c.name;
        // Splitting the text again must give back the unescaped path as a single word.
        EXPECT_EQ(VornCommandLine::words(command.data), std::vector<std::string>{c.path}) << c.name;
    }
}

// The snapshot the fake reader hands out, one record per call.
std::vector<VornProcessRecord> snapshot;
size_t nextRecord = 0;

// Returns 0 for each record delivered and 1 at the end, where neither the record nor the index
// changes.
int ReadFakeRecord(void* record) {
    if (nextRecord >= snapshot.size()) return 1;
    std::memcpy(record, &snapshot[nextRecord++], sizeof(VornProcessRecord));
    return 0;
}

VornProcessRecord Process(const char* name, uint32_t tid) {
    VornProcessRecord record;
    std::memset(&record, 0, sizeof(record));
    // A name of full field width is stored without a NUL, which the 32-letter case relies on.
    std::memcpy(record.name, name, std::min(std::strlen(name), sizeof(record.name)));
    record.tid = tid;
    return record;
}

TEST(SingleInstance, OnlyAnExactNameWithAnotherThreadCounts) {
    const uint32_t own = 4242;
    struct Case {
        const char* what;
        std::vector<VornProcessRecord> records;
        bool other;
    };
    const std::string longName(32, 'L');  // fills the name field, no NUL
    const Case cases[] = {
        {"empty list", {}, false},
        {"only ourselves", {Process("LAUNCHER.EX2", own)}, false},
        {"other letter case", {Process("launcher.ex2", 7), Process("Launcher.EX2", 8)}, false},
        {"longer name", {Process("LAUNCHER.EX2X", 7), Process("LAUNCHER.EX", 8)}, false},
        {"name filling its field", {Process(longName.c_str(), 7)}, false},
        {"another launcher", {Process("HALVIK.EX2", 5), Process("LAUNCHER.EX2", own), Process("LAUNCHER.EX2", 9)}, true},
        {"another launcher first", {Process("LAUNCHER.EX2", 9), Process("TREMOBG.EX2", 10)}, true},
    };
    for (const Case& c : cases) {
        snapshot = c.records;
        // The index keeps its value from the previous case, so without this reset the reader would
        // start partway through the new snapshot.
        nextRecord = 0;
        EXPECT_EQ(SeesOtherProcess(VornAPI::CString("LAUNCHER.EX2"), own, ReadFakeRecord), c.other) << c.what;
        // Holds even when the first record already matches: "another launcher first" must still
        // consume both records.
        EXPECT_EQ(nextRecord, c.records.size()) << c.what << ": the snapshot must be read to its end";
    }
}

}  // namespace
