/*
 * Turns a thread's bytes into display rows. Build adds a logo row, a title row and a blank one,
 * runs a PostParser over each non-empty line, and finally gives the rows their y. A parser goes
 * through the name, mail and date fields, each ended by "<>", then the body, adding rows to the
 * thread as they are completed. Posts share one HeaderTexts, which carries the last name from post
 * to post.
 */
#include "ThreadData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Decode.h"
#include "Pictures.h"
#include "Saturating.h"
#include "ViewerColors.h"

using System::Pointer;
using System::String;
using System::Drawing::Color;

namespace {

const int TITLE_HEIGHT = 30;
const int TITLE_X = 32;
const int HEADER_X = 8;
const int BODY_X = 24;
const int LAST_HEADER_FIELD = 2;  // name 0, mail 1, date 2

const char HEARTS[] = "&hearts;";
const char LINK_START[] = "<a href=\"";
const int LINK_START_SIZE = sizeof(LINK_START) - 1;

// Texts that the header rows of a thread share instead of each post making
// its own: the fixed ones, and the name of the post before (most posts of a
// board carry its default name).
struct HeaderTexts {
    String nameLabel{" 名前： "};
    String dateLabel{" 投稿日： "};
    String mailOpen{" ["};
    String mailOpenAfterTrip{"["};
    String mailClose{"]"};
    // Points into the thread's bytes instead of copying them, so those bytes must stay in place
    // while this struct is in use. Null until a name has been decoded.
    const unsigned char* lastNameBytes = nullptr;
    int lastNameLength = 0;
    String lastName;
};

// The texts one after another, in one allocation.
String Joined(std::initializer_list<const String*> texts) {
    // Lengths are summed first so that the array is allocated once at its final size.
    int total = 0;
    for (const String* text : texts) total += text->length;
    if (total == 0) return String();
    Array<unsigned int> joined(total);
    int at = 0;
    for (const String* text : texts) {
        for (int k = 0; k < text->length; k++) joined.data[at + k] = text->data[k];
        at += text->length;
    }
    return String(joined);
}

// The parse of one post line. The header row is added to the thread when the
// date field ends. Content that needs a body row before then (a heart, a
// "<br>", text before a link or anchor text in a header field) gets one
// early; rows it completes wait and follow the header row. A line that ends
// before its date field has ended is closed as if the missing separators
// were there, so its text shows in the header and its number still counts.
class PostParser {
public:
    PostParser(ThreadData& thread, HeaderTexts& texts, const unsigned char* bytes, int start, int length)
        : thread(thread), texts(texts), line(bytes + start), length(length) {}

    void Parse();

private:
    String DecodePending(int end) const { return DecodeSjis(line, segStart, end - segStart); }
    String DecodeName(int end);
    // Limited to what is left of the line, so a tag cut off by the line's end does not match and i
    // is never moved past `length`.
    bool At(int i, const char* pattern) const { return StartsWith(line, i, length - i, pattern); }

    Pointer<LayoutLine> BodyRow();
    void Flush(int end);
    void EndBodyRow();
    void EndHeaderField(const String& value);
    void HandleTag(int& i, bool separator);
    void ParseLink(int& i);
    int Find(int from, unsigned char byte) const;

