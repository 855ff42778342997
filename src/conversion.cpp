#include "conversion.hpp"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

namespace hexsys {

namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr char ctrl_z = '\x1a';

// Value of a hex digit, or -1 for any other character.
constexpr int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A two-character field of a record. Two hex digits, by far the common
// case, are decoded directly; anything else takes the full read_hex rules.
std::optional<std::uint32_t> read_field(const char* text)
{
    const int high = hex_digit_value(text[0]);
    const int low = high < 0 ? -1 : hex_digit_value(text[1]);
    if (low < 0) {
        return read_hex(text, 2);
    }
    return static_cast<std::uint32_t>(high * 16 + low);
}

Error error(const char* message)
{
    return Error{message};
}

}  // namespace

// ---- Reading a hexadecimal number ------------------------------------------

std::optional<std::uint32_t> read_hex(const char* text, std::size_t limit)
{
    // The end of the text needs no test of its own: a NUL is neither a
    // sign nor a digit, so a read that meets it without a digit fails.
    const char* next = text;
    while (is_white_space(*next)) {
        ++next;
    }

    std::size_t taken = 0;
    const bool has_sign = (*next == '+' || *next == '-') && limit > 0;
    const bool negative = has_sign && *next == '-';
    if (has_sign) {
        ++next;
        ++taken;
    }

    // A "0x" prefix counts as the first digit, so "0x" alone reads as 0.
    bool have_digit = false;
    if (next[0] == '0' && limit - taken >= 2 && (next[1] == 'x' || next[1] == 'X')) {
        next += 2;
        taken += 2;
        have_digit = true;
    }

    constexpr std::uint32_t max_value = 0xFFFFFFFFU;
    constexpr std::uint32_t saturated = 0x7FFFFFFFU;
    constexpr std::uint32_t saturated_negative = 0x80000000U;
    constexpr std::uint32_t radix = 16;
    std::uint32_t value = 0;
    for (; taken < limit; ++next, ++taken) {
        const int digit = hex_digit_value(*next);
        if (digit < 0) {
            break;
        }
        if (value > (max_value - static_cast<std::uint32_t>(digit)) / radix) {
            return negative ? saturated_negative : saturated;
        }
        value = value * radix + static_cast<std::uint32_t>(digit);
        have_digit = true;
    }
    if (!have_digit) {
        return std::nullopt;
    }
    return negative ? 0U - value : value;
}

// ---- Reading DOS text ------------------------------------------------------

bool DosTextStream::refill()
{
    if (ended_) {
        return false;
    }
    source_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
    const std::streamsize got = source_.gcount();
    if (source_.bad()) {
        failed_ = true;
        ended_ = true;
        return false;
    }
    if (got <= 0) {
        ended_ = true;
        return false;
    }
    next_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
}

TextLine DosTextStream::read_line(char* buffer, std::size_t capacity)
{
    const std::size_t room = capacity - 1;
    std::size_t stored = 0;
    bool line_done = false;
    while (!line_done && stored < room) {
        if (next_ == end_ && !refill()) {
            break;
        }
        // Local pointers: stores into `buffer` could otherwise alias the
        // members and force reloads on every byte.
        const char* in = block_.data() + next_;
        const char* const in_end = block_.data() + end_;
        while (in != in_end && stored < room) {
            const char c = *in++;
            if (c == carriage_return) {
                continue;
            }
            if (c == ctrl_z) {
                ended_ = true;
                in = in_end;
                line_done = true;
                break;
            }
            buffer[stored++] = c;
            if (c == line_feed) {
                line_done = true;
                break;
            }
        }
        next_ = static_cast<std::size_t>(in - block_.data());
    }
    if (failed_) {
        return {TextStatus::read_error, 0};
    }
    if (stored == 0) {
        return {TextStatus::end_of_text, 0};
    }
    buffer[stored] = '\0';
    return {TextStatus::line, stored};
}

// ---- Writing the system file -----------------------------------------------

bool fputlong(std::uint32_t out, std::ostream& handle)
{
    const std::array<char, 4> bytes = {
        static_cast<char>(static_cast<unsigned char>(out >> 24U)),
        static_cast<char>(static_cast<unsigned char>(out >> 16U)),
        static_cast<char>(static_cast<unsigned char>(out >> 8U)),
        static_cast<char>(static_cast<unsigned char>(out)),
    };
    handle.write(bytes.data(), bytes.size());
    return static_cast<bool>(handle);
}

