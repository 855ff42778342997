#include "conversion.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

// hex_digit_value as a table for the decoding loops: any character that is
// not a hex digit has the bit not_a_digit set.
constexpr unsigned not_a_digit = 0x10;
using DigitTable = std::array<std::uint8_t, 256>;

constexpr DigitTable make_digit_values()
{
    DigitTable values{};
    for (std::size_t c = 0; c < values.size(); ++c) {
        const int value = hex_digit_value(static_cast<char>(c));
        values[c] = static_cast<std::uint8_t>(value < 0 ? not_a_digit : static_cast<unsigned>(value));
    }
    return values;
}

constexpr DigitTable digit_values = make_digit_values();

constexpr unsigned digit_value(char c)
{
    return digit_values[static_cast<unsigned char>(c)];
}

// A two-character field of a record. Two hex digits, by far the common
// case, are decoded directly; anything else takes the full read_hex rules.
std::optional<std::uint32_t> read_field(const char* text)
{
    const unsigned high = digit_value(text[0]);
    const unsigned low = high == not_a_digit ? not_a_digit : digit_value(text[1]);
    if (low == not_a_digit) {
        return read_hex(text, 2);
    }
    return high * 16 + low;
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
    source_.read(block_.data(), static_cast<std::streamsize>(read_size_));
    const std::streamsize got = source_.gcount();
    if (source_.bad()) {
        failed_ = true;
        ended_ = true;
        return false;
    }
    next_ = 0;
    end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    // The text ends at the first Ctrl-Z: the block is cut there and the
    // source is not read any further.
    if (const void* end_of_text = std::memchr(block_.data(), ctrl_z, end_)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(end_of_text) - block_.data());
        ended_ = true;
    } else if (end_ == 0) {
        ended_ = true;
    }
    return end_ > 0;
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

namespace {

// `value` as four bytes, most significant first.
std::array<unsigned char, 4> big_endian(std::uint32_t value)
{
    return {
        static_cast<unsigned char>(value >> 24U),
        static_cast<unsigned char>(value >> 16U),
        static_cast<unsigned char>(value >> 8U),
        static_cast<unsigned char>(value),
    };
}

}  // namespace

bool fputlong(std::uint32_t out, std::ostream& handle)
{
    const auto bytes = big_endian(out);
    // The stream takes chars; the bytes are the same.
    handle.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return static_cast<bool>(handle);
}

Outcome SystemFileWriter::write_provisional_header(std::uint32_t startaddr)
{
    const auto start = big_endian(startaddr);
    std::memcpy(block_.data(), start.data(), start.size());
    std::memset(block_.data() + start.size(), 0, header_size - start.size());
    pending_ = header_size;
    len_ = header_size;
    return std::nullopt;
}

Outcome SystemFileWriter::append(const unsigned char* bytes, std::size_t count)
{
    // The limit holds for the bytes as a whole: a record that would pass it
    // is refused entirely.
    if (count > max_length_ - len_) {
        return error(messages::error_writing);
    }
    while (count > 0) {
        const std::size_t chunk = std::min(count, max_record_data);
        std::memcpy(record_space(), bytes, chunk);
        if (auto failure = commit(chunk)) {
            return failure;
        }
        bytes += chunk;
        count -= chunk;
    }
    return std::nullopt;
}

Outcome SystemFileWriter::write_out(std::size_t count)
{
    outhandle_.write(reinterpret_cast<const char*>(block_.data()), static_cast<std::streamsize>(count));
    if (!outhandle_.flush()) {
        return error(messages::error_writing);
    }
    return std::nullopt;
}

Outcome SystemFileWriter::write_full_block()
{
    auto failure = write_out(block_size);
    pending_ -= block_size;
    std::memmove(block_.data(), block_.data() + block_size, pending_);
    return failure;
}

Outcome SystemFileWriter::flush_data()
{
    auto failure = write_out(pending_);
    pending_ = 0;
    return failure;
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

namespace {

#if defined(__SSE2__)
// Decodes 16 pairs of hex digits at `text` into `bytes`, 32 characters at
// once. False if any of them is not a hex digit.
bool decode_16_hex_pairs(const char* text, unsigned char* bytes)
{
    const auto repeat = [](unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); };
    // c - '0' is the value of a digit, (c | 0x20) - 'a' + 10 that of a letter
    // of either case, and for either the other one is larger, so the smaller
    // is the value. A character is a digit when c - '0' <= 9 and a letter
    // when (c | 0x20) - 'a' <= 5: the smaller excess is 0 for both.
    struct Digits {
        __m128i values;
        __m128i excess;
    };
    const auto digits = [&](__m128i chars) {
        const __m128i digit = _mm_sub_epi8(chars, repeat('0'));
        const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, repeat(0x20)), repeat('a'));
        return Digits{_mm_min_epu8(digit, _mm_add_epi8(letter, repeat(10))),
                      _mm_min_epu8(_mm_subs_epu8(digit, repeat(9)), _mm_subs_epu8(letter, repeat(5)))};
    };
    // Each 16-bit lane holds a high and a low digit value, low byte first.
    const auto pairs = [](__m128i values) {
        const __m128i combined = _mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_epi16(values, 8));
        return _mm_and_si128(combined, _mm_set1_epi16(0xFF));
    };
    const Digits first = digits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)));
    const Digits second = digits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes),
                     _mm_packus_epi16(pairs(first.values), pairs(second.values)));
    const __m128i not_digits = _mm_or_si128(first.excess, second.excess);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(not_digits, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// Decodes `count` pairs of hex digits at `text` into `bytes`. False if any
// of the characters is not a hex digit.
bool decode_hex_pairs(const char* text, std::size_t count, unsigned char* bytes)
{
#if defined(__SSE2__)
    constexpr std::size_t block_pairs = 16;
    for (; count >= block_pairs; count -= block_pairs, text += 2 * block_pairs, bytes += block_pairs) {
        if (!decode_16_hex_pairs(text, bytes)) {
            return false;
        }
    }
#endif
    unsigned not_digits = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const unsigned high = digit_value(text[2 * n]);
        const unsigned low = digit_value(text[2 * n + 1]);
        not_digits |= high | low;
        bytes[n] = static_cast<unsigned char>(high << 4U | low);
    }
    return (not_digits & not_a_digit) == 0;
}

