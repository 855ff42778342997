// SPDX-License-Identifier: MIT
// The reference model of the conversion, for the tests, the fuzz targets and
// the benchmarks: the README's rules for DOS text, hex numbers, short and
// long lines and --strict, written plainly on whole strings, with nothing
// taken from the code they check.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace hexsys_model {

// The text as the reader is to see it: everything from the first Ctrl-Z on
// cut off, every carriage return dropped.
inline std::string dos_text(const std::string& raw)
{
    std::string text;
    std::string cut = raw.substr(0, raw.find('\x1a'));
    // A UTF-8 byte-order mark at the start is no part of the text.
    if (cut.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        cut.erase(0, 3);
    }
    for (const char c : cut) {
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

constexpr std::size_t max_short_line = 78;

// The data bytes of the S1 record on a short line, or nothing when it is
// malformed: the count at position 2 (a signed 16-bit value) asks for
// count - 3 data fields from position 8 on, all within the line; a count
// below 4 asks for none.
inline std::optional<std::string> model_short_record(const std::string& line)
{
    const std::string text = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
    const auto count_field = model_read_hex(line.substr(2), 2);
    if (!count_field) {
        return std::nullopt;
    }
    const int count = static_cast<std::int16_t>(*count_field & 0xFFFFU);
    std::string data;
    if (count < 4) {
        return data;
    }
    const auto data_end = static_cast<std::size_t>(2 * count + 2);
    if (data_end > text.size()) {
        return std::nullopt;
    }
    for (std::size_t position = 8; position < data_end; position += 2) {
        const auto field = model_read_hex(line.substr(position), 2);
        if (!field) {
            return std::nullopt;
        }
        data += static_cast<char>(*field & 0xFFU);
    }
    return data;
}

// The data bytes of a long line (`text`, without its line feed), or nothing
// when it is not exactly one record: "S", a type digit, then hex digits
// only, two for the count and two for each byte it counts. Only S1 records
// give data: count - 3 bytes from position 8 on.
inline std::optional<std::string> model_long_record(const std::string& text)
{
    if (text[0] != 'S' || text[1] < '0' || text[1] > '9') {
        return std::nullopt;
    }
    for (std::size_t position = 2; position < text.size(); ++position) {
        if (digit_value(text[position]) < 0) {
            return std::nullopt;
        }
    }
    const auto pair = [&](std::size_t position) {
        return digit_value(text[position]) * 16 + digit_value(text[position + 1]);
    };
    const auto count = static_cast<std::size_t>(pair(2));
    if (text.size() != 4 + 2 * count) {
        return std::nullopt;
    }
    std::string data;
    for (std::size_t position = 8; text[1] == '1' && position < 2 * count + 2; position += 2) {
        data += static_cast<char>(pair(position));
    }
    return data;
}

struct Expected {
    std::optional<hexsys::ErrorKind> error;  // empty for success
    std::string data;             // data bytes in the file afterwards
    // How much of `data` may be in the file when reading stops with an
    // error before a line: the data of the whole records before it.
    std::vector<std::size_t> read_stops;
};

// A line is everything up to its line feed. One of at most max_short_line
// characters keeps the lenient field rules; a longer one must be exactly
// one record.
inline Expected model_convert(const std::string& raw)
{
    Expected expected;
    for (const std::string& line : parts_of(dos_text(raw), std::string::npos)) {
        expected.read_stops.push_back(expected.data.size());
        const std::string text = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
        std::optional<std::string> record;
        if (text.size() > max_short_line) {
            record = model_long_record(text);
        } else if (line[0] != 'S') {
            record = std::nullopt;
        } else if (line.size() < 2 || line[1] != '1') {
            record = "";
        } else {
            record = model_short_record(line);
        }
        if (!record) {
            expected.error = hexsys::ErrorKind::incorrect_format;
            return expected;
        }
        expected.data += *record;
    }
    expected.read_stops.push_back(expected.data.size());
    return expected;
}

// What --strict makes of a source: the outcome as above and, for a
// finding, the line it names and its reason.
struct StrictExpected {
    Expected outcome;
    std::uint64_t line = 0;
    hexsys::Reason reason = hexsys::Reason::unstated;
    // Where the record rules refuse a line that shows what the file is, the
    // cause says that instead: the one for UTF-16 or UTF-32 text on line 1
    // of a text that begins with its byte-order mark; otherwise either
    // cause, for a line with a control character or a carriage return
    // right in front of an "S", as the program looks at the part of the
    // line it has read, which the model does not follow. A line that holds
    // both may give either text cause (cr_alone_too).
    hexsys::Reason text_reason = hexsys::Reason::unstated;
    bool text_reason_only = false;
    bool cr_alone_too = false;
};

// The cause for what `raw`'s line `line` (counted from 0, of `raw_lines`,
// carriage returns kept) shows of the file, if it shows anything.
inline void model_text_kind(const std::string& raw, const std::vector<std::string>& raw_lines, std::size_t line,
                            StrictExpected& expected)
{
    using hexsys::Reason;
    const std::string start = raw.substr(0, std::min<std::size_t>(raw.find('\x1a'), 4));
    const bool wide = start.compare(0, 2, "\xFF\xFE") == 0 || start.compare(0, 2, "\xFE\xFF") == 0
                      || start == std::string("\0\0\xFE\xFF", 4);
    if (line == 0 && wide) {
        expected.text_reason = Reason::wide_text;
        expected.text_reason_only = true;
        return;
    }
    const std::string& text = raw_lines[line];
    bool cr_alone = false;
    for (std::size_t at = 1; at < text.size(); ++at) {
        if (text[at] == 'S' && text[at - 1] == '\r' && text.find_first_not_of('\r') < at - 1) {
            cr_alone = true;
            expected.text_reason = Reason::lines_end_in_cr;
        }
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if ((c < 0x20 && (c < '\t' || c > '\r')) || c == 0x7F) {
            expected.text_reason = Reason::not_text;
            expected.cr_alone_too = cr_alone;
            return;
        }
    }
}

inline std::size_t model_address_bytes(char type)
{
    const std::string two = "0159";
    const std::string three = "268";
    return two.find(type) != std::string::npos ? 2 : three.find(type) != std::string::npos ? 3 : 4;
}

// The first finding of --strict in `line` (carriage returns dropped, no
// line feed) as a record of its own, the characters looked at in order:
// "S", a type of 0-3 or 5-9, hex digits only, the count, a count that
// leaves room for the address and the checksum, exactly 2 x count digits
// behind it, and the checksum. Empty for a sound record, whose bytes then
// stand in `bytes`, the count first.
inline std::optional<hexsys::Reason> model_strict_record(const std::string& line, std::vector<unsigned>& bytes)
{
    using hexsys::Reason;
    if (line.empty()) {
        return Reason::empty_line;
    }
    if (line[0] != 'S') {
        return Reason::not_an_s;
    }
    if (line.size() < 2) {
        return Reason::no_byte_count;
    }
    if (line[1] < '0' || line[1] > '9' || line[1] == '4') {
        return Reason::not_a_record_type;
    }
    for (std::size_t at = 2; at < std::min<std::size_t>(line.size(), 4); ++at) {
        if (digit_value(line[at]) < 0) {
            return Reason::not_a_hex_digit;
        }
    }
    if (line.size() < 4) {
        return Reason::no_byte_count;
    }
    const auto count = static_cast<std::size_t>(digit_value(line[2]) * 16 + digit_value(line[3]));
    if (count < model_address_bytes(line[1]) + 1) {
        return Reason::count_too_small;
    }
    const std::size_t length = 4 + 2 * count;
    for (std::size_t at = 4; at < std::min(line.size(), length); ++at) {
        if (digit_value(line[at]) < 0) {
            return Reason::not_a_hex_digit;
        }
    }
    if (line.size() > length) {
        return Reason::record_runs_on;
    }
    if (line.size() < length) {
        return Reason::record_length;
    }
    bytes.clear();
    unsigned sum = 0;
    for (std::size_t at = 2; at < length; at += 2) {
        bytes.push_back(static_cast<unsigned>(digit_value(line[at]) * 16 + digit_value(line[at + 1])));
        sum += bytes.back();
    }
    if ((sum & 0xFFU) != 0xFFU) {
        return Reason::checksum;
    }
    return std::nullopt;
}

// --strict on the whole source: every line a sound record, S1 data in one
// run of 16-bit addresses, no data in S2 and S3, S5 and S6 counting the
// S1, S2 and S3 records in front of them, a termination record without data
// last.
inline StrictExpected model_strict(const std::string& raw)
{
    using hexsys::Reason;
    StrictExpected expected;
    const std::string text = dos_text(raw);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const auto finding = [&](std::uint64_t line, Reason reason) {
        expected.outcome.error = hexsys::ErrorKind::incorrect_format;
        expected.line = line;
        expected.reason = reason;
        return expected;
    };
    bool has_data = false;
    bool terminated = false;
    std::uint32_t previous = 0;
    std::uint32_t next = 0;
    std::uint64_t data_records = 0;
    std::vector<unsigned> bytes;
    // The lines as they stand in the source, carriage returns kept.
    std::vector<std::string> raw_lines;
    {
        std::string cut = raw.substr(0, raw.find('\x1a'));
        if (cut.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            cut.erase(0, 3);
        }
        for (std::size_t start = 0; start < cut.size();) {
            const std::size_t end = std::min(cut.find('\n', start), cut.size());
            raw_lines.push_back(cut.substr(start, end - start));
            start = end + 1;
        }
    }
    for (std::size_t n = 0; n < lines.size(); ++n) {
        expected.outcome.read_stops.push_back(expected.outcome.data.size());
        if (const auto reason = model_strict_record(lines[n], bytes)) {
            model_text_kind(raw, raw_lines, n, expected);
            return finding(n + 1, *reason);
        }
        if (terminated) {
            return finding(n + 1, Reason::after_termination);
        }
        const char type = lines[n][1];
        const std::size_t address_bytes = model_address_bytes(type);
        std::uint32_t address = 0;
        for (std::size_t at = 1; at <= address_bytes; ++at) {
            address = address << 8U | bytes[at];
        }
        const std::size_t data_bytes = bytes.size() - 2 - address_bytes;
        if (type == '1' && data_bytes > 0) {
            if (has_data && address != next) {
                return finding(n + 1, address > next        ? Reason::address_gap
                                      : address < previous ? Reason::address_step_back
                                                           : Reason::address_overlap);
            }
            has_data = true;
            previous = address;
            next = (address + static_cast<std::uint32_t>(data_bytes)) % 0x10000;
            for (std::size_t at = 1 + address_bytes; at < bytes.size() - 1; ++at) {
                expected.outcome.data += static_cast<char>(bytes[at]);
            }
        }
        if (type >= '7' && data_bytes > 0) {
            return finding(n + 1, Reason::termination_with_data);
        }
        if ((type == '2' || type == '3') && data_bytes > 0) {
            return finding(n + 1, Reason::data_not_converted);
        }
        if ((type == '5' || type == '6') && address != data_records) {
            return finding(n + 1, Reason::record_count);
        }
        data_records += type >= '1' && type <= '3' ? 1 : 0;
        terminated = type >= '7';
    }
    expected.outcome.read_stops.push_back(expected.outcome.data.size());
    if (!terminated) {
        return finding(std::max<std::uint64_t>(lines.size(), 1), Reason::no_termination);
    }
    return expected;
}

}  // namespace hexsys_model