Outcome SystemFileWriter::write_provisional_header(std::uint32_t startaddr)
{
    len_ = header_size;
    if (!fputlong(startaddr, outhandle_) || !fputlong(0, outhandle_)) {
        return error(messages::error_writing);
    }
    return std::nullopt;
}

Outcome SystemFileWriter::append(const unsigned char* bytes, std::size_t count)
{
    if (count > max_length_ - len_) {
        return error(messages::error_writing);
    }
    len_ += static_cast<std::uint32_t>(count);
    while (count > 0) {
        if (pending_ == block_.size()) {
            if (auto failure = flush_data()) {
                return failure;
            }
        }
        const std::size_t chunk = std::min(count, block_.size() - pending_);
        std::memcpy(block_.data() + pending_, bytes, chunk);
        pending_ += chunk;
        bytes += chunk;
        count -= chunk;
    }
    return std::nullopt;
}

Outcome SystemFileWriter::flush_data()
{
    outhandle_.write(block_.data(), static_cast<std::streamsize>(pending_));
    pending_ = 0;
    if (!outhandle_.flush()) {
        return error(messages::error_writing);
    }
    return std::nullopt;
}

Outcome SystemFileWriter::complete(std::uint32_t startaddr)
{
    // Everything must be out and checked before the rewind.
    if (auto failure = flush_data()) {
        return failure;
    }
    if (!outhandle_.seekp(0) || !fputlong(startaddr, outhandle_) || !fputlong(len_, outhandle_)
        || !outhandle_.flush()) {
        return error(messages::error_writing);
    }
    return std::nullopt;
}

// ---- The conversion --------------------------------------------------------

std::optional<RecordData> decode_s1_record(const char* line, std::size_t length)
{
    const auto count_field = read_field(line + 2);
    if (!count_field) {
        return std::nullopt;
    }
    // The count is a signed 16-bit quantity: "-F" reads as -15, no data.
    const int byte_count = static_cast<std::int16_t>(*count_field & 0xFFFFU);
    RecordData data;
    constexpr int first_data_position = 8;
    const int data_end = 2 * byte_count + 2;  // one past the last data character
    if (data_end <= first_data_position) {
        return data;
    }
    const std::size_t text_length = length > 0 && line[length - 1] == line_feed ? length - 1 : length;
    const auto data_bytes = static_cast<std::size_t>(data_end - first_data_position) / 2;
    if (static_cast<std::size_t>(data_end) > text_length || data_bytes > data.bytes.size()) {
        return std::nullopt;
    }
    for (int position = first_data_position; position < data_end; position += 2) {
        const auto field = read_field(line + position);
        if (!field) {
            return std::nullopt;
        }
        data.bytes[data.count++] = static_cast<unsigned char>(*field & 0xFFU);
    }
    return data;
}

Outcome convert_records(DosTextStream& source, SystemFileWriter& writer)
{
    std::array<char, line_capacity> buffer{};
    // The data of a piece that did not end in a line feed: either the last
    // line of the text or the start of an over-long line, whose next piece
    // will normally be rejected. It goes out once that is settled.
    RecordData held;
    for (;;) {
        const TextLine piece = read_text_line(buffer.data(), buffer.size(), source);
        if (piece.status == TextStatus::read_error) {
            return error(messages::error_reading);
        }
        if (piece.status == TextStatus::end_of_text) {
            return writer.append(held.bytes.data(), held.count);
        }
        if (buffer[0] != 'S') {
            return error(messages::incorrect_format);
        }
        if (auto failure = writer.append(held.bytes.data(), held.count)) {
            return failure;
        }
        held.count = 0;
        if (buffer[1] != '1') {
            continue;
        }
        const auto data = decode_s1_record(buffer.data(), piece.length);
        if (!data) {
            return error(messages::incorrect_format);
        }
        if (buffer[piece.length - 1] != line_feed) {
            held = *data;
        } else if (auto failure = writer.append(data->bytes.data(), data->count)) {
            return failure;
        }
    }
}

Outcome convert(std::istream& inhandle, std::ostream& outhandle, std::uint32_t startaddr)
{
    SystemFileWriter writer(outhandle);
    if (auto failure = writer.write_provisional_header(startaddr)) {
        return failure;
    }
    DosTextStream source(inhandle);
    if (auto failure = convert_records(source, writer)) {
        // Keep what the records before the failure produced; the first
        // error is the one to report.
        (void)writer.flush_data();
        return failure;
    }
    return writer.complete(startaddr);
}

}  // namespace hexsys
