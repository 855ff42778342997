// SPDX-License-Identifier: MIT
// Plain models shared by the fuzz targets: the DOS text rules and the
// hexadecimal reading rules of the README, written for clarity on whole
// strings, with nothing taken from the code they check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

namespace hexsys_fuzz {

// Stops the run with a message; libFuzzer then keeps the input.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what)
{
    if (!condition) {
        fail(what);
    }
}

// The text as the reader is to see it: everything from the first Ctrl-Z on
// cut off, every carriage return dropped.
inline std::string dos_text(const std::string& raw)
{
    std::string text;
    for (const char c : raw.substr(0, raw.find('\x1a'))) {
        if (c != '\r') {
            text += c;
        }
    }
    return text;
}

// The text cut into lines, and lines longer than `room` characters into
// parts: each ends behind its line feed, after `room` characters, or at the
// end of the text.
inline std::vector<std::string> parts_of(const std::string& text, std::size_t room)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : text) {
        part += c;
        if (c == '\n' || part.size() == room) {
            parts.push_back(part);
            part.clear();
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

inline bool is_blank(char c)
{
    return std::string(" \t\n\v\f\r").find(c) != std::string::npos;
}

inline int digit_value(char c)
{
    const std::string digits = "0123456789abcdef";
    const std::string upper = "0123456789ABCDEF";
    std::size_t at = digits.find(c);
    if (at == std::string::npos) {
        at = upper.find(c);
    }
    return at == std::string::npos || c == '\0' ? -1 : static_cast<int>(at);
}

// A hex number read from `text` (which ends at its first NUL): blanks are
// skipped, then at most `limit` characters are looked at: a sign, a "0x"
// that counts as a digit, hex digits. Past FFFFFFFF it saturates.
inline std::optional<std::uint32_t> model_read_hex(std::string text, std::size_t limit)
{
    text = text.substr(0, text.find('\0'));
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) {
        ++start;
    }
    const std::string taken = text.substr(start, limit);
    std::size_t at = 0;
    bool negative = false;
    if (at < taken.size() && (taken[at] == '+' || taken[at] == '-')) {
        negative = taken[at] == '-';
        ++at;
    }
    bool have_digit = false;
    if (taken.compare(at, 2, "0x") == 0 || taken.compare(at, 2, "0X") == 0) {
        at += 2;
        have_digit = true;
    }
    std::uint64_t value = 0;
    for (; at < taken.size() && digit_value(taken[at]) >= 0; ++at) {
        value = value * 16 + static_cast<std::uint64_t>(digit_value(taken[at]));
        have_digit = true;
        if (value > 0xFFFFFFFFU) {
            return negative ? 0x80000000U : 0x7FFFFFFFU;
        }
    }
    if (!have_digit) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(negative ? 0x100000000U - value : value);
}

// A source that hands out `bytes` and then, if `fail_at_end`, fails instead
// of reporting the end (the stream turns bad).
class SourceBuffer : public std::streambuf {
public:
    SourceBuffer(const std::string& bytes, bool fail_at_end) : bytes_(bytes), fail_(fail_at_end)
    {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

protected:
    int_type underflow() override
    {
        if (fail_) {
            throw std::ios_base::failure("source failed");
        }
        return traits_type::eof();
    }

private:
    std::string bytes_;
    bool fail_;
};

}  // namespace hexsys_fuzz
