/*
 * Holds a string as a malloc'd, NUL-terminated copy of its text with the length beside it.
 * Constructors and assignment go through assign, += goes through operator+, and each object owns
 * and frees its own block. Once a constructor has run, text is not null, so comparing and joining
 * read it unchecked.
 */
#include "CString.h"

#include <cstdlib>
#include <cstring>

#include "Fatal.h"

namespace VornAPI {

CString::CString() : text(nullptr), size(0) { assign("", 0); }

// A negative length takes the source up to its NUL; otherwise length is only an upper bound:
// ("abcdef", 3) gives "abc", ("ab", 5) gives "ab".
CString::CString(const char* source, int length) : text(nullptr), size(0) {
    if (source == nullptr) source = "";
    int n = length < 0 ? static_cast<int>(std::strlen(source)) : static_cast<int>(strnlen(source, length));
    assign(source, n);
}

CString::CString(const CString& other) : text(nullptr), size(0) { assign(other.text, other.size); }

CString& CString::operator=(const CString& other) {
    if (this != &other) assign(other.text, other.size);
    return *this;
}

CString::~CString() { std::free(text); }

void CString::assign(const char* source, int length) {
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (copy == nullptr) ::System::FatalError("ERROR: [CString] out of memory\n");
    std::memcpy(copy, source, static_cast<size_t>(length));
    copy[length] = '\0';
    // Freed only once the copy is made, so a source that lies in the old text can still be read.
    std::free(text);
    text = copy;
    size = length;
}

CString& CString::operator+=(const CString& other) { return *this = *this + other; }

CString& CString::operator+=(const char* other) { return *this += CString(other); }

CString CString::operator+(const CString& other) const {
    CString joined;
    char* both = static_cast<char*>(std::malloc(static_cast<size_t>(size + other.size) + 1));
    if (both == nullptr) ::System::FatalError("ERROR: [CString] out of memory\n");
    std::memcpy(both, text, static_cast<size_t>(size));
    // The extra byte brings the other string's NUL along.
    std::memcpy(both + size, other.text, static_cast<size_t>(other.size) + 1);
    std::free(joined.text);
    joined.text = both;
    joined.size = size + other.size;
    return joined;
}

bool CString::operator==(const CString& other) const {
    return size == other.size && std::memcmp(text, other.text, static_cast<size_t>(size)) == 0;
}

bool CString::operator==(const char* other) const { return *this == CString(other); }

bool CString::endsWith(const char* suffix) const {
    if (suffix == nullptr) return false;
    int n = static_cast<int>(std::strlen(suffix));
    // The length test comes first, so that text + size - n cannot point before the text; an empty
    // suffix matches every string.
    return n <= size && std::memcmp(text + size - n, suffix, static_cast<size_t>(n)) == 0;
}

}  // namespace VornAPI
