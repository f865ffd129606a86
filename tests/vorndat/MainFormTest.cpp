/*
 * Checks how the viewer starts: the main window's measures, the path made for a thread file, and
 * what LoadThreads leaves behind when files are good, missing, corrupt, too large or not files at
 * all. The start-up tests show a RecordingView in a form, fill a ThreadFolder, then call
 * LoadThreads, which sets the view's tabs, threads, current thread and status text. File numbers
 * run from 2 to 11 while tabs and threads count from 0, so file n belongs to index n - 2. The last
 * tests start the built program as a child process in a root of its own and judge it by its exit
 * status and saved picture.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/UnwrittenPipe.h"
#include "../support/TemporaryFolder.h"
#include "Bzip2.h"
#include "ViewerSupport.h"

using namespace viewer_test;
using System::Drawing::Bitmap;
using System::Drawing::Color;
using System::Drawing::Graphics;
namespace fs = std::filesystem;
using namespace System::Vorn::Forms;

// POSIX leaves this declaration to the program. ProgramRun::Run copies the inherited variables
// from it.
extern char** environ;

namespace {

const char BUNDLE[] = "/APPS/VORNFRMS/VORNDAT.APP";
const Color BLACK = 0xFF000000;
const Color LOGO_ROW = ViewerColors::LOGO_BACK;

// UTF-8 needs at most four bytes for a character, so length * 4 + 1 has room for the text and its
// NUL. A length of 7 gives 29 bytes.
std::string Utf8(const String& s) {
    std::vector<char> buffer(static_cast<size_t>(s.length) * 4 + 1);
    s.ToUtf8(buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data());
}

// A view that keeps what each loading message looked like when painted.
class RecordingView : public ThreadView {
public:
    struct Frame {
        std::string text;
        Pointer<Bitmap> picture;
    };
    // The base class paints first, so the bitmap already holds the message when it is copied.
    // Paints without a status text add no frame, which lets a test count messages by counting
    // frames.
    void OnPaint() override {
        ThreadView::OnPaint();
        if (statusText.length == 0) return;
        Pointer<Bitmap> own = get_Bitmap();
        // A separate bitmap is needed because the view draws its next message over its own one.
        Pointer<Bitmap> copy(new Bitmap(own->get_Width(), own->get_Height()));
        // One block copy suits both pictures only while they have the same size, 32-bit pixels and
        // no padding between rows.
        std::memcpy(copy->get_Pixels(), own->get_Pixels(), sizeof(unsigned int) * own->get_Width() * own->get_Height());
        frames.push_back(Frame{Utf8(statusText), copy});
    }
    std::vector<Frame> frames;
};

// A folder of the test root holding thread files: copies of the bundled
// ones, except those named missing or corrupt.
class ThreadFolder {
public:
    // Both lists take file numbers, not tab indexes, and a number in both counts as missing. The
    // process id in the name keeps test runs going on at the same time out of each other's
    // folders.
    ThreadFolder(const std::string& name, std::vector<int> missing, std::vector<int> corrupt)
        : virtualPath("/TESTS/" + name + "-" + std::to_string(getpid())), hostPath(std::string(VORN_TEST_ROOT) + virtualPath) {
        fs::create_directories(hostPath);
        for (int i = 2; i <= 11; i++) {
            char file[8];
            std::snprintf(file, sizeof(file), "%02d.DT2", i);
            fs::path target = fs::path(hostPath) / file;
            if (std::find(missing.begin(), missing.end(), i) != missing.end()) continue;
            if (std::find(corrupt.begin(), corrupt.end(), i) != corrupt.end()) {
                std::ofstream(target) << "not a bzip2 stream";
                continue;
            }
            // BUNDLE + 1 skips the leading slash. Joining a path with an absolute one would drop
            // VORN_TEST_ROOT and leave only the right-hand side.
            fs::copy_file(fs::path(VORN_TEST_ROOT) / (std::string(BUNDLE + 1) + "/" + file), target,
                          fs::copy_options::overwrite_existing);
        }
    }
    // Takes away whatever a test has put into the folder as well, such as a rewritten thread file.
    ~ThreadFolder() { fs::remove_all(hostPath); }
    // Must stay declared before hostPath: members are initialised in the order of declaration, and
    // hostPath is built from this one.
    std::string virtualPath;
    std::string hostPath;
};

// The view leaves a border of 2 pixels on every side of the client area: 2 + 508 + 2 = 512 and 2 +
// 396 + 2 = 400.
TEST(MainFormTest, WindowLayoutAndTypeNames) {
    Pointer<MainForm> form(new MainForm());
    EXPECT_EQ(form->get_Location(), System::Drawing::Point(48, 16));
    EXPECT_EQ(form->get_ClientSize(), System::Drawing::Size(512, 400));
    EXPECT_EQ(form->get_Text(), String("VornDat"));
    EXPECT_EQ(form->view->get_Bounds(), System::Drawing::Rectangle(2, 2, 508, 396));
    EXPECT_EQ(form->controls->count, 1);
    EXPECT_EQ(form->get_TypeName(), String("System.Vorn.Forms.Form"));
    EXPECT_EQ(form->view->get_TypeName(), String("System.Vorn.Forms.ScrollableControl"));
    EXPECT_EQ(form->view->tabBar->get_TypeName(), String("System.Vorn.Forms.Control"));
    form->Dispose();
}

TEST(MainFormTest, ThreadPathMustFitItsBuffer) {
    char buffer[32];
    EXPECT_TRUE(FormatThreadPath(buffer, sizeof(buffer), "/APPS/X", 7));
    EXPECT_STREQ(buffer, "/APPS/X/07.DT2");
    std::string folder(24, 'a');  // 24 + "/NN.DT2" = 31 characters and the NUL
    EXPECT_TRUE(FormatThreadPath(buffer, sizeof(buffer), folder.c_str(), 11));
    EXPECT_EQ(std::strlen(buffer), 31u);
    // 25 + 7 characters and the NUL make 33 bytes, one more than the buffer has. The failed call
    // must leave an empty string, not a path cut short that could name another file.
    folder += "a";
    EXPECT_FALSE(FormatThreadPath(buffer, sizeof(buffer), folder.c_str(), 11));
    EXPECT_STREQ(buffer, "");
}

// Shows the view in a form before the test body runs, so the messages LoadThreads paints reach
// RecordingView::OnPaint. The tests call LoadThreads themselves, each with its own folder.
class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = new Form();
        form->set_ClientSize(512, 400);
        view = new RecordingView();
        view->set_Bounds(2, 2, 508, 396);
        form->controls->Add(Pointer<Control>(view));
        form->Show();
    }
    void TearDown() override { form->Dispose(); }
    Pointer<Form> form;
    Pointer<RecordingView> view;
};

TEST_F(StartUpTest, MissingAndCorruptFilesKeepTheirTabsAndTheRestLoad) {
    ThreadFolder folder("startup", {5}, {6});
    LoadThreads(*view, folder.virtualPath.c_str());

    ASSERT_EQ(view->tabBar->items->count, 10);
    for (int k = 0; k < 10; k++) EXPECT_EQ(view->tabBar->items->get_Item(k), String(std::to_string(k + 2).c_str()));
    ASSERT_EQ(view->threads->count, 10);
    for (int k = 0; k < 10; k++) {
        // Index 3 is the missing file 05 and index 4 the corrupt file 06. Their places stay in the
        // list as null pointers, so later threads keep the index of their tab.
        bool expectLoaded = k != 3 && k != 4;
        EXPECT_EQ(static_cast<bool>(view->threads->get_Item(k)), expectLoaded) << "tab " << k + 2;
    }
    EXPECT_EQ(view->tabBar->selectedIndex, 0);
    EXPECT_EQ(view->currentThread.get(), view->threads->get_Item(0).get());
    EXPECT_EQ(view->statusText.length, 0);
    // Pending paints have to run before the pixel is read. The 2 in each coordinate is the view's
    // inset in the form.
    Headless::RunPendingEvents();
    EXPECT_EQ(Headless::GetPixel(Pointer<Control>(form), 2 + 480, 2 + 3), LOGO_ROW) << "the first thread is shown";
}

TEST_F(StartUpTest, ANamedPipeAsAThreadFileIsSkippedAtOnce) {
    // Leaving 05.DT2 out frees its name for the pipe.
    ThreadFolder folder("pipe", {5}, {});
    UnwrittenPipe pipe(folder.hostPath + "/05.DT2");
    ASSERT_TRUE(pipe.Made());
    // Opening a pipe for reading normally blocks until someone opens it for writing, which nobody
    // does here. A plain open in LoadThreads would therefore hang the start-up.
    EXPECT_TRUE(pipe.ReturnsByItself([&] { LoadThreads(*view, folder.virtualPath.c_str()); }));
    ASSERT_EQ(view->threads->count, 10);
    for (int k = 0; k < 10; k++) EXPECT_EQ(static_cast<bool>(view->threads->get_Item(k)), k != 3) << "tab " << k + 2;
}

// A thread within the byte limit whose posts would not fit in memory: its
// tab stays empty, standard error says why, the others load.
TEST_F(StartUpTest, AThreadOfMorePostsThanTheViewerHoldsIsNotBuilt) {
    ThreadFolder folder("too-many-posts", {}, {});
    std::string text;
    // The <= makes one post more than the limit, one post to a line. At 13 bytes a line, 100001
    // posts come to 1300013 bytes before packing.
    for (long k = 0; k <= MAX_THREAD_POSTS; k++) text += "a<>b<>c<>d<>\n";
    std::string packed;
    ASSERT_TRUE(HostIo::Bzip2Compress(text, &packed));
    // Replaces the bundled file 04. The temporary stream closes at the end of this statement, so
    // the whole file is written before LoadThreads reads it.
    std::ofstream(folder.hostPath + "/04.DT2", std::ios::binary) << packed;
    testing::internal::CaptureStderr();
    LoadThreads(*view, folder.virtualPath.c_str());
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(view->threads->count, 10);
    for (int k = 0; k < 10; k++) EXPECT_EQ(static_cast<bool>(view->threads->get_Item(k)), k != 2) << "tab " << k + 2;
    // The counts are written out here, so a change of MAX_THREAD_POSTS needs a change of this text
    // too.
    EXPECT_NE(said.find(folder.virtualPath + "/04.DT2 holds 100001 posts, more than the 100000 the viewer holds; "
                                             "its tab stays empty"),
              std::string::npos)
        << said;
}

TEST_F(StartUpTest, EachReadIsAnnouncedCentredInTheView) {
    ThreadFolder folder("messages", {}, {});
    LoadThreads(*view, folder.virtualPath.c_str());
    ASSERT_EQ(view->frames.size(), 10u);
    // Frame 5 is the sixth read, and as the files start at 02 that is 07.DT2.
    const RecordingView::Frame& frame = view->frames[5];
    std::string expectedText = folder.virtualPath + "/07.DT2 を読み込み中です。。。";
    EXPECT_EQ(frame.text, expectedText);

    // The same text drawn centred on the background of a blank post area.
    const int vw = 488, vh = 376;
    Pointer<Bitmap> expected(new Bitmap(vw, vh));
    Pointer<Graphics> g = Graphics::FromImage(expected);
    Pointer<System::Drawing::Font> font = Control::get_DefaultFont();
    String text(expectedText.c_str());
    g->Clear(view->get_BackColor());
    System::Drawing::Size size = g->MeasureString(text, font);
    // Integer division rounds the margin down, and the view has to round the same way to match: a
    // text 201 pixels wide starts at (488 - 201) / 2 = 143.
    g->DrawString(text, font, BLACK, (vw - size.Width) / 2, (vh - size.Height) / 2);
    // Counting first gives one failure with a total instead of up to 183488 messages, one for each
    // pixel of the post area.
    int differing = 0;
    for (int y = 0; y < vh; y++) {
        for (int x = 0; x < vw; x++) differing += frame.picture->GetPixel(x, y) != expected->GetPixel(x, y) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(StartUpTest, FolderTooLongForThePathBufferLoadsNothingAndGoesOn) {
    // The slash, 300 letters and 7 characters of file name make 308 characters. The tabs are still
    // added, each with a null thread.
    std::string folder = "/" + std::string(300, 'D');
    LoadThreads(*view, folder.c_str());
    EXPECT_EQ(view->tabBar->items->count, 10);
    ASSERT_EQ(view->threads->count, 10);
    for (int k = 0; k < 10; k++) EXPECT_TRUE(view->threads->get_Item(k).IsNull());
    EXPECT_TRUE(view->currentThread.IsNull());
}

// The real program in a root of its own, headless; the class library's
// run settings save the window after start-up.
class ProgramRun {
public:
    // Copies only the program into the new root. Thread files and the logo are absent until a test
    // adds them with Bundle or writes them itself.
    explicit ProgramRun(const std::string& bundle) {
        fs::create_directories(root / bundle.substr(1));
        program = root / bundle.substr(1) / "VORNDAT.EX2";
        fs::copy_file(std::string(VORN_TEST_ROOT) + BUNDLE + "/VORNDAT.EX2", program, fs::copy_options::overwrite_existing);
        folder = root / bundle.substr(1);
    }
    void Bundle(const char* file) {
        fs::copy_file(std::string(VORN_TEST_ROOT) + BUNDLE + "/" + file, folder / file, fs::copy_options::overwrite_existing);
    }
    // Returns the exit status from 0 to 255, -1000 if the program could not be started, or -1000
    // less the signal number that ended it, so signal 11 gives -1011.
    int Run() {
        std::vector<std::string> env = {"VORN_ROOT=" + root.string(), "VORN_GUI=headless", "VORN_GUI_RUN_MS=0",
                                        "VORN_GUI_SHOT=" + Shot(), "VORN_SESSION=" + (root / "session").string()};
        for (char** e = environ; *e != nullptr; e++) {
            // Settings of the surrounding run that begin with VORN_ are left out, so they cannot
            // compete with the ones set above.
            if (std::strncmp(*e, "VORN_", 5) != 0) env.push_back(*e);
        }
        std::vector<char*> envp;
        // The pointers are taken only once env is complete, because a later push_back could move
        // the strings and leave them dangling. posix_spawn needs the null pointer at the end.
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1000;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
    }
    std::string Shot() const { return (root / "shot.png").string(); }
    // Declared before root, which is initialised from its path. The folder exists as long as this
    // object does.
    TemporaryFolder temporary{"vorndat-run"};
    fs::path root = temporary.path();
    fs::path program;
    fs::path folder;
};

TEST(ProgramTest, ShowsTheFirstThreadAndReturnsZero) {
    ProgramRun run(BUNDLE);
    for (const char* file : {"02.DT2", "03.DT2", "VORNLOGO.BM2"}) run.Bundle(file);
    // Starts like a bzip2 header but has no valid stream after it, so the failure comes while
    // unpacking. Files 05 to 11 are absent, and the exit status must still be 0.
    std::ofstream(run.folder / "04.DT2") << "BZh9 but not really";
    ASSERT_EQ(run.Run(), 0);
    Pointer<Bitmap> shot = Headless::LoadImageFile(run.Shot().c_str());
    ASSERT_TRUE(shot) << "no picture of the window";
    EXPECT_EQ(shot->get_Width(), 512);
    EXPECT_EQ(shot->get_Height(), 400);
    EXPECT_EQ(shot->GetPixel(2 + 480, 2 + 10), LOGO_ROW) << "the logo row of thread 02";
    EXPECT_EQ(shot->GetPixel(2 + 480, 2 + 150), 0xFFFFFFFF) << "posts, not the loading message";
}

TEST(ProgramTest, ReturnsZeroWithNoThreadsAndAFolderTooLongForItsPaths) {
    // The length is split over two folder names because common file systems allow at most 255
    // bytes in one name. The whole path has 26 + 201 + 101 = 328 characters.
    std::string deep = std::string(BUNDLE) + "/" + std::string(200, 'L') + "/" + std::string(100, 'M');
    ProgramRun run(deep);
    EXPECT_EQ(run.Run(), 0);
}

}  // namespace
