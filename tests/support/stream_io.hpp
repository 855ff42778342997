// SPDX-License-Identifier: MIT
// Standard streams as byte sources and sinks, for converting in memory (the
// tests, the fuzz targets and the benchmarks); the program itself reads and
// writes files through file_streams.hpp and builds no streams.
#pragma once

#include <iosfwd>

#include "core/byte_stream.hpp"

namespace hexsys {

class StreamSource final : public ByteSource {
public:
    explicit StreamSource(std::istream& stream) : stream_(stream) {}
    [[nodiscard]] std::optional<std::size_t> read(char* buffer, std::size_t size) override;

private:
    std::istream& stream_;
};

// Flushes the stream after every block, so that a failure shows at once.
class StreamSink final : public ByteSink {
public:
    explicit StreamSink(std::ostream& stream) : stream_(stream) {}
    [[nodiscard]] bool write(const unsigned char* bytes, std::size_t size) override;
    [[nodiscard]] bool rewind() override;

private:
    std::ostream& stream_;
};

}  // namespace hexsys
