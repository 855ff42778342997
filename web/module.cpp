// SPDX-License-Identifier: MIT
// The WebAssembly module the browser page loads. hexsys_convert runs the
// core's conversion on a source it pulls from the page block by block
// (the import read_source) and hands the system file out block by block
// (write_output; rewind_output before the final header), so the module's
// memory holds a few blocks whatever the size. Placed by address, the
// system file is built in the module's memory instead (at most 16 MiB and
// the header), where records may land in any order, and the result points
// at it. The page fills the options
// at hexsys_options() first and reads the result (module_layout.hpp)
// through core.js. No files, no exceptions; malloc and free are exported
// for the page's texts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/address_placement.hpp"
#include "core/conversion.hpp"
#include "core/dos_text.hpp"
#include "core/memory_stream.hpp"
#include "core/messages.hpp"
#include "core/positioned_sink.hpp"
#include "core/start_address.hpp"
#include "core/system_file.hpp"
#include "module_layout.hpp"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// What the page gives the module: each returns a negative number, or 0 for
// the writes, when it failed.
extern "C" {
// Copies up to `size` next bytes of the source to `buffer`; their number,
// 0 at the end.
__attribute__((import_module("hexsys"), import_name("read_source"))) std::int32_t read_source(char* buffer,
                                                                                           std::uint32_t size);
// Takes the `size` bytes at `bytes` as the next ones of the system file.
__attribute__((import_module("hexsys"), import_name("write_output"))) std::int32_t write_output(
    const unsigned char* bytes, std::uint32_t size);
// Moves the system file's write position back to its first byte.
__attribute__((import_module("hexsys"), import_name("rewind_output"))) std::int32_t rewind_output();
}

namespace {

using hexsys::page::Options;
using hexsys::page::Result;

// The line feeds among the `size` bytes at `bytes`: with SIMD128, 64 bytes
// at a time in four vectors of counters, each lane counting up to 255
// before the lanes are added up.
std::uint64_t count_line_feeds(const char* bytes, std::size_t size)
{
    std::uint64_t count = 0;
    std::size_t at = 0;
#if defined(__wasm_simd128__)
    constexpr std::size_t stride = 64;
    constexpr std::size_t lane_limit = 255;
    const v128_t line_feeds = wasm_i8x16_splat(hexsys::line_feed);
    // A match is all ones, -1: subtracting it counts one.
    const auto counted = [&](v128_t lanes, std::size_t offset) {
        return wasm_i8x16_sub(lanes, wasm_i8x16_eq(wasm_v128_load(bytes + offset), line_feeds));
    };
    const auto total = [](v128_t lanes) {
        const v128_t sums = wasm_u32x4_extadd_pairwise_u16x8(wasm_u16x8_extadd_pairwise_u8x16(lanes));
        return static_cast<std::uint64_t>(wasm_u32x4_extract_lane(sums, 0)) + wasm_u32x4_extract_lane(sums, 1)
               + wasm_u32x4_extract_lane(sums, 2) + wasm_u32x4_extract_lane(sums, 3);
    };
    while (size - at >= stride) {
        const std::size_t stop = at + std::min((size - at) / stride, lane_limit) * stride;
        std::array<v128_t, 4> lanes{wasm_i8x16_splat(0), wasm_i8x16_splat(0), wasm_i8x16_splat(0), wasm_i8x16_splat(0)};
        for (; at < stop; at += stride) {
            lanes[0] = counted(lanes[0], at);
            lanes[1] = counted(lanes[1], at + 16);
            lanes[2] = counted(lanes[2], at + 32);
            lanes[3] = counted(lanes[3], at + 48);
        }
        count += total(lanes[0]) + total(lanes[1]) + total(lanes[2]) + total(lanes[3]);
    }
#endif
    return count + static_cast<std::uint64_t>(std::count(bytes + at, bytes + size, hexsys::line_feed));
}

// Keeps, of the source as it passes, what it takes to show any line that
// the conversion may refuse: the block read last, the start of the line
// that ran into it from the blocks before, and that line's number. The
// line at fault is always among these, as the conversion stops in it.
class RecentLines {
public:
    // The same once the block read last has been counted and its place is
    // free for `block`, which stays as it is until the next block: the
    // reader's own. Made before the read that overwrites the block, and
    // kept only if it gave bytes.
    [[nodiscard]] RecentLines with_next(const char* block) const
    {
        RecentLines next = *this;
        next.retire_block();
        next.block_ = block;
        next.size_ = 0;
        return next;
    }

