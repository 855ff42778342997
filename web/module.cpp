// SPDX-License-Identifier: MIT
// The WebAssembly module the browser page loads: one exported function,
// hexsys_convert, which converts source bytes in memory and gives the
// system file, or the error with its place and cause, as the program
// would. No files, no exceptions; malloc and free are exported too, for
// the page to hand over the source.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_stream.hpp"
#include "core/conversion.hpp"
#include "core/hex.hpp"
#include "core/messages.hpp"
#include "core/system_file.hpp"

namespace {

class MemorySource final : public hexsys::ByteSource {
public:
    MemorySource(const char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    [[nodiscard]] std::optional<std::size_t> read(char* buffer, std::size_t size) override
    {
        const std::size_t count = std::min(size, size_ - next_);
        std::memcpy(buffer, bytes_ + next_, count);
        next_ += count;
        return count;
    }

private:
    const char* bytes_;
    std::size_t size_;
    std::size_t next_ = 0;
};

// A file in memory: a rewind moves the write position back to the start,
// where the final header then overwrites the provisional one.
class MemorySink final : public hexsys::ByteSink {
public:
    explicit MemorySink(std::vector<unsigned char>& bytes) : bytes_(bytes) {}

    [[nodiscard]] bool write(const unsigned char* bytes, std::size_t size) override
    {
        const std::size_t overwritten = std::min(size, bytes_.size() - position_);
        std::memcpy(bytes_.data() + position_, bytes, overwritten);
        bytes_.insert(bytes_.end(), bytes + overwritten, bytes + size);
        position_ += size;
        return true;
    }

    [[nodiscard]] bool rewind() override
    {
        position_ = 0;
        return true;
    }

private:
    std::vector<unsigned char>& bytes_;
    std::size_t position_ = 0;
};

// The start address as -s sets it: read_hex's value, its low 16 bits;
// text that holds no number leaves the default, the first data byte.
std::uint32_t start_address(const char* text)
{
    const auto value = text == nullptr ? std::nullopt : hexsys::read_hex(text);
    return value ? *value & 0xFFFFU : hexsys::header_size;
}

// The S1 records of a source that converted: every line is then a record,
// so these are the lines that begin with "S1" once carriage returns are
// dropped, up to the first Ctrl-Z.
std::uint32_t s1_records(const char* text, std::size_t size)
{
    std::uint32_t records = 0;
    std::size_t in_line = 0;  // characters of the line so far, CRs dropped
    bool s1 = false;
    for (std::size_t n = 0; n < size && text[n] != '\x1a'; ++n) {
        const char c = text[n];
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            in_line = 0;
            continue;
        }
        if (in_line == 1) {
            s1 = c == '1';
            records += s1 ? 1 : 0;
        }
        ++in_line;
    }
    return records;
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
    std::uint32_t start_address;  // the header's first field
    std::uint32_t records;        // S1 records converted
};

// The last result: it lives until the next conversion.
struct LastConversion {
    std::vector<unsigned char> output;
    std::string message;
    Result result{};
};
LastConversion last;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

std::uint32_t address_of(const void* pointer)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace

// Converts the `size` bytes at `source` with the start address that
// `start_text` (NUL-terminated, may be null) gives as -s would; `options`
// is reserved for the checks the program's options ask for.
extern "C" __attribute__((export_name("hexsys_convert"))) const Result* hexsys_convert(
    const char* source, std::size_t size, const char* start_text, std::uint32_t options)
{
    (void)options;
    last.output.clear();
    last.message.clear();
    MemorySource input(source, size);
    MemorySink output(last.output);
    Result& result = last.result;
    result = Result{};
    result.start_address = start_address(start_text);
    if (const auto error = hexsys::convert(input, output, result.start_address)) {
        last.message = hexsys::messages::text_of(*error);
        result.failed = 1;
        result.kind = static_cast<std::uint32_t>(error->kind);
        result.line = static_cast<std::uint32_t>(error->location.line);
        result.column = static_cast<std::uint32_t>(error->location.column);
        result.reason = static_cast<std::uint32_t>(error->cause.reason);
    } else {
        result.records = s1_records(source, size);
    }
    result.output = address_of(last.output.data());
    result.output_size = static_cast<std::uint32_t>(last.output.size());
    result.message = address_of(last.message.data());
    result.message_size = static_cast<std::uint32_t>(last.message.size());
    return &result;
}
