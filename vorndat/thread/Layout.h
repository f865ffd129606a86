// Display rows of a thread and the pieces they hold. Sizes are measured once,
// from the default font, when an element is made.
#pragma once

#include "ArrayList.h"
#include "Drawing.h"
#include "Object.h"
#include "Pointer.h"
#include "String.h"

class LayoutElement : public System::Object {
public:
    LayoutElement() : width(0), height(0), foreColor(0), backColor(0) {}

    // (x, y) is the element's top left in the coordinates of `g`.
    virtual void Draw(System::Pointer<System::Drawing::Graphics> g, int x, int y);

    int width;
    int height;
    System::String link;                  // empty but for link text
    System::Drawing::Color foreColor;     // 0 until set, then the row's
    System::Drawing::Color backColor;     // 0 until set; no element paints it
};

class TextElement : public LayoutElement {
public:
    // In the colour of the row it is added to.
    explicit TextElement(System::String text);
    // A bold text is one pixel wider per character: each is printed twice,
    // one pixel apart.
    TextElement(System::String text, System::Drawing::Color c, bool bold, bool underline);

    void Draw(System::Pointer<System::Drawing::Graphics> g, int x, int y) override;

    System::String text;
    System::Pointer<System::Drawing::Font> font;
    bool bold;
    bool underline;
};

// Link text: blue and underlined; `link` holds the target.
class LinkElement : public TextElement {
public:
    LinkElement(System::String text, System::String target);
};

class BitmapElement : public LayoutElement {
public:
    explicit BitmapElement(System::Pointer<System::Drawing::Bitmap> bitmap);

    void Draw(System::Pointer<System::Drawing::Graphics> g, int x, int y) override;

    System::Pointer<System::Drawing::Bitmap> bitmap;
};

class LayoutLine : public System::Object {
public:
    LayoutLine();

    // Appends `e`, grows the row to hold it and hands it the row's colours
    // where it has none of its own.
    void Add(System::Pointer<LayoutElement> e);

    int width;
    System::Pointer<System::Collections::ArrayList<System::Pointer<LayoutElement>>> elements;
    System::Drawing::Color foreColor;
    System::Drawing::Color backColor;  // 0: no background
    int x;                             // left offset of the first element
    int height;
    int y;      // top within the thread
    int index;  // position in the thread's rows
};
