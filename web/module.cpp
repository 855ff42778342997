// SPDX-License-Identifier: MIT
// The WebAssembly module the browser page loads: one exported function,
// hexsys_convert, which converts source bytes in memory and gives the
// system file, or the error with its place and cause, as the program
// would. No files, no exceptions; malloc and free are exported too, for
// the page to hand over the source.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/conversion.hpp"
#include "core/hex.hpp"
#include "core/memory_stream.hpp"
#include "core/messages.hpp"
#include "core/system_file.hpp"

namespace {

// The start address as -s sets it: read_hex's value, its low 16 bits;
// text that holds no number leaves the default, the first data byte.
std::uint32_t start_address(const char* text)
{
    const auto value = text == nullptr ? std::nullopt : hexsys::read_hex(text);
    return value ? *value & 0xFFFFU : hexsys::header_size;
}

// What the page reads back, at the address hexsys_convert returns: 32-bit
// little-endian fields in this order (web/hexsys.js reads them by name).
struct Result {
    std::uint32_t failed;         // 0: converted; 1: the error below
    std::uint32_t kind;           // hexsys::ErrorKind, as a number
    std::uint32_t output;         // the system file (after an error: what the file would hold)
    std::uint32_t output_size;
    std::uint32_t message;        // the program's text for the error, UTF-8
    std::uint32_t message_size;
    std::uint32_t line;           // where the error was found, from 1; 0 where unknown
    std::uint32_t column;
    std::uint32_t reason;         // hexsys::Reason, as a number
    std::uint32_t cause;          // why, in words
    std::uint32_t cause_size;
    std::uint32_t diagnostic;     // the program's line on standard error, or empty
    std::uint32_t diagnostic_size;
    std::uint32_t start_address;  // the header's first field
};

// The last result: it lives until the next conversion.
struct LastConversion {
    std::vector<unsigned char> output;
    std::string message;
    std::string cause;
    std::string diagnostic;
    Result result{};
};
LastConversion last;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

std::uint32_t address_of(const void* pointer)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The bits of hexsys_convert's `options`.
constexpr std::uint32_t strict_option = 1;  // --strict

}  // namespace

// Converts the `size` bytes at `source`, the file `name` (NUL-terminated,
// for the diagnostic), with the start address that `start_text`
// (NUL-terminated, may be null) gives as -s would, and the options.
extern "C" __attribute__((export_name("hexsys_convert"))) const Result* hexsys_convert(
    const char* source, std::size_t size, const char* name, const char* start_text, std::uint32_t options)
{
    const auto rules = (options & strict_option) != 0 ? hexsys::Rules::strict : hexsys::Rules::lenient;
    last.output.clear();
    last.message.clear();
    last.cause.clear();
    last.diagnostic.clear();
    hexsys::MemorySource input(source, size);
    hexsys::MemorySink output(last.output);
    Result& result = last.result;
    result = Result{};
    result.start_address = start_address(start_text);
    if (const auto error = hexsys::convert(input, output, result.start_address, rules)) {
        last.message = hexsys::messages::text_of(*error);
        if (error->cause.reason != hexsys::Reason::unstated) {
            last.cause = hexsys::messages::cause_text(error->cause);
        }
        last.diagnostic = hexsys::messages::diagnostic_of(*error, name == nullptr ? "" : name);
        result.failed = 1;
        result.kind = static_cast<std::uint32_t>(error->kind);
        result.line = static_cast<std::uint32_t>(error->location.line);
        result.column = static_cast<std::uint32_t>(error->location.column);
        result.reason = static_cast<std::uint32_t>(error->cause.reason);
    }
    result.output = address_of(last.output.data());
    result.output_size = static_cast<std::uint32_t>(last.output.size());
    result.message = address_of(last.message.data());
    result.message_size = static_cast<std::uint32_t>(last.message.size());
    result.cause = address_of(last.cause.data());
    result.cause_size = static_cast<std::uint32_t>(last.cause.size());
    result.diagnostic = address_of(last.diagnostic.data());
    result.diagnostic_size = static_cast<std::uint32_t>(last.diagnostic.size());
    return &result;
}