    // The size of the block, once read.
    void set_size(std::size_t size) { size_ = size; }

    // Line `number` (from 1) as it stands in the source, carriage returns
    // included, up to its line feed or the end of what was read; empty if
    // it is not kept. Of a line that began blocks ago, its first
    // carried_bytes bytes.
    [[nodiscard]] std::string line(std::uint64_t number) const
    {
        if (number < first_line_) {
            return {};
        }
        const char* begin = block_;
        const char* const end = block_ + size_;
        for (std::uint64_t ended = first_line_; ended < number; ++ended) {
            begin = std::find(begin, end, hexsys::line_feed);
            if (begin == end) {
                return {};
            }
            ++begin;
        }
        if (number == first_line_ && carried_cut_) {
            return carried_;
        }
        std::string text = number == first_line_ ? carried_ : std::string{};
        text.append(begin, std::find(begin, end, hexsys::line_feed));
        return text;
    }

private:
    static constexpr std::size_t carried_bytes = hexsys::source_block_size;

    // Counts the lines that end in the block before it is read over, and
    // carries the start of the one that runs on.
    void retire_block()
    {
        const char* const end = block_ + size_;
        const std::uint64_t ends = count_line_feeds(block_, size_);
        const char* rest = block_;
        if (ends > 0) {
            first_line_ += ends;
            carried_.clear();
            carried_cut_ = false;
            rest = std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(block_), hexsys::line_feed)
                       .base();
        }
        const std::size_t room = carried_bytes - carried_.size();
        const auto rest_size = static_cast<std::size_t>(end - rest);
        carried_.append(rest, std::min(room, rest_size));
        carried_cut_ = carried_cut_ || rest_size > room;
    }

    const char* block_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t first_line_ = 1;  // the line the block's first byte belongs to
    std::string carried_;           // that line's bytes in the blocks before
    bool carried_cut_ = false;      // more of them than carried_bytes
};

// The source, from the page; empty after a read the page could not make.
class PageSource final : public hexsys::ByteSource {
public:
    explicit PageSource(RecentLines& recent) : recent_(recent) {}

    [[nodiscard]] std::optional<std::size_t> read(char* buffer, std::size_t size) override
    {
        RecentLines next = recent_.with_next(buffer);
        const std::int32_t count = read_source(buffer, static_cast<std::uint32_t>(size));
        if (count < 0) {
            return std::nullopt;
        }
        if (count > 0) {
            next.set_size(static_cast<std::size_t>(count));
            recent_ = std::move(next);
        }
        return static_cast<std::size_t>(count);
    }

private:
    RecentLines& recent_;
};

// The system file, to the page.
class PageSink final : public hexsys::ByteSink {
public:
    [[nodiscard]] bool write(const unsigned char* bytes, std::size_t size) override
    {
        return write_output(bytes, static_cast<std::uint32_t>(size)) != 0;
    }

    [[nodiscard]] bool rewind() override { return rewind_output() != 0; }
};

// The line at fault as the program reads it (carriage returns dropped, up
// to the line feed or a Ctrl-Z), read by the core's own text reader, and
// the position in it of `column` as the error counts it.
struct ShownLine {
    std::string text;
    std::uint64_t marked = 0;
};

ShownLine shown_line(const std::string& raw, std::uint64_t column)
{
    hexsys::MemorySource bytes(raw.data(), raw.size());
    hexsys::DosTextStream text(bytes);
    std::vector<char> buffer(raw.size() + 2);
    const auto read = text.read_line(buffer.data(), buffer.size());
    ShownLine shown;
    if (read.status != hexsys::TextStatus::line) {
        return shown;
    }
    shown.text.assign(buffer.data(), read.length);
    if (!shown.text.empty() && shown.text.back() == hexsys::line_feed) {
        shown.text.pop_back();
    }
    // The first position whose column reaches the error's: the character
    // at fault, or the end where the line stopped too early.
    std::uint64_t low = 0;
    std::uint64_t high = shown.text.size();
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (text.column_of(middle) < column) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    shown.marked = low;
    return shown;
}

// The last conversion's options and result, and the texts the result
// points at: they live until the next conversion.
struct LastConversion {
    Options options{};
    Result result{};
    std::string message;
    std::string cause;
    std::string diagnostic;
    std::string source_line;
    std::string warnings;
    std::vector<unsigned char> placed;  // the system file placed by address
};
LastConversion last;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

