// SPDX-License-Identifier: MIT
// A source and a destination in memory, for converting without files: the
// browser page's module, the tests, the fuzz targets and the benchmarks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "byte_stream.hpp"

namespace hexsys {

class MemorySource final : public ByteSource {
public:
    MemorySource(const char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    [[nodiscard]] std::optional<std::size_t> read(char* buffer, std::size_t size) override
    {
        const std::size_t count = std::min(size, size_ - next_);
        // memcpy takes no null pointer, not even for 0 bytes.
        if (count > 0) {
            std::memcpy(buffer, bytes_ + next_, count);
        }
        next_ += count;
        return count;
    }

private:
    const char* bytes_;
    std::size_t size_;
    std::size_t next_ = 0;
};

// A file in memory: a rewind moves the write position back to the start,
// where the final header then overwrites the provisional one.
class MemorySink final : public ByteSink {
public:
    explicit MemorySink(std::vector<unsigned char>& bytes) : bytes_(bytes) {}

    [[nodiscard]] bool write(const unsigned char* bytes, std::size_t size) override
    {
        const std::size_t overwritten = std::min(size, bytes_.size() - position_);
        // An empty vector's data() may be null, which memcpy does not take.
        if (overwritten > 0) {
            std::memcpy(bytes_.data() + position_, bytes, overwritten);
        }
        bytes_.insert(bytes_.end(), bytes + overwritten, bytes + size);
        position_ += size;
        return true;
    }

    [[nodiscard]] bool rewind() override
    {
        position_ = 0;
        return true;
    }

private:
    std::vector<unsigned char>& bytes_;
    std::size_t position_ = 0;
};

}  // namespace hexsys
