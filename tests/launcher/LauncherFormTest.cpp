// The launcher's window, driven headless: geometry, buttons and the
// programs a click starts (fixture programs that leave a mark).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/Wait.h"
#include "../support/TemporaryFolder.h"
#include "Headless.h"
#include "LauncherForm.h"

namespace {

using System::Pointer;
using System::String;
using System::Vorn::Forms::Button;
namespace Headless = System::Vorn::Forms::Headless;

std::string Utf8(const String& text) {
    // A character takes at most four bytes in UTF-8; the extra one keeps the buffer from being
    // empty for an empty text. The string is cut to the length ToUtf8 returns.
    std::vector<char> buffer(static_cast<size_t>(text.length) * 4 + 1);
    return std::string(buffer.data(), static_cast<size_t>(text.ToUtf8(buffer.data(), static_cast<int>(buffer.size()))));
}

// A root whose applications folder holds programs that write their own
// path and arguments into MARKS/ when started.
class FixtureRoot : public testing::Environment {
public:
    // Static so that the tests and MarkingProgram can reach it without the instance. It is empty
    // until SetUp has run, so it is of no use during static initialisation.
    static std::filesystem::path path;

    void SetUp() override {
        folder = std::make_unique<TemporaryFolder>("launcher-form-test");
        path = folder->path();
        // The started scripts inherit this variable and find MARKS through it, so it must be set
        // before any click.
        setenv("VORN_ROOT", path.c_str(), 1);
        setenv("VORN_SESSION", (path / "session").c_str(), 1);
        std::filesystem::create_directories(path / "APPS/VORNFRMS/TOOL.APP");
        std::filesystem::create_directories(path / "MARKS");
        MarkingProgram("APPS/VORNFRMS/MARK.EX2");
        MarkingProgram("APPS/VORNFRMS/TOOL.APP/TOOL.EX2");
        // The question mark is a literal part of the file name, matching the path the launcher
        // makes for a name with a non-ASCII letter.
        MarkingProgram("APPS/VORNFRMS/K?SE.EX2");
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<TemporaryFolder> folder;
    static void MarkingProgram(const std::string& relative) {
        std::filesystem::path file = path / relative;
        // The script writes its path and argument count to a .tmp file and then renames it. A
        // rename within one folder happens in one step, so a waiting test sees either no mark or a
        // finished one, never half a line.
        std::ofstream(file) << "#!/bin/sh\n"
                               "echo \"$0 $#\" > \"$VORN_ROOT/MARKS/$(basename \"$0\").tmp\"\n"
                               "mv \"$VORN_ROOT/MARKS/$(basename \"$0\").tmp\" \"$VORN_ROOT/MARKS/$(basename \"$0\")\"\n";
        chmod(file.c_str(), 0755);
    }
};
std::filesystem::path FixtureRoot::path;
// Registering during static initialisation gets the environment in place before the tests run.
// GoogleTest owns the object and deletes it; the pointer only gives the call a place to stand.
testing::Environment* const fixtureRoot = testing::AddGlobalTestEnvironment(new FixtureRoot);

// Waits for a started program's mark: what it saw as its path and the
// number of its arguments. Empty when none came.
std::string WaitForMark(const std::string& program) {
    std::filesystem::path mark = FixtureRoot::path / "MARKS" / program;
    // The wait's result is not needed: after a timeout the file cannot be opened and the text
    // comes out empty, which fails the caller's comparison.
    WaitUntil([&] { return std::filesystem::exists(mark); }, 30);
    std::ifstream in(mark);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the static list that the form's constructor reads, so call it before building a form.
void UsePrograms(const std::vector<std::string>& names) {
    LauncherForm::programs = new System::Collections::ArrayList<String>();
    for (const std::string& name : names) LauncherForm::programs->Add(String(name.c_str()));
}

TEST(LauncherForm, ColumnOfButtonsAtTheTopRight) {
    Headless::SetScreenSize(1024, 768);
    // With no programs the list is empty but present, and the form still builds, with a height of
    // 0. Seventeen programs give 340 pixels.
    for (int n : {0, 1, 3, 17}) {
        SCOPED_TRACE(testing::Message() << n << " programs");
        std::vector<std::string> names;
        for (int i = 0; i < n; i++) names.push_back("P" + std::to_string(100 + i) + (i % 2 ? ".APP" : ".EX2"));
        UsePrograms(names);
        Pointer<LauncherForm> form(new LauncherForm());
        EXPECT_EQ(Utf8(form->get_Text()), "Vorn Launcher");
        EXPECT_DOUBLE_EQ(form->get_Opacity(), 0.8);
        EXPECT_EQ(form->get_ClientSize(), System::Drawing::Size(128, 20 * n));
        EXPECT_EQ(form->get_Location(), System::Drawing::Point(1024 - 128, 0));
        ASSERT_EQ(form->buttons.length, n);
        ASSERT_EQ(form->get_Controls()->count, n);
        for (int i = 0; i < n; i++) {
            Pointer<Button> button = form->buttons[i];
            EXPECT_EQ(button->get_Bounds(), System::Drawing::Rectangle(0, 20 * i, 128, 20)) << "button " << i;
            EXPECT_EQ(Utf8(button->get_Text()), names[static_cast<size_t>(i)]);
            // The child controls must be in the same order as the button array, not merely the
            // same in number.
            EXPECT_TRUE(form->get_Controls()->get_Item(i) == button) << "button " << i << " out of order";
        }
        form->Dispose();
    }
}

// A window is at most 16384 pixels high: 819 buttons to a column, and the
// rest in further columns, so that every program keeps a button in reach.
TEST(LauncherForm, ProgramsPastTheTallestWindowGoOnInAnotherColumn) {
    Headless::SetScreenSize(1024, 768);
    // 819 rows of 20 pixels take 16380; one more would need 16400 and pass the limit.
    const int perColumn = 819;
    // A column exactly full, one button over, and 1643 buttons, which need three columns with five
    // in the last.
    for (int n : {perColumn, perColumn + 1, 2 * perColumn + 5}) {
        SCOPED_TRACE(testing::Message() << n << " programs");
        std::vector<std::string> names;
        for (int i = 0; i < n - 1; i++) names.push_back("P" + std::to_string(i) + ".EX2");
        // Only the last name has a program behind it, so a mark can come from no other button.
        names.push_back("MARK.EX2");
        UsePrograms(names);
        Pointer<LauncherForm> form(new LauncherForm());
        // Rounds up: 819 gives 1, 820 gives 2 and 1643 gives 3. The height stays that of a full
        // column even when the last one is partly filled.
        int columns = (n + perColumn - 1) / perColumn;
        EXPECT_EQ(form->get_ClientSize(), System::Drawing::Size(128 * columns, 20 * perColumn));
        EXPECT_EQ(form->get_Location(), System::Drawing::Point(1024 - 128 * columns, 0));
        for (int i : {0, perColumn - 1, perColumn, n - 1}) {
            // With exactly 819 programs, index 819 does not exist.
            if (i >= n) continue;
            // Buttons fill a column downwards before the next begins: 819 sits at (128, 0), and
            // 1642 at (256, 80).
            EXPECT_EQ(form->buttons[i]->get_Bounds(),
                      System::Drawing::Rectangle(128 * (i / perColumn), 20 * (i % perColumn), 128, 20))
                << "button " << i;
        }
        // The last button is drawn in the window and a click there starts it.
        form->Show();
        System::Drawing::Rectangle last = form->buttons[n - 1]->get_Bounds();
        Pointer<System::Drawing::Bitmap> window = Headless::Capture(Pointer<System::Vorn::Forms::Control>(form));
        Pointer<System::Drawing::Bitmap> button = Headless::Capture(form->buttons[n - 1]);
        int differing = 0;
        // Compares the button's own picture with its place in the window, which would differ if
        // the window cut it off or another control covered it.
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 128; x++) differing += window->GetPixel(last.X + x, last.Y + y) != button->GetPixel(x, y);
        EXPECT_EQ(differing, 0);
        // The previous round left a mark of the same name; without this the wait would end at once
        // and pass without a click having worked.
        std::filesystem::remove(FixtureRoot::path / "MARKS/MARK.EX2");
        Headless::Click(form, last.X + 64, last.Y + 10);
        EXPECT_EQ(WaitForMark("MARK.EX2"), (FixtureRoot::path / "APPS/VORNFRMS/MARK.EX2").string() + " 0\n");
        form->Dispose();
    }
}

TEST(LauncherForm, ANarrowScreenPutsTheWindowPartlyLeftOfIt) {
    Headless::SetScreenSize(100, 50);
    UsePrograms({"A.EX2"});
    Pointer<LauncherForm> form(new LauncherForm());
    // The window keeps its full width and right alignment, so x becomes -28.
    EXPECT_EQ(form->get_Location(), System::Drawing::Point(100 - 128, 0));
    form->Dispose();
    // The screen size is shared state that lasts beyond this test, so the usual size is put back.
    Headless::SetScreenSize(1024, 768);
}

TEST(LauncherFormDeathTest, NoProgramListIsANullReference) {
    // The dot calls Clear on the Pointer itself, so there is no list at all, unlike the empty list
    // that gives a form without buttons. It happens in the test process too, so later tests must
    // set their own list first.
    LauncherForm::programs.Clear();
    // The constructor runs in a child process, so its exit with code 1 does not end the test run.
    EXPECT_EXIT(LauncherForm form, testing::ExitedWithCode(1), "") ;
}

TEST(LauncherForm, AClickStartsTheProgramOfItsButton) {
    // Buttons are 20 pixels high, so the clicks at y 10, 25, 50 and 70 fall on entries 0, 1, 2 and
    // 3. The two escaped bytes are a single letter in UTF-8, which is why one question mark
    // replaces them.
    UsePrograms({"MARK.EX2", "TOOL.APP", "MISSING.EX2", "K\xC3\x84SE.EX2"});
    Pointer<LauncherForm> form(new LauncherForm());
    form->Show();
    Headless::Click(form, 64, 10);
    EXPECT_EQ(WaitForMark("MARK.EX2"), (FixtureRoot::path / "APPS/VORNFRMS/MARK.EX2").string() + " 0\n");
    Headless::Click(form, 5, 25);
    // For an .APP folder the program started is the .EX2 of the same base name inside it, so the
    // mark is called TOOL.EX2.
    EXPECT_EQ(WaitForMark("TOOL.EX2"), (FixtureRoot::path / "APPS/VORNFRMS/TOOL.APP/TOOL.EX2").string() + " 0\n");
    // A program that cannot start changes nothing: the window stays.
    Headless::Click(form, 64, 50);
    EXPECT_TRUE(form->get_Visible());
    // Outside 7-bit ASCII the path carries "?" instead.
    Headless::Click(form, 64, 70);
    EXPECT_EQ(WaitForMark("K?SE.EX2"), (FixtureRoot::path / "APPS/VORNFRMS/K?SE.EX2").string() + " 0\n");
    form->Dispose();
}

}  // namespace
