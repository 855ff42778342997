// SPDX-License-Identifier: MIT
// What the page's JavaScript and the module (module.cpp) share: the layout
// of a conversion's options and result in the module's memory, the option
// bits, the names of the error kinds and the header's size. The build writes
// them out as a JavaScript module (write_module_layout.cpp makes
// module_layout.js), which core.js imports: it reads every field at the
// offset given here and copies none of this by hand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "core/error.hpp"
#include "core/start_address.hpp"
#include "core/system_file.hpp"

namespace hexsys::page {

// A conversion's options, filled in by the page before each conversion.
// Texts are an address in the module's memory and a size in bytes.
struct Options {
    std::uint32_t name;             // the source's file name, UTF-8, for the diagnostic
    std::uint32_t name_size;
    std::uint32_t start_text;       // the start address as -s takes it (start_address_from)
    std::uint32_t start_text_size;
    std::uint32_t flags;            // option_flags
    std::uint32_t fill;             // the byte between placed records (--fill), with by_address_flag
};

// The bits of Options::flags.
inline constexpr std::uint32_t strict_flag = 1;      // --strict
inline constexpr std::uint32_t by_address_flag = 2;  // --by-address

// A conversion's outcome, valid until the next one. Texts as in Options.
struct Result {
    std::uint64_t s1_records;   // the S1 records that gave data bytes
    std::uint64_t line;         // where the error was found, from 1; 0 where unknown
    std::uint64_t column;       // counted as the line stands in the file
    std::uint32_t failed;       // 0: converted; 1: the error below
    std::uint32_t kind;         // hexsys::ErrorKind, as a number (error_kind_name)
    std::uint32_t reason;       // hexsys::Reason, as a number
    std::uint32_t start_address;
    std::uint32_t length;       // the system file's length, header included
    std::uint32_t header_size;
    std::uint32_t message;      // the program's text for the error on standard output
    std::uint32_t message_size;
    std::uint32_t cause;        // why, in words
    std::uint32_t cause_size;
    std::uint32_t diagnostic;   // the program's line on standard error, or empty
    std::uint32_t diagnostic_size;
    std::uint32_t source_line;  // the line at fault as the program reads it, one byte a character
    std::uint32_t source_line_size;
    std::uint32_t marked;       // the position in it of the column at fault, from 0
    std::uint32_t warning_count;
    std::uint32_t warnings;     // one line for each warning, as on standard error
    std::uint32_t warnings_size;
    std::uint32_t placed;       // with by_address_flag: the whole system file, once converted
    std::uint32_t placed_size;
};

// A field's name (as JavaScript names it), place and size in bytes.
struct Field {
    std::string_view name;
    std::size_t offset;
    std::size_t size;
};

inline constexpr std::array options_fields = {
    Field{"name", offsetof(Options, name), sizeof(Options::name)},
    Field{"nameSize", offsetof(Options, name_size), sizeof(Options::name_size)},
    Field{"startText", offsetof(Options, start_text), sizeof(Options::start_text)},
    Field{"startTextSize", offsetof(Options, start_text_size), sizeof(Options::start_text_size)},
    Field{"flags", offsetof(Options, flags), sizeof(Options::flags)},
    Field{"fill", offsetof(Options, fill), sizeof(Options::fill)},
};

inline constexpr std::array result_fields = {
    Field{"s1Records", offsetof(Result, s1_records), sizeof(Result::s1_records)},
    Field{"line", offsetof(Result, line), sizeof(Result::line)},
    Field{"column", offsetof(Result, column), sizeof(Result::column)},
    Field{"failed", offsetof(Result, failed), sizeof(Result::failed)},
    Field{"kind", offsetof(Result, kind), sizeof(Result::kind)},
    Field{"reason", offsetof(Result, reason), sizeof(Result::reason)},
    Field{"startAddress", offsetof(Result, start_address), sizeof(Result::start_address)},
    Field{"length", offsetof(Result, length), sizeof(Result::length)},
    Field{"headerSize", offsetof(Result, header_size), sizeof(Result::header_size)},
    Field{"message", offsetof(Result, message), sizeof(Result::message)},
    Field{"messageSize", offsetof(Result, message_size), sizeof(Result::message_size)},
    Field{"cause", offsetof(Result, cause), sizeof(Result::cause)},
    Field{"causeSize", offsetof(Result, cause_size), sizeof(Result::cause_size)},
    Field{"diagnostic", offsetof(Result, diagnostic), sizeof(Result::diagnostic)},
    Field{"diagnosticSize", offsetof(Result, diagnostic_size), sizeof(Result::diagnostic_size)},
    Field{"sourceLine", offsetof(Result, source_line), sizeof(Result::source_line)},
    Field{"sourceLineSize", offsetof(Result, source_line_size), sizeof(Result::source_line_size)},
    Field{"marked", offsetof(Result, marked), sizeof(Result::marked)},
    Field{"warningCount", offsetof(Result, warning_count), sizeof(Result::warning_count)},
    Field{"warnings", offsetof(Result, warnings), sizeof(Result::warnings)},
    Field{"warningsSize", offsetof(Result, warnings_size), sizeof(Result::warnings_size)},
    Field{"placed", offsetof(Result, placed), sizeof(Result::placed)},
    Field{"placedSize", offsetof(Result, placed_size), sizeof(Result::placed_size)},
};

// Whether `fields` covers a struct of `size` bytes with no gap, no overlap
// and no member left out: each field begins where the one before it ends.
template <std::size_t count>
constexpr bool covers(const std::array<Field, count>& fields, std::size_t size)
{
    std::size_t next = 0;
    for (const Field& field : fields) {
        if (field.offset != next || (field.size != 4 && field.size != 8)) {
            return false;
        }
        next += field.size;
    }
    return next == size;
}

static_assert(std::is_standard_layout_v<Options> && std::is_trivially_copyable_v<Options>);
static_assert(std::is_standard_layout_v<Result> && std::is_trivially_copyable_v<Result>);
static_assert(covers(options_fields, sizeof(Options)), "options_fields must list Options' members in order");
static_assert(covers(result_fields, sizeof(Result)), "result_fields must list Result's members in order");

// The name of `kind` as the page knows it; empty past the last kind. A new
// kind without a name here fails the build (-Wswitch).
constexpr std::string_view error_kind_name(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::unknown_option:
        return "unknown_option";
    case ErrorKind::cannot_open_source:
        return "cannot_open_source";
    case ErrorKind::same_file:
        return "same_file";
    case ErrorKind::cannot_open_destination:
        return "cannot_open_destination";
    case ErrorKind::incorrect_format:
        return "incorrect_format";
    case ErrorKind::error_reading:
        return "error_reading";
    case ErrorKind::error_writing:
        return "error_writing";
    }
    return {};
}

}  // namespace hexsys::page
