#include "ThreadText.h"

#include "Pictures.h"
#include "ThreadData.h"

using System::Pointer;

std::string ToUtf8(const System::String& text) {
    int size = text.ToUtf8(nullptr, 0);
    std::string utf8(static_cast<size_t>(size) + 1, '\0');
    text.ToUtf8(utf8.data(), size + 1);
    utf8.resize(static_cast<size_t>(size));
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
            if (!text.IsNull()) {
                out += ToUtf8(text->text);
            } else if (!picture.IsNull() && picture->bitmap == heartBitmap) {
                out += "♥";
            }
        }
        out += '\n';
    }
    return out;
}
