// SPDX-License-Identifier: MIT
// Placing data by address: the checks on each record, the runs written so
// far, and the queue that turns ascending records into whole blocks.
#include "address_placement.hpp"

#include <algorithm>
#include <cstring>

#include "system_file.hpp"

namespace hexsys {

namespace {

// Records below the data in the sink gather in memory over this many
// addresses before the sink's data moves up for them: records in
// descending order move it once a window, not once a record.
constexpr std::uint64_t window_size = std::uint64_t{1024} * 1024;

Error placement_error(const DataRecord& record, Reason reason, std::array<std::uint64_t, 4> values)
{
    return Error{ErrorKind::incorrect_format, "", Location{record.line, address_column}, Cause{reason, values}};
}

Outcome write_failure()
{
    return Error{ErrorKind::error_writing};
}

// The line that wrote `address` inside `run`, where the run's first or
// last record did; otherwise the range of the run's lines.
std::array<std::uint64_t, 2> lines_that_wrote(const PlacedRun& run, std::uint64_t address)
{
    if (address >= run.last_begin) {
        return {run.last_line, run.last_line};
    }
    if (address < run.first_end) {
        return {run.first_line, run.first_line};
    }
    return {run.lowest_line, run.highest_line};
}

void widen_lines(PlacedRun& run, std::uint64_t line)
{
    run.lowest_line = std::min(run.lowest_line, line);
    run.highest_line = std::max(run.highest_line, line);
}

}  // namespace

AddressPlacement::AddressPlacement(PositionedSink& sink, std::uint32_t startaddr, FillByte fill)
    : sink_(sink), startaddr_(startaddr)
{
    fill_block_.fill(fill.value);
    const auto header = header_bytes(startaddr, 0);
    std::memcpy(queue_.data(), header.data(), header.size());
    queued_ = header.size();
}

Outcome AddressPlacement::place(const DataRecord& record)
{
    take_in_tail();
    if (record.count == 0) {
        return std::nullopt;
    }
    // At most FFFFFFFF plus a record's data: no wrap in 64 bits.
    const std::uint64_t end = record.address + record.count;
    if (auto refusal = refuse_overlap(record, end)) {
        return refusal;
    }
    if (runs_.empty()) {
        lowest_ = record.address;
        base_ = record.address;
        end_ = record.address;
    }
    if (auto refusal = refuse_span_or_step_back(record, end)) {
        return refusal;
    }
    const bool written = record.address < base_ ? place_below(record, end) : place_in_sink(record);
    if (!written) {
        return write_failure();
    }
    lowest_ = std::min(lowest_, record.address);
    end_ = std::max(end_, end);
    note_run(record, end);
    note_tail();
    return std::nullopt;
}

Outcome AddressPlacement::commit_elsewhere(std::uint64_t address, std::size_t count, std::uint64_t line)
{
    std::array<unsigned char, s1::max_record_data> data{};
    std::memcpy(data.data(), record_space(), count);
    return place(DataRecord{address, data.data(), count, line});
}

void AddressPlacement::take_in_tail()
{
    if (append_at_ == nowhere || append_at_ == end_) {
        return;
    }
    end_ = append_at_;
    PlacedRun& tail = runs_.back();
    tail.end = end_;
    tail.last_begin = tail_begin_;
    tail.last_line = tail_line_;
    tail.highest_line = std::max(tail.highest_line, tail_line_);
}

void AddressPlacement::note_tail()
{
    const bool appending = runs_.back().end == end_ && queue_offset_ + queued_ == offset_of(end_);
    append_at_ = appending ? end_ : nowhere;
    span_end_ = lowest_ + max_placement_span;
    append_guard_ = span_end_ - s1::max_record_data;
}

Outcome AddressPlacement::write_queue()
{
    return flush() ? std::nullopt : write_failure();
}

Outcome AddressPlacement::refuse_overlap(const DataRecord& record, std::uint64_t end) const
{
    // The first run that ends above the record's address; the runs are
    // disjoint, so only it can hold an address of the record.
    const auto run = std::upper_bound(runs_.begin(), runs_.end(), record.address,
                                      [](std::uint64_t address, const PlacedRun& r) { return address < r.end; });
    if (run == runs_.end() || run->begin >= end) {
        return std::nullopt;
    }
    const std::uint64_t first = std::max(record.address, run->begin);
    const std::uint64_t last = std::min(end, run->end) - 1;
    const auto lines = lines_that_wrote(*run, first);
    return placement_error(record, Reason::placement_overlap, {first, last, lines[0], lines[1]});
}

Outcome AddressPlacement::refuse_span_or_step_back(const DataRecord& record, std::uint64_t end) const
{
    const std::uint64_t lowest = std::min(lowest_, record.address);
    const std::uint64_t highest_end = std::max(end_, end);
    if (highest_end - lowest > max_placement_span) {
        return placement_error(record, Reason::placement_span, {lowest, highest_end - 1});
    }
    if (!sink_.can_seek() && record.address < end_) {
        return placement_error(record, Reason::placement_step_back, {record.address, end_ - 1});
    }
    return std::nullopt;
}

bool AddressPlacement::place_in_sink(const DataRecord& record)
{
    // A record inside the span lands in a gap, which holds the fill byte.
    const bool room = record.address <= end_ || put_fill({offset_of(end_), offset_of(record.address)});
    return room && put(offset_of(record.address), record.data, record.count);
}

// No overlap: the record ends at or below base_, where the sink's data
// begins.
bool AddressPlacement::place_below(const DataRecord& record, std::uint64_t end)
{
    if (base_ - record.address > window_size) {
        if (!empty_window()) {
            return false;
        }
    }
    if (base_ - record.address > window_size) {
        // Far below: the sink's data moves up at once, the gap filled.
        const std::uint64_t old_base = base_;
        if (!move_up(old_base - record.address)) {
            return false;
        }
        base_ = record.address;
        return put_fill({offset_of(end), offset_of(old_base)})
               && put(offset_of(record.address), record.data, record.count);
    }
    if (window_.empty()) {
        window_.assign(window_size, fill_block_[0]);
    }
    std::memcpy(window_.data() + (window_size - (base_ - record.address)), record.data, record.count);
    return true;
}

bool AddressPlacement::empty_window()
{
    if (lowest_ >= base_) {
        return true;
    }
    const auto size = static_cast<std::size_t>(base_ - lowest_);
    unsigned char* const first = window_.data() + (window_size - size);
    if (!move_up(size) || !sink_.write_at(header_size, first, size)) {
        return false;
    }
    base_ = lowest_;
    std::memset(first, fill_block_[0], size);
    return true;
}

void AddressPlacement::note_run(const DataRecord& record, std::uint64_t end)
{
    const auto right = std::upper_bound(runs_.begin(), runs_.end(), record.address,
                                        [](std::uint64_t address, const PlacedRun& r) { return address < r.end; });
    const bool joins_right = right != runs_.end() && right->begin == end;
    const auto left = right == runs_.begin() ? runs_.end() : right - 1;
    const bool joins_left = left != runs_.end() && left->end == record.address;
    if (joins_left) {
        left->end = joins_right ? right->end : end;
        left->last_begin = joins_right ? right->last_begin : record.address;
        left->last_line = joins_right ? right->last_line : record.line;
        widen_lines(*left, record.line);
        if (joins_right) {
            // The record, on the latest line, is the highest line already.
            widen_lines(*left, right->lowest_line);
            runs_.erase(right);
        }
    } else if (joins_right) {
        right->begin = record.address;
        right->first_end = end;
        right->first_line = record.line;
        widen_lines(*right, record.line);
    } else {
        const auto line = record.line;
        runs_.insert(right, PlacedRun{record.address, end, end, record.address, line, line, line, line});
    }
    // Written strictly in order, nothing below the last run can be written
    // again: only that one is kept (there is one at least, the record's).
    if (!sink_.can_seek()) {
        runs_.erase(runs_.begin(), runs_.end() - 1);
    }
}

std::uint64_t AddressPlacement::offset_of(std::uint64_t address) const
{
    return header_size + (address - base_);
}

bool AddressPlacement::move_up(std::uint64_t distance)
{
    if (!flush()) {
        return false;
    }
    // From the top down, a block at a time through the emptied queue: each
    // block is read before anything lands on it.
    std::uint64_t remaining = end_ - base_;
    while (remaining > 0) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, queue_capacity));
        remaining -= size;
        if (!sink_.read_at(header_size + remaining, queue_.data(), size)
            || !sink_.write_at(header_size + remaining + distance, queue_.data(), size)) {
            return false;
        }
    }
    return true;
}