std::uint32_t address_of(const void* pointer)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The text of `size` bytes at the module's `address`.
std::string text_at(std::uint32_t address, std::uint32_t size)
{
    if (size == 0) {
        return {};
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the page gives addresses as numbers
    return {reinterpret_cast<const char*>(static_cast<std::uintptr_t>(address)), size};
}

// Where `text` stands in the module's memory, and its size.
std::pair<std::uint32_t, std::uint32_t> place_of(const std::string& text)
{
    return {address_of(text.data()), static_cast<std::uint32_t>(text.size())};
}

void describe(const hexsys::Error& error, const RecentLines& recent)
{
    Result& result = last.result;
    last.message = hexsys::messages::text_of(error);
    if (error.cause.reason != hexsys::Reason::unstated) {
        last.cause = hexsys::messages::cause_text(error.cause);
    }
    last.diagnostic = hexsys::messages::diagnostic_of(error, text_at(last.options.name, last.options.name_size));
    result.failed = 1;
    result.kind = static_cast<std::uint32_t>(error.kind);
    result.reason = static_cast<std::uint32_t>(error.cause.reason);
    result.line = error.location.line;
    result.column = error.location.column;
    if (error.location.line > 0 && error.location.column > 0) {
        const ShownLine shown = shown_line(recent.line(error.location.line), error.location.column);
        last.source_line = shown.text;
        result.marked = static_cast<std::uint32_t>(shown.marked);
    }
}

// The warnings of a conversion that succeeded, a line each, as the program
// gives them on standard error.
void describe(const hexsys::Warnings& warnings)
{
    const std::string name = text_at(last.options.name, last.options.name_size);
    for (const hexsys::Warning& warning : warnings.in_order()) {
        last.warnings += hexsys::messages::warning_of(warning, name);
        ++last.result.warning_count;
    }
}

}  // namespace

// Where the page writes the next conversion's options.
extern "C" __attribute__((export_name("hexsys_options"))) Options* hexsys_options()
{
    return &last.options;
}

// Converts the source that read_source gives, with the options at
// hexsys_options(), into the system file that write_output takes, and
// gives the result.
extern "C" __attribute__((export_name("hexsys_convert"))) const Result* hexsys_convert()
{
    const Options& options = last.options;
    const auto rules = (options.flags & hexsys::page::strict_flag) != 0 ? hexsys::Rules::strict : hexsys::Rules::lenient;
    last.message.clear();
    last.cause.clear();
    last.diagnostic.clear();
    last.source_line.clear();
    last.warnings.clear();
    Result& result = last.result;
    result = Result{};
    result.header_size = hexsys::header_size;
    result.start_address = hexsys::start_address_from(text_at(options.start_text, options.start_text_size).c_str());

    RecentLines recent;
    PageSource input(recent);
    hexsys::DosTextStream source(input);
    hexsys::Warnings warnings;
    hexsys::ConvertOptions convert_options{rules};
    // The image of the conversion before goes, with its memory.
    std::vector<unsigned char>().swap(last.placed);
    hexsys::Outcome error;
    if ((options.flags & hexsys::page::by_address_flag) != 0) {
        convert_options.placement = hexsys::DataPlacement::by_address;
        convert_options.fill = hexsys::FillByte{static_cast<unsigned char>(options.fill)};
        hexsys::MemoryPositionedSink image(last.placed);
        // Its queue is too large for the stack.
        const auto placement
            = std::make_unique<hexsys::AddressPlacement>(image, result.start_address, convert_options.fill);
        error = hexsys::convert(source, *placement, convert_options, warnings);
        result.length = placement->length();
        if (!error) {
            std::tie(result.placed, result.placed_size)
                = std::pair{address_of(last.placed.data()), static_cast<std::uint32_t>(last.placed.size())};
        }
    } else {
        PageSink output;
        hexsys::SystemFileWriter writer(output, result.start_address);
        error = hexsys::convert(source, writer, convert_options, warnings);
        result.s1_records = writer.data_records();
        result.length = writer.len();
    }
    if (error) {
        describe(*error, recent);
    } else {
        describe(warnings);
    }
    std::tie(result.message, result.message_size) = place_of(last.message);
    std::tie(result.cause, result.cause_size) = place_of(last.cause);
    std::tie(result.diagnostic, result.diagnostic_size) = place_of(last.diagnostic);
    std::tie(result.source_line, result.source_line_size) = place_of(last.source_line);
    std::tie(result.warnings, result.warnings_size) = place_of(last.warnings);
    return &result;
}
