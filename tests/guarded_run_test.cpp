// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>

#include "cli/guarded_run.hpp"

namespace {

// Running out of memory anywhere in the run is an error like any other:
// its message, and status 1.
TEST(RunGuarded, OutOfMemoryIsAnError)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(hexsys::run_guarded([]() -> int { throw std::bad_alloc(); }, out), 1);
    std::rewind(out);
    std::string printed(64, '\0');
    printed.resize(std::fread(printed.data(), 1, printed.size(), out));
    std::fclose(out);
    EXPECT_EQ(printed, "Out of memory!\n");
}

// What must come first (a banner held back) is printed before the message.
TEST(RunGuarded, PrintsWhatComesFirstBeforeTheMessage)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(hexsys::run_guarded([]() -> int { throw std::bad_alloc(); }, out,
                                  [out] { (void)std::fputs("banner\n", out); }),
              1);
    std::rewind(out);
    std::string printed(64, '\0');
    printed.resize(std::fread(printed.data(), 1, printed.size(), out));
    std::fclose(out);
    EXPECT_EQ(printed, "banner\nOut of memory!\n");
}

}  // namespace
