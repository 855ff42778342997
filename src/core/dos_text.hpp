// SPDX-License-Identifier: MIT
// Reading the source as DOS text: carriage returns are dropped wherever
// they stand and the first Ctrl-Z ends the text, on every system alike.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.hpp"

namespace hexsys {

inline constexpr char carriage_return = '\r';
inline constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
inline constexpr char line_feed = '\n';

enum class TextStatus { line, end_of_text, read_error };

// What read_line delivered: for `line`, the number of characters stored.
struct TextLine {
    TextStatus status;
    std::size_t length;
};

// The source is read in blocks of this size.
inline constexpr std::size_t source_block_size = std::size_t{64} * 1024;

// The last position in a line (counted from 0, carriage returns dropped)
// whose column DosTextStream gives exactly: beyond the longest record's line
// and the character behind it, the furthest any rule looks.
inline constexpr std::size_t max_located_position = 1024;

// The source as DOS text, read from `source` in large blocks.
class DosTextStream {
public:
    // Reads `read_size` bytes at a time, at most source_block_size; smaller
    // reads let tests put block boundaries anywhere.
    explicit DosTextStream(ByteSource& source, std::size_t read_size = source_block_size)
        : source_(source), read_size_(std::clamp(read_size, std::size_t{1}, source_block_size))
    {
    }

    // Delivers the next line of the text into `buffer`, or, for a line that
    // does not fit, its next part: at most capacity - 1 characters
    // (capacity >= 2) and a NUL. It stops after the first line feed (which
    // is kept), when the buffer is full, or at the end of the text. A part
    // that fills the buffer without a line feed is continued by the next
    // call, so a line of any length can be read through a small buffer.
    // Reports end_of_text, leaving `buffer` untouched, when no character is
    // left.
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

    // Passes the first `count` bytes that buffered() gave: one whole line,
    // its line feed included.
    void skip_line(std::size_t count)
    {
        next_ += count;
        ++lines_ended_;
    }

    // The lines ended so far, by read_line or skip_line: right behind
    // skip_line, the number of the line it passed.
    [[nodiscard]] std::uint64_t lines_ended() const { return lines_ended_; }

    // The line that read_line last delivered characters of, counted from 1.
    [[nodiscard]] std::uint64_t line_number() const { return line_number_; }

    // The column in the file, counted from 1, of the character at
    // `position` (counted from 0 with carriage returns dropped, as read_line
    // delivers it) of that line: the carriage returns in front of it count,
    // as they stand in the file. column_behind() gives the column right
    // behind the character in front of `position`, where a line that ends
    // too early (in a carriage return and a line feed, say) is at fault.
    // Exact for positions up to max_located_position; further on, the
    // carriage returns in front of positions past it are not counted.
    [[nodiscard]] std::uint64_t column_of(std::uint64_t position) const { return column(position, true); }
    [[nodiscard]] std::uint64_t column_behind(std::uint64_t position) const { return column(position, false); }

    // The first bytes of the source as they stand, up to four, once the
    // first block has been read: where a byte-order mark stands. A UTF-8
    // mark (EF BB BF) at the start is skipped: no line holds it, and the
    // columns of line 1 do not count it.
    [[nodiscard]] std::string_view text_start() const { return {start_.data(), start_size_}; }

    // Whether carriage returns were dropped right in front of the
    // character at `position` of the line read_line reads (exact up to
    // max_located_position).
    [[nodiscard]] bool return_dropped_in_front_of(std::uint64_t position) const;

    // The last line of the text once read_line has reported its end: the
    // one it delivered characters of last, 0 for an empty text.
    [[nodiscard]] std::uint64_t last_line_number() const { return in_line_ ? line_number_ : lines_ended_; }

    // The characters read_line has delivered of that line so far.
    [[nodiscard]] std::uint64_t line_length() const { return line_length_; }

private:
    // Makes at least one unread byte available; false at the end of the
    // text or after a read error (see failed_).
    bool refill();
    // Reads on behind the block's end; false after a read error.
    bool read_more();
    // The first block: its first bytes kept, a UTF-8 mark skipped.
    void take_start();

    ByteSource& source_;
    std::size_t read_size_;
    // Left uninitialised: only bytes the source delivered are ever read, so
    // setting up a stream writes none of its 64 KiB.
    std::array<char, source_block_size> block_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;   // end of the source or Ctrl-Z seen
    bool failed_ = false;  // the source reported a read error
    bool at_start_ = true;  // no block read yet
    std::array<char, 4> start_{};
    std::size_t start_size_ = 0;

    // Where read_line stands, for the place of an error: the lines ended
    // so far (by either path), the line read_line reads and its characters
    // so far, and where carriage returns were dropped in it. A run of
    // carriage returns in front of the character at `position` is one entry,
    // so there is at most one entry for each position up to
    // max_located_position; returns in front of later positions are not
    // recorded.
    struct DroppedReturns {
        std::uint64_t position;
        std::uint64_t count;
    };
    static constexpr std::size_t tracked_positions = max_located_position + 1;
    void note_dropped_return(std::uint64_t position);
    [[nodiscard]] std::uint64_t column(std::uint64_t position, bool in_front_included) const;
    std::uint64_t lines_ended_ = 0;
    std::uint64_t line_number_ = 0;
    std::uint64_t line_length_ = 0;
    bool in_line_ = false;  // read_line stopped inside a line
    // Left uninitialised, as block_ is: only the first dropped_runs_ entries
    // are ever looked at.
    std::array<DroppedReturns, tracked_positions> dropped_;
    std::size_t dropped_runs_ = 0;
};

}  // namespace hexsys