    ThreadData& thread;
    HeaderTexts& texts;
    const unsigned char* line;
    int length;
    // First byte not yet turned into an element or a field. Bytes from here to the scan position
    // are pending text, so whoever consumes them must move this on.
    int segStart = 0;
    // 0 name, 1 mail, 2 date, 3 once the body has begun.
    int field = 0;
    String name;
    String trip;
    String href;
    Pointer<LayoutLine> header;
    Pointer<LayoutLine> body;
    std::vector<Pointer<LayoutLine>> earlyRows;
};

// The name field's text, the very string of the post before when its bytes
// are the same.
String PostParser::DecodeName(int end) {
    int size = end - segStart;
    const unsigned char* bytes = line + segStart;
    // The null test matters for an empty first name: its size equals the initial length 0, and
    // memcmp would otherwise be handed a null pointer.
    if (size != texts.lastNameLength || texts.lastNameBytes == nullptr ||
        std::memcmp(bytes, texts.lastNameBytes, static_cast<size_t>(size)) != 0) {
        texts.lastName = DecodePending(end);
        texts.lastNameBytes = bytes;
        texts.lastNameLength = size;
    }
    return texts.lastName;
}

Pointer<LayoutLine> PostParser::BodyRow() {
    if (body.IsNull()) body = Pointer<LayoutLine>(new LayoutLine());
    return body;
}

void PostParser::Flush(int end) {
    // Leaves segStart alone; the caller moves it past the tag. With nothing pending, no row is
    // created either.
    if (segStart < end) BodyRow()->Add(Pointer<LayoutElement>(new TextElement(DecodePending(end))));
}

void PostParser::EndBodyRow() {
    Pointer<LayoutLine> row = BodyRow();
    // Set before the row is added, because AddLine counts x into the thread's width.
    row->x = BODY_X;
    if (field > LAST_HEADER_FIELD) {
        thread.AddLine(row);
        body = Pointer<LayoutLine>(new LayoutLine());
    } else {
        earlyRows.push_back(row);
        body = Pointer<LayoutLine>();
    }
}

void PostParser::EndHeaderField(const String& value) {
    auto add = [&](const String& text, Color c, bool bold, bool underline) {
        header->Add(Pointer<LayoutElement>(new TextElement(text, c, bold, underline)));
    };
    // The name is only stored here, since its colour and underline depend on whether the mail
    // field, which ends later, is empty.
    if (field == 0) {
        // In "A</b> B<b><>" the tags have already set name to "A" and trip to " B", and the
        // separator arrives with an empty value, which must not erase the name.
        if (value.length > 0) name = value;
    } else if (field == 1) {
        if (value.length == 0) {
            add(name, ViewerColors::NAME_NO_MAIL, true, false);
            if (trip.length > 0) add(trip, ViewerColors::NAME_NO_MAIL, false, false);
        } else {
            add(name, ViewerColors::NAME_MAIL, true, true);
            // A mail of "sage" shows as " [sage]" right after the name, but as "[sage]" after a
            // trip.
            const String* prefix = &texts.mailOpen;
            if (trip.length > 0) {
                add(trip, ViewerColors::NAME_MAIL, false, true);
                prefix = &texts.mailOpenAfterTrip;
            }
            add(Joined({prefix, &value, &texts.mailClose}), ViewerColors::MAIL, true, false);
        }
    } else {
        header->Add(Pointer<LayoutElement>(new TextElement(Joined({&texts.dateLabel, &value}))));
        // The header goes in ahead of the early rows so that they get higher indexes and show
        // below it. Parse ends the date field exactly once per post, so postHeads holds post N at
        // N - 1.
        thread.AddLine(header);
        thread.postHeads->Add(header);
        for (const Pointer<LayoutLine>& row : earlyRows) thread.AddLine(row);
        earlyRows.clear();
        BodyRow();
    }
    field++;
}

int PostParser::Find(int from, unsigned char byte) const {
    int i = from;
    while (i < length && line[i] != byte) i++;
    return i;
}

// For `<a href="x">y</a>` at i = 0, the quote is found at 10 and ">" at 11, so href is "x" and
// scanning resumes at 12. Anything between the quote and ">" is skipped. If either is missing,
// Find returns `length` and the rest of the line is consumed.
void PostParser::ParseLink(int& i) {
    Flush(i);
    int quote = Find(i + LINK_START_SIZE, '"');
    href = DecodeSjis(line, i + LINK_START_SIZE, quote - (i + LINK_START_SIZE));
    int close = Find(quote, '>');
    i = close < length ? close + 1 : length;
    segStart = i;
}

// Each branch moves i forward, which keeps Parse's loop from stalling. An unknown tag moves it by
// one byte and leaves segStart, so the tag stays in the text. A separator only gets here in the
// body, where it ends a row like "<br>" but is two bytes long.
void PostParser::HandleTag(int& i, bool separator) {
    if (At(i, "</b>")) {
        name = DecodePending(i);
        segStart = i = i + 4;
    } else if (At(i, "<b>")) {
        trip = DecodePending(i);
        segStart = i = i + 3;
    } else if (At(i, "<br>") || separator) {
        Flush(i);
        EndBodyRow();
        segStart = i = i + (separator ? 2 : 4);
    } else if (At(i, LINK_START)) {
        ParseLink(i);
    } else if (At(i, "</a>")) {
        if (segStart < i) BodyRow()->Add(Pointer<LayoutElement>(new LinkElement(DecodePending(i), href)));
        href = String();
        segStart = i = i + 4;
    } else {
        i++;
    }
}

void PostParser::Parse() {
    header = Pointer<LayoutLine>(new LayoutLine());
    header->x = HEADER_X;
    thread.postCount++;
    char number[16];
    std::snprintf(number, sizeof number, "%d", thread.postCount);
    header->Add(Pointer<LayoutElement>(new TextElement(String(number), ViewerColors::POST_NUMBER, false, true)));
    header->Add(Pointer<LayoutElement>(new TextElement(texts.nameLabel)));

    int i = 0;
    // The scan goes byte by byte without tracking double-byte characters: trail bytes start at
    // 0x40, above "&", the quote, "<" and ">", so none can be mistaken for markup.
    while (i < length) {
        if (line[i] == '&' && At(i, HEARTS)) {
            Flush(i);
            BodyRow()->Add(Pointer<LayoutElement>(new BitmapElement(heartBitmap)));
            segStart = i = i + static_cast<int>(sizeof(HEARTS) - 1);
        } else if (line[i] == '<' && i < length - 1) {
            bool separator = line[i + 1] == '>';
            if (separator && field <= LAST_HEADER_FIELD) {
                EndHeaderField(field == 0 ? DecodeName(i) : DecodePending(i));
                segStart = i = i + 2;
            } else {
                HandleTag(i, separator);
            }
        } else {
            i++;
        }
    }

    if (field <= LAST_HEADER_FIELD) {
        // Cut short: the rest ends the open field, the missing ones are empty.
        EndHeaderField(DecodePending(length));
        // Marks the text as used, so that the title test below does not take it again.
        segStart = length;
        while (field <= LAST_HEADER_FIELD) EndHeaderField(String());
    }
    // Text after the last separator is the title. Only the first post that has such text sets it;
    // the element count keeps later ones out.
    if (segStart < length && thread.titleLine->elements->count == 0) {
        thread.titleLine->Add(Pointer<LayoutElement>(new TextElement(DecodePending(length), ViewerColors::TITLE, true, false)));
    }
    thread.AddLine(BodyRow());
}

}  // namespace

