// The system file writer: the header, the queued blocks and the final header.
#include "system_file.hpp"

#include <algorithm>
#include <cstring>

namespace hexsys {

namespace {

// `value` as four bytes, most significant first.
std::array<unsigned char, 4> big_endian(std::uint32_t value)
{
    return {
        static_cast<unsigned char>(value >> 24U),
        static_cast<unsigned char>(value >> 16U),
        static_cast<unsigned char>(value >> 8U),
        static_cast<unsigned char>(value),
    };
}

}  // namespace

std::array<unsigned char, header_size> header_bytes(std::uint32_t startaddr, std::uint32_t length)
{
    const auto start = big_endian(startaddr);
    const auto size = big_endian(length);
    std::array<unsigned char, header_size> header{};
    std::memcpy(header.data(), start.data(), start.size());
    std::memcpy(header.data() + start.size(), size.data(), size.size());
    return header;
}

SystemFileWriter::SystemFileWriter(ByteSink& outhandle, std::uint32_t startaddr, LengthLimit limit)
    : outhandle_(outhandle), startaddr_(startaddr), max_length_(limit.max_length)
{
    const auto header = header_bytes(startaddr, 0);
    std::memcpy(block_.data(), header.data(), header.size());
    pending_ = header.size();
}

Outcome SystemFileWriter::append(const unsigned char* bytes, std::size_t count)
{
    // The limit holds for the bytes as a whole: a record that would pass it
    // is refused entirely.
    if (count > max_length_ - len_) {
        return Error{messages::error_writing};
    }
    while (count > 0) {
        const std::size_t chunk = std::min(count, s1::max_record_data);
        std::memcpy(record_space(), bytes, chunk);
        if (auto failure = commit(chunk)) {
            return failure;
        }
        bytes += chunk;
        count -= chunk;
    }
    return std::nullopt;
}

Outcome SystemFileWriter::write_out(std::size_t count)
{
    if (!outhandle_.write(block_.data(), count)) {
        return Error{messages::error_writing};
    }
    return std::nullopt;
}

Outcome SystemFileWriter::write_full_block()
{
    auto failure = write_out(block_size);
    pending_ -= block_size;
    std::memmove(block_.data(), block_.data() + block_size, pending_);
    return failure;
}

Outcome SystemFileWriter::flush_data()
{
    auto failure = write_out(pending_);
    pending_ = 0;
    return failure;
}

Outcome SystemFileWriter::complete()
{
    // Everything must be out and checked before the rewind.
    if (auto failure = flush_data()) {
        return failure;
    }
    // The final header in one write, as it went out first.
    const auto header = header_bytes(startaddr_, len_);
    if (!outhandle_.rewind() || !outhandle_.write(header.data(), header.size())) {
        return Error{messages::error_writing};
    }
    return std::nullopt;
}

}  // namespace hexsys
