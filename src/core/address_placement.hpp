// SPDX-License-Identifier: MIT
// Placing data by address: the data of every S1, S2 and S3 record lands in
// the system file at its address minus the lowest address of any record
// with data, behind the 8-byte header; gaps hold the fill byte. Records
// may come in any order on a sink that can seek: one below the lowest
// address so far moves what is written up inside the sink; records close
// below it gather in memory first (at most 1 MiB of addresses), so that
// records in descending order move it once a window, not once a record.
// Two records
// that write the same address, and a span of more than 16 MiB, are refused.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "error.hpp"
#include "positioned_sink.hpp"
#include "s1_record.hpp"

namespace hexsys {

// The 68000's address space: the most a span from the lowest address to
// the end of the highest record may cover.
inline constexpr std::uint64_t max_placement_span = std::uint64_t{16} * 1024 * 1024;

// The column of a record's address field, counted from 1, where its
// placement errors point.
inline constexpr std::uint64_t address_column = 5;

// The data of one S1, S2 or S3 record as the placement takes it: its
// address, its bytes and the line it stands on.
struct DataRecord {
    std::uint64_t address = 0;
    const unsigned char* data = nullptr;
    std::size_t count = 0;
    std::uint64_t line = 0;
};

// The data written so far, as address ranges. Contiguous data is one run,
// so records in ascending order keep a single entry; the first and last
// record of a run, and the range of its lines, say who wrote an address
// that a later record writes again.
struct PlacedRun {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t first_end = 0;   // end of the record that begins the run
    std::uint64_t last_begin = 0;  // begin of the record that ends it
    std::uint64_t first_line = 0;
    std::uint64_t last_line = 0;
    std::uint64_t lowest_line = 0;
    std::uint64_t highest_line = 0;
};

// The byte in the gaps between placed records.
struct FillByte {
    unsigned char value = 0;
};

class AddressPlacement {
public:
    // The provisional header (`startaddr`, length 0) goes out with the
    // first data; gaps take `fill`.
    AddressPlacement(PositionedSink& sink, std::uint32_t startaddr, FillByte fill);

    // Writes the data of `record` at its place. A located error (the
    // record's line, its address column) on an overlap, a span over
    // max_placement_span or, on a sink that cannot seek, an address below
    // the data written so far; error_writing if the sink fails. A record
    // without data changes nothing.
    [[nodiscard]] Outcome place(const DataRecord& record);

    // Room for the data of one record, at most s1::max_record_data bytes,
    // decoded in place and placed by commit().
    unsigned char* record_space() { return queue_.data() + queued_; }

    // Places the first `count` bytes of record_space() as the data of a
    // record at `address` on `line`, as place() does. A record that goes on
    // where the data so far ends, as records in ascending order do, only
    // joins the queue and is noted in the last run once another record or
    // finish() needs it. `count` - 1 < the room left in the span is true
    // only for records with data that keep within it.
    [[nodiscard]] Outcome commit(std::uint64_t address, std::size_t count, std::uint64_t line)
    {
        if (address == append_at_ && address < append_guard_ && count != 0) {
            append_at_ = address + count;
            tail_begin_ = address;
            tail_line_ = line;
            queued_ += count;
            if (queued_ >= queue_capacity) {
                return write_queue();
            }
            return std::nullopt;
        }
        return commit_elsewhere(address, count, line);
    }

    // Writes out what is queued and the header with the final length.
    [[nodiscard]] Outcome finish();

    // Writes out what is queued, as the plain writer does after an error:
    // a destination written in place keeps the data placed before it.
    [[nodiscard]] Outcome flush_data() { return write_queue(); }

    // The length of the system file: the header and the span.
    [[nodiscard]] std::uint32_t length() const;

    // The runs written so far, in ascending address order, as of the last
    // place() or finish().
    [[nodiscard]] const std::vector<PlacedRun>& runs() const { return runs_; }

private:
    // The queue's bytes that go out at once; behind them it has room for
    // the record that fills it.
    static constexpr std::size_t queue_capacity = std::size_t{128} * 1024;

    // commit() for a record that place() must take: copied out of
    // record_space(), which the queue may need.
    [[nodiscard]] Outcome commit_elsewhere(std::uint64_t address, std::size_t count, std::uint64_t line);

    // Notes the records commit() appended in end_ and the last run.
    void take_in_tail();

    // Sets append_at_ to end_ where a record there may join the queue as it
    // stands, and the span's end.
    void note_tail();

    [[nodiscard]] Outcome write_queue();

    [[nodiscard]] Outcome refuse_overlap(const DataRecord& record, std::uint64_t end) const;
    [[nodiscard]] Outcome refuse_span_or_step_back(const DataRecord& record, std::uint64_t end) const;
    void note_run(const DataRecord& record, std::uint64_t end);

    // Writes a record at or above base_ into the sink, filling the gap up
    // to it where it begins above the data so far.
    [[nodiscard]] bool place_in_sink(const DataRecord& record);

    // Writes a record below base_ into the window, or where it lies too far
    // below for that, moves the sink's data up for it.
    [[nodiscard]] bool place_below(const DataRecord& record, std::uint64_t end);

    // Moves the sink's data up for the window's and writes them in front.
    [[nodiscard]] bool empty_window();

    // The sink's offset of `address` (at or above base_), behind the header.
    [[nodiscard]] std::uint64_t offset_of(std::uint64_t address) const;

    // Moves the sink's data `distance` bytes up, for data below it.
    [[nodiscard]] bool move_up(std::uint64_t distance);

    // Writes through the queue: writes that continue the queued bytes join
    // them, so that ascending records go out in whole blocks. A flush
    // leaves the queue where its bytes ended.
    [[nodiscard]] bool put(std::uint64_t offset, const unsigned char* bytes, std::size_t size);
    // The sink's offsets from `begin` up to `end`.
    struct OffsetRange {
        std::uint64_t begin;
        std::uint64_t end;
    };
    [[nodiscard]] bool put_fill(OffsetRange range);
    [[nodiscard]] bool flush();

    PositionedSink& sink_;
    std::uint32_t startaddr_;
    std::array<unsigned char, 4096> fill_block_{};
    std::vector<PlacedRun> runs_;
    std::uint64_t lowest_ = 0;  // the lowest address written
    std::uint64_t base_ = 0;    // the address of the sink's first byte behind the header
    std::uint64_t end_ = 0;     // one past the highest address written
    // The addresses from lowest_ up to base_, at the end of a window of
    // window_size that ends at base_; held until the sink's data moves up
    // for them. Empty until a record comes below base_.
    std::vector<unsigned char> window_;
    // Left uninitialised, as the plain writer's block: only bytes put there
    // go out.
    std::array<unsigned char, queue_capacity + s1::max_record_data> queue_;
    std::uint64_t queue_offset_ = 0;
    std::size_t queued_ = 0;
    // No record begins here: records at append_at_ do not join the queue.
    static constexpr std::uint64_t nowhere = UINT64_MAX;
    // Where the queue and the last run end, as end_ does, when a record
    // there may join the queue; nowhere otherwise. Ahead of end_, and of
    // the last run's end, by what commit() appended since place().
    std::uint64_t append_at_ = nowhere;
    // The address and line of the last record commit() appended.
    std::uint64_t tail_begin_ = 0;
    std::uint64_t tail_line_ = 0;
    // One past the highest address the span allows from lowest_.
    std::uint64_t span_end_ = 0;
    // Records of any size that begin below it keep within the span.
    std::uint64_t append_guard_ = 0;
};

}  // namespace hexsys
