// SPDX-License-Identifier: MIT
// Fuzzes the DOS text reader and read_hex against the plain models.
//
// Input: one control byte, then the source text. The low 7 bits of the
// control byte pick the buffer capacity (2 to 129); the high bit makes the
// source fail where it would otherwise end. The text is read once in full
// blocks and once in small ones.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dos_text.hpp"
#include "core/hex.hpp"
#include "fuzz_support.hpp"

using hexsys_fuzz::check;

namespace {

void check_reader(const std::string& raw, std::size_t capacity, bool fail_at_end, std::size_t read_size)
{
    const std::unique_ptr<hexsys::ByteSource> bytes = hexsys_fuzz::source_of(raw, fail_at_end);
    hexsys::DosTextStream stream(*bytes, read_size);
    // Exactly `capacity` bytes on the heap, so that AddressSanitizer sees any
    // store past the end.
    std::vector<char> buffer(capacity, '#');

    std::vector<std::string> parts;
    hexsys::TextStatus last = hexsys::TextStatus::line;
    while (last == hexsys::TextStatus::line) {
        const std::vector<char> before = buffer;
        const hexsys::TextLine part = stream.read_line(buffer.data(), capacity);
        last = part.status;
        if (last != hexsys::TextStatus::line) {
            // After a read error the buffer may hold some of a part, which
            // nobody reads.
            check(last == hexsys::TextStatus::read_error || buffer == before,
                  "the buffer is left alone at the end");
            break;
        }
        check(part.length >= 1 && part.length <= capacity - 1, "part length within capacity - 1");
        check(buffer[part.length] == '\0', "part is NUL-terminated");
        const std::string text(buffer.data(), part.length);
        check(text.find('\r') == std::string::npos, "no carriage return is delivered");
        check(text.find('\x1a') == std::string::npos, "no Ctrl-Z is delivered");
        check(text.find('\n') == std::string::npos || text.find('\n') == text.size() - 1,
              "a part stops at its line feed");
        parts.push_back(text);
    }
    const hexsys::TextStatus again = stream.read_line(buffer.data(), capacity).status;
    check(again == last, "the end, or the error, is reported again");

    const std::vector<std::string> expected =
        hexsys_fuzz::parts_of(hexsys_fuzz::dos_text(raw), capacity - 1);
    if (last == hexsys::TextStatus::end_of_text) {
        check(!fail_at_end || raw.find('\x1a') != std::string::npos,
              "a failing source is reported unless a Ctrl-Z ended the text first");
        check(parts == expected, "parts are the DOS text cut at line feeds and capacity");
    } else {
        check(fail_at_end, "a read error only comes from a failing source");
        check(parts.size() <= expected.size()
                  && std::equal(parts.begin(), parts.end(), expected.begin()),
              "before a read error, whole parts of the text only");
    }
}

void check_read_hex(const std::string& raw)
{
    const std::string text = raw.substr(0, raw.find('\0'));  // what a C string holds
    for (const std::size_t limit : {0U, 1U, 2U, 3U, 4U, 5U, 8U, 9U, 10U, 12U}) {
        check(hexsys::read_hex(text.c_str(), limit) == hexsys_fuzz::model_read_hex(text, limit),
              "read_hex at the start agrees with the model");
    }
    check(hexsys::read_hex(text.c_str()) == hexsys_fuzz::model_read_hex(text, std::string::npos),
          "read_hex without a limit agrees with the model");
    // The limit that record fields use, at every position a record has.
    for (std::size_t at = 0; at < std::min<std::size_t>(text.size(), 80); ++at) {
        check(hexsys::read_hex(text.c_str() + at, 2) == hexsys_fuzz::model_read_hex(text.substr(at), 2),
              "read_hex of a two-character field agrees with the model");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t capacity = 2 + (data[0] & 0x7FU);
    const bool fail_at_end = (data[0] & 0x80U) != 0;
    const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    check_reader(raw, capacity, fail_at_end, hexsys::source_block_size);
    // Reads of 1 to 96 bytes, picked by the last input byte, put the
    // source's block boundaries inside and around every line.
    check_reader(raw, capacity, fail_at_end, raw.empty() ? 1 : 1 + static_cast<unsigned char>(raw.back()) % 96);
    check_read_hex(raw);
    return 0;
}
