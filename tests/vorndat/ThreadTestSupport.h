// Shared by the thread and layout tests: CP932 text from UTF-8 (through
// glibc, not our tables), readable views of rows, the pictures set up.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "Forms.h"
#include "Pictures.h"
#include "ThreadData.h"
#include "ViewerColors.h"

namespace vorndat_test {

inline std::string Sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "glibc has no CP932 converter";
    // A UTF-8 character takes at least one byte and a CP932 character at most two, so twice the
    // input size is enough, and the extra four bytes keep the buffer from being empty.
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPointer = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(cd, &in, &inLeft, &outPointer, &outLeft);
    iconv_close(cd);
    // A character without a CP932 form stops the conversion. The expectation records the failure,
    // but the part converted so far is still returned.
    EXPECT_NE(result, static_cast<size_t>(-1)) << "no CP932 form for " << utf8;
    // outLeft has shrunk by the number of bytes written, so the difference is the length of the
    // result.
    out.resize(out.size() - outLeft);
    return out;
}

// Asks for the size with a null buffer first, then converts with one byte of extra room, which the
// last resize cuts off again.
inline std::string Utf8(const System::String& text) {
    int size = text.ToUtf8(nullptr, 0);
    std::string out(static_cast<size_t>(size) + 1, '\0');
    text.ToUtf8(out.data(), size + 1);
    out.resize(static_cast<size_t>(size));
    return out;
}

// One element as the tests compare it.
struct ElementView {
    std::string kind;  // "text", "link", "heart", "logo" or "bitmap"
    std::string text;
    unsigned int color = 0;
    bool bold = false;
    bool underline = false;
    std::string link;

    bool operator==(const ElementView& o) const {
        return kind == o.kind && text == o.text && color == o.color && bold == o.bold && underline == o.underline &&
               link == o.link;
    }
};

// GoogleTest finds this by argument lookup when a comparison fails. The stream goes back to
// decimal after the colour, as later numbers share it.
inline void PrintTo(const ElementView& e, std::ostream* os) {
    *os << e.kind << " \"" << e.text << "\" " << std::hex << e.color << std::dec << (e.bold ? " bold" : "")
        << (e.underline ? " underline" : "") << (e.link.empty() ? "" : " -> " + e.link);
}

const unsigned int BLACK = 0xFF000000;

// The defaults describe ordinary body text, so expectations name only what differs from it.
inline ElementView Text(const std::string& text, unsigned int color = BLACK, bool bold = false, bool underline = false) {
    return {"text", text, color, bold, underline, ""};
}
inline ElementView Link(const std::string& text, const std::string& target) {
    return {"link", text, ViewerColors::LINK, false, true, target};
}
inline ElementView Heart() { return {"heart", "", 0, false, false, ""}; }

// Tries the link type before the text type, so an element that is both is reported as a link. An
// element of none of the three kinds adds no view and shows up merely as a shorter list.
inline std::vector<ElementView> Elements(const LayoutLine& row) {
    std::vector<ElementView> views;
    for (int k = 0; k < row.elements->count; k++) {
        System::Pointer<LayoutElement> e = row.elements->items[k];
        if (auto link = e.As<LinkElement>(); !link.IsNull()) {
            views.push_back({"link", Utf8(link->text), link->foreColor, link->bold, link->underline, Utf8(link->link)});
        } else if (auto text = e.As<TextElement>(); !text.IsNull()) {
            views.push_back({"text", Utf8(text->text), text->foreColor, text->bold, text->underline, Utf8(text->link)});
        } else if (auto picture = e.As<BitmapElement>(); !picture.IsNull()) {
            // The kind depends on the shared pictures at the time of the call, so a thread has to
            // be viewed while the pictures it was built with are still in place.
            std::string kind = picture->bitmap == heartBitmap ? "heart" : picture->bitmap == logoBitmap ? "logo" : "bitmap";
            views.push_back({kind, "", 0, false, false, ""});
        }
    }
    return views;
}

inline int FontHeight() { return System::Vorn::Forms::Control::get_DefaultFont()->get_Height(); }
inline int TextWidth(const std::string& utf8) {
    return System::Vorn::Forms::Control::get_DefaultFont()->GetSize(System::String(utf8.c_str())).Width;
}

// A logo of known size instead of the file, and the heart as the thread
// would draw it.
class ThreadTest : public testing::Test {
protected:
    static constexpr int LOGO_WIDTH = 120;
    static constexpr int LOGO_HEIGHT = 40;

    // Runs before each test, so one that clears or replaces the logo cannot affect the next. The
    // logo is assigned last and therefore wins over anything MakePictures leaves there.
    void SetUp() override {
        if (heartBitmap.IsNull()) MakePictures();
        logoBitmap = System::Pointer<System::Drawing::Bitmap>(new System::Drawing::Bitmap(LOGO_WIDTH, LOGO_HEIGHT));
    }

    // The length comes from the string and not from a terminator, so empty input gives an array of
    // length zero. Rows can be read as soon as this returns.
    static System::Pointer<ThreadData> Build(const std::string& cp932) {
        Array<unsigned char> bytes(reinterpret_cast<unsigned char*>(const_cast<char*>(cp932.data())),
                                   static_cast<int>(cp932.size()));
        return System::Pointer<ThreadData>(new ThreadData(bytes));
    }

    static LayoutLine& Row(const System::Pointer<ThreadData>& thread, int k) { return *thread->lines->get_Item(k); }
};

}  // namespace vorndat_test
