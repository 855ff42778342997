// SPDX-License-Identifier: MIT
// A destination written at chosen offsets, for placing data by address
// (address_placement.hpp): a file that can seek, or one written strictly in
// order (a FIFO, a device), and the same in memory for tests and the page.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "byte_stream.hpp"

namespace hexsys {

class PositionedSink {
public:
    PositionedSink() = default;
    PositionedSink(const PositionedSink&) = delete;
    PositionedSink& operator=(const PositionedSink&) = delete;
    virtual ~PositionedSink() = default;

    // Writes all `size` bytes at `offset`; false if that failed. Bytes
    // between the end so far and `offset` read as zero afterwards. A sink
    // that cannot seek takes only writes at its end.
    [[nodiscard]] virtual bool write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size) = 0;

    // Reads `size` bytes written before at `offset`; false if that failed,
    // and always on a sink that cannot seek.
    [[nodiscard]] virtual bool read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size) = 0;

    // Whether writes and reads may go anywhere, not only to the end.
    [[nodiscard]] virtual bool can_seek() const = 0;
};

// A file in memory; one made with can_seek false behaves as a FIFO does,
// which takes its bytes in order and gives none back.
class MemoryPositionedSink final : public PositionedSink {
public:
    explicit MemoryPositionedSink(std::vector<unsigned char>& bytes, bool can_seek = true)
        : bytes_(bytes), can_seek_(can_seek)
    {
    }

    [[nodiscard]] bool write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size) override
    {
        if (!can_seek_ && offset != bytes_.size()) {
            return false;
        }
        const auto start = static_cast<std::size_t>(offset);
        bytes_.resize(std::max(bytes_.size(), start + size));
        std::memcpy(bytes_.data() + start, bytes, size);
        return true;
    }

    [[nodiscard]] bool read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size) override
    {
        if (!can_seek_ || offset > bytes_.size() || size > bytes_.size() - offset) {
            return false;
        }
        std::memcpy(bytes, bytes_.data() + static_cast<std::size_t>(offset), size);
        return true;
    }

    [[nodiscard]] bool can_seek() const override { return can_seek_; }

private:
    std::vector<unsigned char>& bytes_;
    bool can_seek_;
};

// A positioned sink written in order from its start, as a ByteSink: for
// the writer of the system file in file order.
class SequentialSink final : public ByteSink {
public:
    explicit SequentialSink(PositionedSink& sink) : sink_(sink) {}

    [[nodiscard]] bool write(const unsigned char* bytes, std::size_t size) override
    {
        const bool written = sink_.write_at(position_, bytes, size);
        position_ += size;
        return written;
    }

    [[nodiscard]] bool rewind() override
    {
        position_ = 0;
        return true;
    }

private:
    PositionedSink& sink_;
    std::uint64_t position_ = 0;
};

}  // namespace hexsys
