// SPDX-License-Identifier: MIT
// The system file writer: the header, the queued blocks and the final header.
#include "system_file.hpp"

#include <algorithm>
#include <cstring>

namespace hexsys {

void put_big_endian(std::uint32_t value, unsigned char* bytes)
{
    bytes[0] = static_cast<unsigned char>(value >> 24U);
    bytes[1] = static_cast<unsigned char>(value >> 16U);
    bytes[2] = static_cast<unsigned char>(value >> 8U);
    bytes[3] = static_cast<unsigned char>(value);
}

std::array<unsigned char, header_size> header_bytes(std::uint32_t startaddr, std::uint32_t length)
{
    constexpr std::size_t length_position = header_size / 2;
    std::array<unsigned char, header_size> header{};
    put_big_endian(startaddr, header.data());
    put_big_endian(length, header.data() + length_position);
    return header;
}

SystemFileWriter::SystemFileWriter(ByteSink& outhandle, std::uint32_t startaddr, LengthLimit limit)
    : outhandle_(outhandle), startaddr_(startaddr), max_length_(limit.max_length)
{
    const auto header = header_bytes(startaddr, 0);
    std::memcpy(block_.data(), header.data(), header.size());
    pending_ = header.size();
}

// For callers that hold their data elsewhere; the conversion decodes into
// record_space() and commits.
// cppcheck-suppress unusedFunction
Outcome SystemFileWriter::append(const unsigned char* bytes, std::size_t count)
{
    // The limit holds for the bytes as a whole: a record that would pass it
    // is refused entirely. They are one record's data, counted once
    // whatever the chunks they are queued in.
    const std::uint64_t records_after = data_records_ + (count != 0 ? 1 : 0);
    if (count > max_length_ - len_) {
        data_records_ = records_after;
        return past_max_length();
    }
    while (count > 0) {
        const std::size_t chunk = std::min(count, s1::max_record_data);
        std::memcpy(record_space(), bytes, chunk);
        auto failure = commit(chunk);
        data_records_ = records_after;
        if (failure) {
            return failure;
        }
        bytes += chunk;
        count -= chunk;
    }
    return std::nullopt;
}

Outcome SystemFileWriter::past_max_length()
{
    return Error{ErrorKind::error_writing};
}

Outcome SystemFileWriter::write_out(std::size_t count)
{
    if (!outhandle_.write(block_.data(), count)) {
        return Error{ErrorKind::error_writing};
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
        return Error{ErrorKind::error_writing};
    }
    return std::nullopt;
}

}  // namespace hexsys
