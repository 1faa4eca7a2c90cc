#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// Test name of a row of a case table: its description (the row's `name`)
// with every character other than a letter or digit dropped, so that a row
// reads as a sentence in the table and still makes a valid test name.
//   info  the row, whose param has a `const char* name`
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}
