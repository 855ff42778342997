// SPDX-License-Identifier: MIT
// The model of placing by address (--by-address) for the fuzz targets: the
// README's rules on whole strings, with nothing taken from the code they
// check. Each S1, S2 and S3 record with data lands at its address minus the
// lowest one; two that write one address, or a span over 16 MiB, refuse
// the source.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "support/reference_model.hpp"

namespace hexsys_model {

// A record's data at its address, or nothing for a line that gives none.
struct PlacedData {
    std::uint64_t address = 0;
    std::string data;
};

// The address field's bytes of an S1, S2 or S3 record; 0 for other types.
inline std::size_t model_data_address_bytes(char type)
{
    return type >= '1' && type <= '3' ? static_cast<std::size_t>(type - '0' + 1) : 0;
}

// A short line by the rules of an S1 record, for S2 and S3 records too:
// the count at position 2 (a signed 16-bit value) asks for count - (address
// bytes + 1) data fields behind the address, all within the line; the
// address of a record with data is hex digits only. Empty when malformed.
inline std::optional<PlacedData> model_placed_short_record(const std::string& line, std::size_t address_bytes)
{
    const std::string text = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
    const auto count_field = model_read_hex(line.substr(2), 2);
    if (!count_field) {
        return std::nullopt;
    }
    const int count = static_cast<std::int16_t>(*count_field & 0xFFFFU);
    const std::size_t data_position = 4 + 2 * address_bytes;
    PlacedData placed;
    if (count < static_cast<int>(address_bytes) + 2) {
        return placed;
    }
    const auto data_end = static_cast<std::size_t>(2 * count + 2);
    if (data_end > text.size()) {
        return std::nullopt;
    }
    for (std::size_t position = 4; position < data_position; ++position) {
        const int digit = digit_value(text[position]);
        if (digit < 0) {
            return std::nullopt;
        }
        placed.address = placed.address * 16 + static_cast<std::uint64_t>(digit);
    }
    for (std::size_t position = data_position; position < data_end; position += 2) {
        const auto field = model_read_hex(line.substr(position), 2);
        if (!field) {
            return std::nullopt;
        }
        placed.data += static_cast<char>(*field & 0xFFU);
    }
    return placed;
}

// A long line: exactly one record (model_long_record), whose data behind
// its address it gives for S1, S2 and S3.
inline std::optional<PlacedData> model_placed_long_record(const std::string& text, std::size_t address_bytes)
{
    if (!model_long_record(text)) {
        return std::nullopt;
    }
    PlacedData placed;
    const std::size_t data_position = 4 + 2 * address_bytes;
    if (address_bytes == 0 || text.size() < data_position + 2) {
        return placed;
    }
    for (std::size_t position = 4; position < data_position; ++position) {
        placed.address = placed.address * 16 + static_cast<std::uint64_t>(digit_value(text[position]));
    }
    for (std::size_t position = data_position; position + 2 < text.size(); position += 2) {
        placed.data += static_cast<char>(digit_value(text[position]) * 16 + digit_value(text[position + 1]));
    }
    return placed;
}

// The outcome of placing `raw` by address with `fill`: on success `data`
// is the file behind the header.
inline Expected model_by_address(const std::string& raw, char fill)
{
    constexpr std::uint64_t max_span = std::uint64_t{16} * 1024 * 1024;
    Expected expected;
    std::map<std::uint64_t, char> image;
    for (const std::string& line : parts_of(dos_text(raw), std::string::npos)) {
        const std::string text = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
        const std::size_t address_bytes = line.size() > 1 ? model_data_address_bytes(line[1]) : 0;
        std::optional<PlacedData> placed;
        if (text.size() > max_short_line) {
            placed = model_placed_long_record(text, address_bytes);
        } else if (line[0] != 'S') {
            placed = std::nullopt;
        } else if (address_bytes == 0) {
            placed = PlacedData{};
        } else {
            placed = model_placed_short_record(line, address_bytes);
        }
        if (!placed) {
            expected.error = hexsys::ErrorKind::incorrect_format;
            return expected;
        }
        for (std::size_t n = 0; n < placed->data.size(); ++n) {
            if (!image.emplace(placed->address + n, placed->data[n]).second) {
                expected.error = hexsys::ErrorKind::incorrect_format;
                return expected;
            }
        }
        if (!image.empty() && image.rbegin()->first - image.begin()->first >= max_span) {
            expected.error = hexsys::ErrorKind::incorrect_format;
            return expected;
        }
    }
    if (!image.empty()) {
        const std::uint64_t lowest = image.begin()->first;
        expected.data.assign(static_cast<std::size_t>(image.rbegin()->first - lowest + 1), fill);
        for (const auto& [address, byte] : image) {
            expected.data[static_cast<std::size_t>(address - lowest)] = byte;
        }
    }
    return expected;
}

}  // namespace hexsys_model
