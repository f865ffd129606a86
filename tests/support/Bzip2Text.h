// bzip2 data made with libbz2 itself, apart from the readers under test.
#pragma once

#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::string Bzip2Text(const std::string& plain) {
    std::vector<char> out(plain.size() + plain.size() / 100 + 600);
    unsigned int size = static_cast<unsigned int>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(plain.data()),
                                       static_cast<unsigned int>(plain.size()), 9, 0, 0),
              BZ_OK);
    return std::string(out.data(), size);
}
