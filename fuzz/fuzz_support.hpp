// SPDX-License-Identifier: MIT
// What the fuzz targets share: how a property fails, a source that fails at
// its end, and the reference model (tests/support/reference_model.hpp).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/byte_stream.hpp"
#include "core/memory_stream.hpp"
#include "failing_source.hpp"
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
// of reporting the end: a read that would go past the last byte fails.
// `bytes` must outlive the source.
inline std::unique_ptr<hexsys::ByteSource> source_of(const std::string& bytes, bool fail_at_end)
{
    if (fail_at_end) {
        return std::make_unique<hexsys_test::FailingSource>(bytes);
    }
    return std::make_unique<hexsys::MemorySource>(bytes.data(), bytes.size());
}

}  // namespace hexsys_fuzz
