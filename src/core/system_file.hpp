// SPDX-License-Identifier: MIT
// Writing the TX16W system file: an 8-byte header (start address, then the
// length of the whole file, both big-endian) followed by the data bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "byte_stream.hpp"
#include "error.hpp"
#include "s1_record.hpp"

namespace hexsys {

inline constexpr std::uint32_t header_size = 8;
inline constexpr std::uint32_t max_system_file_length = std::numeric_limits<std::uint32_t>::max();

// The largest length a system file may reach, header included; its own type
// so that it cannot be swapped with the start address.
struct LengthLimit {
    std::uint32_t max_length = max_system_file_length;
};

// Puts `value` into the four bytes at `bytes`, most significant first,
// whatever the byte order of the machine.
void put_big_endian(std::uint32_t value, unsigned char* bytes);

// The 8-byte header: `startaddr`, then `length`, each put big-endian.
[[nodiscard]] std::array<unsigned char, header_size> header_bytes(std::uint32_t startaddr, std::uint32_t length);

// The destination: header, data bytes collected in large blocks, and the
// final header. `len` counts the bytes of the file, header included.
class SystemFileWriter {
public:
    // Queues the provisional header: `startaddr` and a length of 0.
    SystemFileWriter(ByteSink& outhandle, std::uint32_t startaddr, LengthLimit limit = {});

    // Queues `count` data bytes, one record's data. Fails once the file
    // would exceed max_length.
    [[nodiscard]] Outcome append(const unsigned char* bytes, std::size_t count);

    // Room for the data bytes of one record (s1::max_record_data), decoded
    // in place and queued by commit().
    unsigned char* record_space() { return block_.data() + pending_; }

    // Queues the first `count` bytes of record_space(), at most
    // s1::max_record_data, as one record's data. Fails once the file would
    // exceed max_length.
    [[nodiscard]] Outcome commit(std::size_t count)
    {
        data_records_ += static_cast<std::uint64_t>(count != 0);
        if (count > max_length_ - len_) {
            return past_max_length();
        }
        len_ += static_cast<std::uint32_t>(count);
        pending_ += count;
        return pending_ >= block_size ? write_full_block() : std::nullopt;
    }

    // Writes out all queued bytes.
    [[nodiscard]] Outcome flush_data();

    // Writes out all data, rewinds and writes the header with the final
    // length. The destination itself stays open; closing it is the owner's job.
    [[nodiscard]] Outcome complete();

    [[nodiscard]] std::uint32_t len() const { return len_; }

    // The records whose data were queued: the commit() and append() calls
    // of at least one byte, a refused one included. The conversion makes
    // one for every S1 record that holds data (and may make calls of no
    // bytes for other records).
    [[nodiscard]] std::uint64_t data_records() const { return data_records_; }

private:
    // The error of a file that would pass max_length: built out of line, so
    // that the loops that commit records stay as small as they can.
    [[nodiscard]] static Outcome past_max_length();

    // Writes out the first block_size queued bytes and moves the rest to
    // the front of the block.
    [[nodiscard]] Outcome write_full_block();

    // Writes out the first `count` queued bytes.
    [[nodiscard]] Outcome write_out(std::size_t count);

    // The block holds the file in steps of block_size, the header at the
    // start of the first one: every write but the last then covers whole
    // pages of the file. The slack behind it takes the record that fills it.
    // Each write that makes the file longer costs the system some
    // microseconds of its own, so the block is larger than the source's.
    static constexpr std::size_t block_size = std::size_t{128} * 1024;

    ByteSink& outhandle_;
    std::uint32_t startaddr_;
    std::uint32_t max_length_;
    std::uint32_t len_ = header_size;
    std::uint64_t data_records_ = 0;
    // Left uninitialised, like the source block: only queued bytes are
    // written out.
    std::array<unsigned char, block_size + s1::max_record_data> block_;
    std::size_t pending_ = 0;
};

}  // namespace hexsys
