// SPDX-License-Identifier: MIT
// The byte-order marks and control characters that tell a text's kind.
#include "text_kind.hpp"

#include <algorithm>
#include <array>

namespace hexsys::text_kind {

std::optional<Cause> wide_text_mark(std::string_view start)
{
    struct Mark {
        std::string_view bytes;
        std::uint64_t bits;
        // (cppcheck misses the use through the mark found.)
        bool big_endian;  // cppcheck-suppress unusedStructMember
    };
    // UTF-32's little-endian mark begins with UTF-16's: it is looked for first.
    static constexpr std::array<Mark, 4> marks{{
        {std::string_view("\xFF\xFE\0\0", 4), 32, false},
        {std::string_view("\0\0\xFE\xFF", 4), 32, true},
        {"\xFF\xFE", 16, false},
        {"\xFE\xFF", 16, true},
    }};
    const auto* const mark = std::find_if(marks.begin(), marks.end(), [start](const Mark& candidate) {
        return start.substr(0, candidate.bytes.size()) == candidate.bytes;
    });
    if (mark == marks.end()) {
        return std::nullopt;
    }
    return Cause{Reason::wide_text, {mark->bits, static_cast<std::uint64_t>(mark->big_endian)}};
}

std::optional<std::size_t> first_control_character(std::string_view line)
{
    const auto* const control = std::find_if(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && (byte < '\t' || byte > '\r')) || byte == 0x7F;
    });
    if (control == line.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(control - line.begin());
}

}  // namespace hexsys::text_kind