// `size` is at most a fill block or a record's data, which the emptied
// queue always takes.
bool AddressPlacement::put(std::uint64_t offset, const unsigned char* bytes, std::size_t size)
{
    const bool inside_queue = offset >= queue_offset_ && offset <= queue_offset_ + queued_
                              && offset + size <= queue_offset_ + queue_capacity;
    if (!inside_queue) {
        if (!flush()) {
            return false;
        }
        queue_offset_ = offset;
    }
    const auto at = static_cast<std::size_t>(offset - queue_offset_);
    std::memcpy(queue_.data() + at, bytes, size);
    queued_ = std::max(queued_, at + size);
    return true;
}

bool AddressPlacement::put_fill(OffsetRange range)
{
    for (std::uint64_t offset = range.begin; offset < range.end;) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(range.end - offset, fill_block_.size()));
        if (!put(offset, fill_block_.data(), chunk)) {
            return false;
        }
        offset += chunk;
    }
    return true;
}

bool AddressPlacement::flush()
{
    const bool written = queued_ == 0 || sink_.write_at(queue_offset_, queue_.data(), queued_);
    queue_offset_ += queued_;
    queued_ = 0;
    return written;
}

Outcome AddressPlacement::finish()
{
    // The data goes out first, and the final header over the provisional
    // one, as the plain writer does: a sink that cannot go back to its
    // start fails there whatever the size of the data.
    take_in_tail();
    const auto header = header_bytes(startaddr_, length());
    if (!empty_window() || !flush() || !sink_.write_at(0, header.data(), header.size())) {
        return write_failure();
    }
    return std::nullopt;
}

std::uint32_t AddressPlacement::length() const
{
    const std::uint64_t end = append_at_ == nowhere ? end_ : append_at_;
    return static_cast<std::uint32_t>(header_size + (end - lowest_));
}

}  // namespace hexsys