// Where a line that stands plain in the source block ends, and how many
// data bytes it gave.
// (cppcheck misses uses of members through std::optional.)
struct PlainLine {
    std::size_t length;  // cppcheck-suppress unusedStructMember
    std::size_t data_bytes;  // cppcheck-suppress unusedStructMember
};

// Decodes, into `data`, the line at the start of `text` (bytes as they
// stand in the source, carriage returns included) when that is sure to
// give what the general path gives for it: an S record other than S1, or an
// S1 record whose count, address and data are pairs of hex digits (so no
// carriage return stands in front of its last data digit). The line must end
// in a line feed within `text` and be a single piece. Empty when the general
// path is needed.
std::optional<PlainLine> decode_plain_line(std::string_view text, unsigned char* data)
{
    // One carriage return more than a piece holds still leaves the line
    // a single piece; see the length check at the end.
    text = text.substr(0, line_capacity);
    if (text.size() < 2 || text[0] != 'S' || text[1] == carriage_return) {
        return std::nullopt;
    }
    // No line feed stands in front of end_of_fields.
    std::size_t end_of_fields = 1;
    std::size_t data_bytes = 0;
    if (text[1] == '1') {
        constexpr std::size_t first_data_position = 8;
        constexpr std::size_t address_and_count_bytes = 3;
        std::array<unsigned char, address_and_count_bytes> count_and_address{};
        if (text.size() <= first_data_position
            || !decode_hex_pairs(&text[2], count_and_address.size(), count_and_address.data())) {
            return std::nullopt;
        }
        end_of_fields = first_data_position;
        const std::size_t byte_count = count_and_address[0];
        if (byte_count > address_and_count_bytes) {
            const std::size_t data_end = 2 * byte_count + 2;
            data_bytes = byte_count - address_and_count_bytes;
            if (data_end >= text.size() || data_bytes > max_record_data
                || !decode_hex_pairs(&text[first_data_position], data_bytes, data)) {
                return std::nullopt;
            }
            end_of_fields = data_end;
        }
    }
    // The line feed is normally a few characters on: a plain loop beats a
    // library search here.
    std::size_t length = end_of_fields;
    while (length < text.size() && text[length] != line_feed) {
        ++length;
    }
    if (length == text.size()) {
        return std::nullopt;
    }
    ++length;
    if (length == line_capacity && text[length - 2] != carriage_return) {
        return std::nullopt;
    }
    return PlainLine{length, data_bytes};
}

}  // namespace

Outcome convert_records(DosTextStream& source, SystemFileWriter& writer)
{
    std::array<char, line_capacity> buffer{};
    // The data of a piece that did not end in a line feed: either the last
    // line of the text or the start of an over-long line, whose next piece
    // will normally be rejected. It goes out once that is settled.
    RecordData held;
    for (;;) {
        // Nearly every line is a plain record that can be decoded where it
        // stands in the source block; the rest take the general path.
        if (held.count == 0) {
            if (const auto line = decode_plain_line(source.buffered(), writer.record_space())) {
                source.skip(line->length);
                if (auto failure = writer.commit(line->data_bytes)) {
                    return failure;
                }
                continue;
            }
        }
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

Outcome convert(DosTextStream& source, std::ostream& outhandle, std::uint32_t startaddr)
{
    SystemFileWriter writer(outhandle);
    if (auto failure = writer.write_provisional_header(startaddr)) {
        return failure;
    }
    if (auto failure = convert_records(source, writer)) {
        // Keep what the records before the failure produced; the first
        // error is the one to report.
        (void)writer.flush_data();
        return failure;
    }
    return writer.complete(startaddr);
}

Outcome convert(std::istream& inhandle, std::ostream& outhandle, std::uint32_t startaddr)
{
    DosTextStream source(inhandle);
    return convert(source, outhandle, startaddr);
}

}  // namespace hexsys