ThreadData::ThreadData(Array<unsigned char> bytes)
    : postCount(0), width(0), height(0), scrollPosition(0, 0), firstVisibleLine(-1), endVisibleLine(-1) {
    // Must come before Build, whose elements read their bitmap's size as they are made.
    if (logoBitmap.IsNull()) MakePictures();
    Array<unsigned char> copy(bytes);
    Build(copy);
}

ThreadData::~ThreadData() {
    titleLine.Clear();
    logoLine.Clear();
    lines.Clear();
    postHeads.Clear();
}

void ThreadData::Build(Array<unsigned char> bytes) {
    postCount = 0;
    postHeads = Pointer<LayoutLineList>(new LayoutLineList());
    lines = Pointer<LayoutLineList>(new LayoutLineList());

    logoLine = Pointer<LayoutLine>(new LayoutLine());
    logoLine->backColor = ViewerColors::LOGO_BACK;
    logoLine->Add(Pointer<LayoutElement>(new BitmapElement(logoBitmap)));
    AddLine(logoLine);
    titleLine = Pointer<LayoutLine>(new LayoutLine());
    titleLine->backColor = ViewerColors::TITLE_BACK;
    // Add only raises a height, so this is a minimum. The row is added now to hold its place, and
    // a parser fills it later.
    titleLine->height = TITLE_HEIGHT;
    titleLine->x = TITLE_X;
    AddLine(titleLine);
    AddLine(Pointer<LayoutLine>(new LayoutLine()));

    // The end of the bytes counts as one more line end.
    HeaderTexts texts;
    int u = 0;
    for (int i = 0; i <= bytes.length; i++) {
        unsigned char b = i < bytes.length ? bytes.data[i] : '\r';
        if (b != '\r' && b != '\n') continue;
        // In "A\r\nB" the "\n" ends an empty range, which is skipped, so line ends of two bytes
        // and blank lines do not use up post numbers.
        if (u < i) PostParser(*this, texts, bytes.data, u, i - u).Parse();
        u = i + 1;
    }

    // Done after all parsing, when heights are final: rows of 20, 30 and 17 get y 0, 20 and 50,
    // and the thread's height is 67.
    int y = 0;
    for (int k = 0; k < lines->count; k++) {
        LayoutLine& row = *lines->items[k];
        row.y = y;
        y += row.height;
    }
    height = y;
}

// Numbering continues from postCount. The texts are local, so no pointer into `bytes` is kept in
// them after the call.
void ThreadData::ParsePost(const unsigned char* bytes, int start, int length) {
    HeaderTexts texts;
    PostParser(*this, texts, bytes, start, length).Parse();
}

void ThreadData::AddLine(Pointer<LayoutLine> line) {
    line->index = lines->count;
    lines->Add(line);
    width = std::max(width, SaturatingAdd(line->x, line->width));
}
