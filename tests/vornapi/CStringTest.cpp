/*
 * Checks that CString compares by case and full length, appends, cuts to a given length and takes
 * a null pointer as empty text.
 */
#include <gtest/gtest.h>

#include "CString.h"

using VornAPI::CString;

TEST(CString, AppendsComparesAndTestsEndings) {
    CString name("LAUNCHER.EX2");
    EXPECT_TRUE(name == "LAUNCHER.EX2");
    EXPECT_FALSE(name == "launcher.ex2");
    EXPECT_FALSE(name == "LAUNCHER.EX");
    EXPECT_TRUE(name.endsWith(".EX2"));
    EXPECT_FALSE(name.endsWith(".ex2"));
    EXPECT_TRUE(name.endsWith(""));
    EXPECT_FALSE(CString("x").endsWith("long.jpg"));
    CString path("/APPS/VORNPPT.APP");
    path += "/";
    path += CString("slide.jpg");
    EXPECT_STREQ(path.c_str(), "/APPS/VORNPPT.APP/slide.jpg");
    // 17 + 1 + 9 characters.
    EXPECT_EQ(path.length(), 27);
    EXPECT_STREQ(CString("abcdef", 3).c_str(), "abc");
    EXPECT_STREQ(CString("ab", 10).c_str(), "ab");
    EXPECT_STREQ(CString(nullptr).c_str(), "");
    CString copy = path;
    // Through the reference the string is assigned to itself, and its text must survive.
    const CString& same = copy;
    copy = same;
    EXPECT_TRUE(copy == path);
}
