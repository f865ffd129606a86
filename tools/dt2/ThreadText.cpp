/*
 * Turns CP932 thread text into UTF-8 rows: ThreadData lays the text out, and its lines are then
 * walked element by element. Text elements are converted by ToUtf8, and the heart bitmap becomes a
 * character; other elements add nothing to the output.
 */
#include "ThreadText.h"

#include "Cp932.h"
#include "Pictures.h"
#include "ThreadData.h"

using System::Pointer;

std::string ToUtf8(const System::String& text) {
    std::string utf8;
    AppendUtf8(text.data, static_cast<size_t>(text.length), &utf8);
    return utf8;
}

std::string ThreadRowsText(const std::string& cp932) {
    Array<unsigned char> bytes(reinterpret_cast<unsigned char*>(const_cast<char*>(cp932.data())),
                               static_cast<int>(cp932.size()));
    Pointer<ThreadData> thread(new ThreadData(bytes));
    std::string out;
    for (int k = 0; k < thread->lines->count; k++) {
        LayoutLine& row = *thread->lines->items[k];
        for (int e = 0; e < row.elements->count; e++) {
            Pointer<LayoutElement> element = row.elements->items[e];
            Pointer<TextElement> text = element.As<TextElement>();
            Pointer<BitmapElement> picture = element.As<BitmapElement>();
            // An element that is not of the type asked for gives a null pointer, which is how the
            // two kinds are told apart.
            if (!text.IsNull()) {
                out += ToUtf8(text->text);
            } else if (!picture.IsNull() && picture->bitmap == heartBitmap) {
                out += "♥";
            }
        }
        // Written for a row without elements too, so the output has one line per laid-out row.
        out += '\n';
    }
    return out;
}
