// One board thread, turned into display rows when it is built: the logo row,
// the title row, a gap, then for every post its header row, its body rows
// and a spacer row.
#pragma once

#include "Array.h"
#include "ArrayList.h"
#include "Drawing.h"
#include "Layout.h"
#include "Object.h"
#include "Pointer.h"

using LayoutLineList = System::Collections::ArrayList<System::Pointer<LayoutLine>>;

class ThreadData : public System::Object {
public:
    // Builds the thread from the decompressed file; keeps nothing of `bytes`.
    explicit ThreadData(Array<unsigned char> bytes);
    ~ThreadData() override;

    void Build(Array<unsigned char> bytes);
    // One post line: bytes[start] ... bytes[start + length - 1].
    void ParsePost(const unsigned char* bytes, int start, int length);
    void AddLine(System::Pointer<LayoutLine> line);

    System::Pointer<LayoutLineList> postHeads;  // entry k: header row of post k + 1
    System::Pointer<LayoutLineList> lines;      // every row, in display order
    System::Pointer<LayoutLine> logoLine;
    System::Pointer<LayoutLine> titleLine;
    int postCount;
    int width;   // widest x + width of a row when it was added
    int height;  // sum of the row heights
    // Kept for the view.
    System::Drawing::Point scrollPosition;
    int firstVisibleLine;
    int endVisibleLine;
};
