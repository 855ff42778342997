// Conversion core of hexsys: reads Motorola S-records as DOS text and writes
// a TX16W system file (8-byte header, then the data bytes of every S1 record).
// Everything here works on any std::istream / std::ostream, so the same code
// serves files and in-memory streams.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace hexsys {

// A failure, carrying the exact text that is to be printed for it.
struct Error {
    std::string message;
};

// Empty on success; otherwise the error that ended the run.
using Outcome = std::optional<Error>;

namespace messages {
inline constexpr const char* incorrect_format = "Incorrect format of source file!\n";
inline constexpr const char* error_writing = "Error writing!\n";
inline constexpr const char* error_reading = "Error reading source file!\n";
}  // namespace messages

// Size of the line buffer: a line or piece holds at most 79 characters + NUL.
inline constexpr std::size_t line_capacity = 80;

inline constexpr std::uint32_t header_size = 8;
inline constexpr std::uint32_t default_startaddr = header_size;
inline constexpr std::uint32_t max_system_file_length = std::numeric_limits<std::uint32_t>::max();

// Tab, line feed, vertical tab, form feed, carriage return and space only.
constexpr bool is_white_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// ---- Reading a hexadecimal number ------------------------------------------

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

// Reads a hexadecimal number from the NUL-terminated `text`, taking at most
// `limit` characters after any leading white space: an optional sign, an
// optional "0x" prefix behind a leading zero, then hex digits. A value that
// would pass FFFFFFFF saturates to 7FFFFFFF (80000000 with a minus sign); a
// minus sign otherwise negates in 32-bit two's complement. Empty when no
// number can be read.
std::optional<std::uint32_t> read_hex(const char* text, std::size_t limit = no_limit);

// ---- Reading DOS text ------------------------------------------------------

enum class TextStatus { line, end_of_text, read_error };

// What read_text_line delivered: for `line`, the number of characters stored.
struct TextLine {
    TextStatus status;
    std::size_t length;
};

// The source is read in blocks of this size.
inline constexpr std::size_t source_block_size = std::size_t{64} * 1024;

// The source as DOS text, read from `source` in large blocks. Carriage returns
// are dropped and the first Ctrl-Z ends the text; see read_text_line.
class DosTextStream {
public:
    // Reads `read_size` bytes at a time, at most source_block_size; smaller
    // reads let tests put block boundaries anywhere.
    explicit DosTextStream(std::istream& source, std::size_t read_size = source_block_size)
        : source_(source), read_size_(std::clamp(read_size, std::size_t{1}, source_block_size))
    {
    }

    TextLine read_line(char* buffer, std::size_t capacity);

    // The unread bytes of the current block as they stand in the source,
    // carriage returns included, up to the end of the text; a new block is
    // read first when none are left. Empty at the end of the text or after
    // a read error, which read_line then reports.
    std::string_view buffered()
    {
        if (next_ == end_) {
            (void)refill();
        }
        return {block_.data() + next_, end_ - next_};
    }

    // Passes the first `count` bytes that buffered() gave.
    void skip(std::size_t count) { next_ += count; }

private:
    // Makes at least one unread byte available; false at the end of the
    // text or after a read error (see failed_).
    bool refill();

    std::istream& source_;
    std::size_t read_size_;
    std::array<char, source_block_size> block_{};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;   // end of the source or Ctrl-Z seen
    bool failed_ = false;  // the source reported a read error
};

// Delivers the next line of the text, or the next piece of a line that does
// not fit, into `buffer`: at most capacity - 1 characters (capacity >= 2) and
// a NUL. It stops after the first line feed (which is kept), when the buffer
// is full, or at the end of the text. Reports end_of_text, leaving `buffer`
// untouched, when no character is left.
inline TextLine read_text_line(char* buffer, std::size_t capacity, DosTextStream& stream)
{
    return stream.read_line(buffer, capacity);
}

// ---- Writing the system file -----------------------------------------------

// Largest number of data bytes one piece of at most 79 characters can hold.
inline constexpr std::size_t max_record_data = (line_capacity - 1 - 8) / 2;

// Writes `out` as four bytes, most significant first. False if the stream failed.
bool fputlong(std::uint32_t out, std::ostream& handle);

// The destination: header, data bytes collected in large blocks, and the
// final header. `len` counts the bytes of the file, header included.
class SystemFileWriter {
public:
    explicit SystemFileWriter(std::ostream& outhandle,
                              std::uint32_t max_length = max_system_file_length)
        : outhandle_(outhandle), max_length_(max_length)
    {
    }

    // Queues the header with `startaddr` and a length of 0.
    Outcome write_provisional_header(std::uint32_t startaddr);

    // Queues `count` data bytes. Fails once the file would exceed max_length.
    Outcome append(const unsigned char* bytes, std::size_t count);

    // Room for the data bytes of one record (max_record_data), decoded in
    // place and queued by commit().
    unsigned char* record_space() { return block_.data() + pending_; }

    // Queues the first `count` bytes of record_space(), at most
    // max_record_data. Fails once the file would exceed max_length.
    Outcome commit(std::size_t count)
    {
        if (count > max_length_ - len_) {
            return Error{messages::error_writing};
        }
        len_ += static_cast<std::uint32_t>(count);
        pending_ += count;
        return pending_ >= block_size ? write_full_block() : std::nullopt;
    }

    // Writes out all queued bytes and flushes the stream.
    Outcome flush_data();

    // Writes out all data, rewinds and writes the header with the final
    // length. The stream itself stays open; closing it is the owner's job.
    Outcome complete(std::uint32_t startaddr);

    [[nodiscard]] std::uint32_t len() const { return len_; }

private:
    // Writes out the first block_size queued bytes and moves the rest to
    // the front of the block.
    Outcome write_full_block();

    // Writes out `count` queued bytes and flushes the stream.
    Outcome write_out(std::size_t count);

    // The block holds the file in steps of block_size, the header at the
    // start of the first one: every write but the last then covers whole
    // pages of the file. The slack behind it takes the record that fills it.
    static constexpr std::size_t block_size = std::size_t{64} * 1024;

    std::ostream& outhandle_;
    std::uint32_t max_length_;
    std::uint32_t len_ = header_size;
    std::array<unsigned char, block_size + max_record_data> block_{};
    std::size_t pending_ = 0;
};

// ---- The conversion --------------------------------------------------------

// The data bytes of one S1 record.
struct RecordData {
    std::array<unsigned char, max_record_data> bytes{};
    std::size_t count = 0;
};

// Decodes the data bytes of the S1 record in `line` (NUL-terminated, `length`
// characters, a trailing line feed included). Empty if the byte count or a
// data field cannot be read, or the count runs past the end of the line or
// asks for more than a line of 79 characters can hold.
std::optional<RecordData> decode_s1_record(const char* line, std::size_t length);

// Appends the data bytes of every S1 record of `source` to `writer`.
Outcome convert_records(DosTextStream& source, SystemFileWriter& writer);

// The whole conversion: provisional header, records, final header.
Outcome convert(std::istream& inhandle, std::ostream& outhandle, std::uint32_t startaddr);

// The same from a text stream set up by the caller, for example with small
// reads (see DosTextStream).
Outcome convert(DosTextStream& source, std::ostream& outhandle, std::uint32_t startaddr);

}  // namespace hexsys
