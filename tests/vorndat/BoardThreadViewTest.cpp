// Threads as today's boards write them, shown by the viewer after being read
// into its forms: the same picture as the thread written in those forms,
// and every plain reference pops up the post it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardText.h"
#include "Cp932.h"
#include "ThreadTestSupport.h"
#include "ViewerSupport.h"

using namespace viewer_test;
using System::Drawing::Color;
using namespace System::Vorn::Forms;

namespace {

const int FORM_W = 512;
const int FORM_H = 400;

// The window's pixels with `thread` in its only tab, scrolled to post `post`.
std::vector<Color> Picture(const Pointer<ThreadData>& thread, int post) {
    Viewer viewer({thread});
    viewer.view->set_ScrollPosition(0, thread->postHeads->get_Item(post - 1)->y);
    Headless::RunPendingEvents();
    Pointer<System::Drawing::Bitmap> shot = Headless::Capture(Pointer<Control>(viewer.form));
    std::vector<Color> pixels;
    for (int y = 0; y < FORM_H; y++) {
        for (int x = 0; x < FORM_W; x++) pixels.push_back(shot->GetPixel(x, y));
    }
    return pixels;
}

// The thread read from UTF-8 as vorn view and dt2 pack read it.
Pointer<ThreadData> ReadAsBoardText(const std::string& utf8) {
    std::string cp932;
    EXPECT_TRUE(Utf8ToCp932(utf8, &cp932).empty()) << utf8;
    return MakeThread(ViewerThreadText(cp932));
}

struct Reference {
    std::string written;
    std::string numbers;  // as the link target ends
    int post;             // the post it names
};

const Reference REFERENCES[] = {
    {"&gt;&gt;3", "3", 3},  {">>4", "4", 4},           {"＞＞５", "5", 5},
    {">>6-8", "6-8", 6},    {">>9,12", "9,12", 9},     {"＞＞１０－１２", "10-12", 10},
};
const int REFERRING_POST = 14;
const int POSTS = 20;

std::string Body(bool tagged) {
    std::string body = "see";
    for (const Reference& reference : REFERENCES) {
        body += " ";
        body += tagged ? "<a href=\"../test/read.cgi/t/1/" + reference.numbers + "\" target=\"_blank\">" +
                             reference.written + "</a>"
                       : reference.written;
    }
    return body;
}

std::string Thread(const std::string& body) {
    std::vector<std::string> bodies(POSTS);
    bodies[REFERRING_POST - 1] = body;
    bodies[2] = "three<br>rows<br>here";
    return ThreadText(POSTS, bodies);
}

TEST(BoardThreadView, PlainReferencesShowAsTaggedAnchorsAndPopUpTheirPosts) {
    Pointer<ThreadData> plain = ReadAsBoardText(Thread(Body(false)));
    Pointer<ThreadData> tagged = ReadAsBoardText(Thread(Body(true)));
    EXPECT_TRUE(Picture(plain, REFERRING_POST) == Picture(tagged, REFERRING_POST));

    Viewer viewer({plain});
    viewer.view->set_ScrollPosition(0, plain->postHeads->get_Item(REFERRING_POST - 1)->y);
    Headless::RunPendingEvents();
    for (const Reference& reference : REFERENCES) {
        Place p = FindLink(*plain, PLAIN_REFERENCE_TARGET + reference.numbers);
        ASSERT_GE(p.row, 0) << reference.written << " is no link";
        LayoutLine& row = *plain->lines->get_Item(p.row);
        Headless::MouseMove(viewer.form, viewer.FormX(p.x + p.element->width / 2), viewer.FormY(p.y + row.height / 2));
        Headless::AdvanceClock(1000);
        ASSERT_TRUE(viewer.view->popup) << reference.written;
        EXPECT_EQ(viewer.view->popup->lines->get_Item(0).get(), plain->postHeads->get_Item(reference.post - 1).get())
            << reference.written;
        Headless::MouseMove(viewer.form, 2 + 30, 2 + 5);
        EXPECT_FALSE(viewer.view->popup);
    }
}

// Boards write these as references; the viewer shows them as written
// unless they are read as characters first.
TEST(BoardThreadView, CharacterReferencesShowAsTheCharactersAndTheHeartAsAHeart) {
    Pointer<ThreadData> references =
        ReadAsBoardText(Thread("&quot;&#12354;&#x3044;&quot; &#9829; &#x2665; &#65374; &#62;&#62;3 &#x1F600;"));
    Pointer<ThreadData> characters = ReadAsBoardText(Thread("\"あい\" &hearts; ♥ ～ >>3 &#x1F600;"));
    EXPECT_TRUE(Picture(references, REFERRING_POST) == Picture(characters, REFERRING_POST));
    LayoutLine& head = *characters->postHeads->get_Item(REFERRING_POST - 1);
    std::vector<vorndat_test::ElementView> body = vorndat_test::Elements(*characters->lines->get_Item(head.index + 1));
    ASSERT_EQ(body.size(), 7u);
    EXPECT_EQ(body[1], vorndat_test::Heart());
    EXPECT_EQ(body[3], vorndat_test::Heart());
    EXPECT_EQ(body[5].kind, "link");
    EXPECT_EQ(body[6].text, " &#x1F600;");
}

}  // namespace
