// The service library's 8-bit string.
#pragma once

namespace VornAPI {

class CString {
public:
    CString();
    // `length` -1 takes the text up to its NUL.
    CString(const char* text, int length = -1);
    CString(const CString& other);
    CString& operator=(const CString& other);
    ~CString();

    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString operator+(const CString& other) const;
    bool operator==(const CString& other) const;
    bool operator==(const char* text) const;
    bool endsWith(const char* suffix) const;

    const char* c_str() const { return text; }
    int length() const { return size; }

private:
    void assign(const char* source, int length);
    char* text;
    int size;
};

}  // namespace VornAPI
