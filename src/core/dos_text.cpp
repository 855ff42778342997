// SPDX-License-Identifier: MIT
// The DOS text reader: block reads, the Ctrl-Z cut, lines read a buffer at a time.
#include "dos_text.hpp"

#include <algorithm>
#include <cstring>

namespace hexsys {

namespace {
constexpr char ctrl_z = '\x1a';
}  // namespace

bool DosTextStream::refill()
{
    if (ended_) {
        return false;
    }
    next_ = 0;
    end_ = 0;
    if (!read_more()) {
        return false;
    }
    if (at_start_) {
        take_start();
    }
    return next_ < end_;
}

bool DosTextStream::read_more()
{
    const auto got = source_.read(block_.data() + end_, read_size_);
    if (!got) {
        failed_ = true;
        ended_ = true;
        return false;
    }
    const std::size_t begin = end_;
    end_ += *got;
    // A short block is the last one, so the source is not asked again.
    ended_ = *got < read_size_;
    // The text ends at the first Ctrl-Z: the block is cut there and the
    // source is not read any further.
    if (const void* end_of_text = std::memchr(block_.data() + begin, ctrl_z, *got)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(end_of_text) - block_.data());
        ended_ = true;
    }
    return true;
}

void DosTextStream::take_start()
{
    at_start_ = false;
    // Only reads of fewer bytes than a mark can leave the block shorter
    // without ending the source, so the block has room for them.
    while (end_ < start_.size() && !ended_ && read_more()) {
    }
    start_size_ = std::min(end_, start_.size());
    std::copy_n(block_.data(), start_size_, start_.data());
    if (text_start().substr(0, utf8_mark.size()) == utf8_mark) {
        next_ = utf8_mark.size();
    }
}

bool DosTextStream::return_dropped_in_front_of(std::uint64_t position) const
{
    for (std::size_t run = 0; run < dropped_runs_; ++run) {
        if (dropped_[run].position == position) {
            return true;
        }
    }
    return false;
}

void DosTextStream::note_dropped_return(std::uint64_t position)
{
    if (dropped_runs_ > 0 && dropped_[dropped_runs_ - 1].position == position) {
        ++dropped_[dropped_runs_ - 1].count;
    } else if (position < tracked_positions) {
        dropped_[dropped_runs_++] = {position, 1};
    }
}

std::uint64_t DosTextStream::column(std::uint64_t position, bool in_front_included) const
{
    std::uint64_t column = position + 1;
    for (std::size_t run = 0; run < dropped_runs_; ++run) {
        const auto at = dropped_[run].position;
        if (at < position || (in_front_included && at == position)) {
            column += dropped_[run].count;
        }
    }
    return column;
}

TextLine DosTextStream::read_line(char* buffer, std::size_t capacity)
{
    const std::size_t room = capacity - 1;
    std::size_t stored = 0;
    bool line_done = false;
    if (!in_line_) {
        line_number_ = lines_ended_ + 1;
        line_length_ = 0;
        dropped_runs_ = 0;
    }
    while (!line_done && stored < room) {
        if (next_ == end_ && !refill()) {
            break;
        }
        // The block is walked through local pointers: `buffer` is char and
        // may alias any member, so bounds kept in members would be reread
        // after every store.
        const char* in = block_.data() + next_;
        const char* const in_end = block_.data() + end_;
        while (in != in_end && stored < room) {
            const char c = *in++;
            if (c == carriage_return) {
                note_dropped_return(line_length_ + stored);
                continue;
            }
            buffer[stored++] = c;
            if (c == line_feed) {
                line_done = true;
                break;
            }
        }
        next_ = static_cast<std::size_t>(in - block_.data());
    }
    line_length_ += stored;
    if (stored > 0) {
        in_line_ = !line_done;
    }
    lines_ended_ += line_done ? 1 : 0;
    if (failed_) {
        return {TextStatus::read_error, 0};
    }
    if (stored == 0) {
        return {TextStatus::end_of_text, 0};
    }
    buffer[stored] = '\0';
    return {TextStatus::line, stored};
}

}  // namespace hexsys
