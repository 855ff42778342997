// SPDX-License-Identifier: MIT
// A byte source that fails as a disk would, for the read-error tests. It
// needs no exceptions, which the browser build has none of.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "core/byte_stream.hpp"

namespace hexsys_test {

// A source that hands out `good` and then fails as a disk would: a read
// that would go past `good` fails.
class FailingSource : public hexsys::ByteSource {
public:
    explicit FailingSource(std::string good) : good_(std::move(good)) {}

    [[nodiscard]] std::optional<std::size_t> read(char* buffer, std::size_t size) override
    {
        ++reads_;
        if (size > good_.size() - handed_out_) {
            return std::nullopt;
        }
        good_.copy(buffer, size, handed_out_);
        handed_out_ += size;
        return size;
    }

    // The reads asked of the source so far, the failed ones included.
    [[nodiscard]] int reads() const { return reads_; }

private:
    std::string good_;
    std::size_t handed_out_ = 0;
    int reads_ = 0;
};

}  // namespace hexsys_test
