// SPDX-License-Identifier: MIT
// Standard streams as byte sources and sinks.
#include "support/stream_io.hpp"

#include <istream>
#include <ostream>

namespace hexsys {

std::optional<std::size_t> StreamSource::read(char* buffer, std::size_t size)
{
    stream_.read(buffer, static_cast<std::streamsize>(size));
    if (stream_.bad()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(stream_.gcount());
}

bool StreamSink::write(const unsigned char* bytes, std::size_t size)
{
    // The stream takes chars; the bytes are the same.
    stream_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(stream_.flush());
}

bool StreamSink::rewind()
{
    return static_cast<bool>(stream_.seekp(0));
}

}  // namespace hexsys
