// Reading hexadecimal text: read_hex for the option value and the fields of
// a record, and the fast decoders for runs of hex digit pairs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace hexsys {

// Tab, line feed, vertical tab, form feed, carriage return and space only.
constexpr bool is_white_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

// Reads a hexadecimal number from the NUL-terminated `text`, taking at most
// `limit` characters after any leading white space: an optional sign, an
// optional "0x" prefix behind a leading zero, then hex digits. A value that
// would pass FFFFFFFF saturates to 7FFFFFFF (80000000 with a minus sign); a
// minus sign otherwise negates in 32-bit two's complement. Empty when no
// number can be read.
[[nodiscard]] std::optional<std::uint32_t> read_hex(const char* text, std::size_t limit = no_limit);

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
inline constexpr unsigned not_a_digit = 0x10;

namespace detail {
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

inline constexpr DigitTable digit_values = make_digit_values();
}  // namespace detail

// The value of the hex digit `c`, or not_a_digit.
constexpr unsigned digit_value(char c)
{
    return detail::digit_values[static_cast<unsigned char>(c)];
}

// The ways of decoding runs of hex digit pairs: one pair at a time, 32
// characters at a time with SSE2, 64 at a time with AVX2. The vector ones
// exist where the compiler targets x86-64; AVX2 is used only where the
// processor has it.
enum class PairDecoder { portable, sse2, avx2 };

// Whether this build has `decoder` and this processor can run it.
[[nodiscard]] bool can_run(PairDecoder decoder);

// The fastest decoder that can run: the one decode_hex_pairs uses unless
// told otherwise.
[[nodiscard]] PairDecoder fastest_pair_decoder();

// Makes decode_hex_pairs use `decoder` from now on, so that tests can hold
// every decoder to the same results. False, changing nothing, if it cannot
// run here.
bool use_pair_decoder(PairDecoder decoder);

namespace detail {

// Runs shorter than this are decoded pair by pair, inline: a record's count
// and address, and short records.
inline constexpr std::size_t vector_run_pairs = 16;

inline bool decode_pairs_one_by_one(const char* text, std::size_t count, unsigned char* bytes)
{
    unsigned not_digits = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const unsigned high = digit_value(text[2 * n]);
        const unsigned low = digit_value(text[2 * n + 1]);
        not_digits |= high | low;
        bytes[n] = static_cast<unsigned char>(high << 4U | low);
    }
    return (not_digits & not_a_digit) == 0;
}

// The decoder in use for longer runs, chosen at the first call.
using PairDecodingFunction = bool (*)(const char* text, std::size_t count, unsigned char* bytes);
extern PairDecodingFunction decode_long_run;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace detail

// Decodes `count` pairs of hex digits at `text` into `bytes`: short runs
// here, longer ones with the decoder in use (see PairDecoder). False if any
// of the characters is not a hex digit; `bytes` then holds rubbish.
inline bool decode_hex_pairs(const char* text, std::size_t count, unsigned char* bytes)
{
    if (count < detail::vector_run_pairs) {
        return detail::decode_pairs_one_by_one(text, count, bytes);
    }
    return detail::decode_long_run(text, count, bytes);
}

}  // namespace hexsys
