// Threads as today's boards and people write them, turned into the forms
// the viewer reads: it links only tagged anchors and decodes only four
// character references.
#pragma once

#include <string>

// The link target given to a plain reference; the viewer reads the post
// number after its last "/".
const char PLAIN_REFERENCE_TARGET[] = "../test/read.cgi/thread/0/";

// The CP932 thread text with
// - "&quot;" and every numeric reference ("&#34;", "&#x22;") of a character
//   CP932 holds written as that character ("<", ">" and "&" as the viewer's
//   "&lt;", "&gt;" and "&amp;", control characters left as written), a
//   heart ("&#9829;") as "&hearts;", the rest as written;
// - every plain reference in a post's body (two of "&gt;", ">" or "＞",
//   then a number in ASCII or full-width digits, optionally more numbers
//   after "-" or ",") outside an anchor put into an anchor of its own,
//   `<a href="PLAIN_REFERENCE_TARGET12-15" target="_blank">` with the
//   text as it was written.
// Nothing inside an anchor's opening tag `<a href="...">` changes.
std::string ViewerThreadText(const std::string& cp932);
