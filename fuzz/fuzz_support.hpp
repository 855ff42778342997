// SPDX-License-Identifier: MIT
// What the fuzz targets share: how a property fails, a source that fails at
// its end, and the reference model (tests/support/reference_model.hpp).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ios>
#include <streambuf>
#include <string>

#include "support/reference_model.hpp"

namespace hexsys_fuzz {

using hexsys_model::digit_value;
using hexsys_model::dos_text;
using hexsys_model::model_read_hex;
using hexsys_model::parts_of;

// Stops the run with a message; libFuzzer then keeps the input.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what)
{
    if (!condition) {
        fail(what);
    }
}

// A source that hands out `bytes` and then, if `fail_at_end`, fails instead
// of reporting the end (the stream turns bad).
class SourceBuffer : public std::streambuf {
public:
    SourceBuffer(const std::string& bytes, bool fail_at_end) : bytes_(bytes), fail_(fail_at_end)
    {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

protected:
    int_type underflow() override
    {
        if (fail_) {
            throw std::ios_base::failure("source failed");
        }
        return traits_type::eof();
    }

private:
    std::string bytes_;
    bool fail_;
};

}  // namespace hexsys_fuzz
