// SPDX-License-Identifier: MIT
// Where the conversion reads its bytes from and writes them to: whole
// blocks at a time, so a source or destination costs one virtual call per
// block, never per byte. Files (cli/file_streams.hpp) and memory
// (memory_stream.hpp) both come in this form.
#pragma once

#include <cstddef>
#include <optional>

namespace hexsys {

class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    virtual ~ByteSource() = default;

    // Reads up to `size` bytes into `buffer` and gives their number: fewer
    // than `size` only at the end of the source, 0 once it has ended. Empty
    // after a read error, which is never taken for the end.
    [[nodiscard]] virtual std::optional<std::size_t> read(char* buffer, std::size_t size) = 0;
};

class ByteSink {
public:
    ByteSink() = default;
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;
    virtual ~ByteSink() = default;

    // Hands all `size` bytes at `bytes` on to the destination; false if
    // that failed.
    [[nodiscard]] virtual bool write(const unsigned char* bytes, std::size_t size) = 0;

    // Moves the write position back to the first byte; false if the
    // destination cannot be rewound.
    [[nodiscard]] virtual bool rewind() = 0;
};

}  // namespace hexsys
