// SPDX-License-Identifier: MIT
// Warnings: what a run that succeeded has seen that is probably not what
// was meant. A warning is a value, as an Error is: its kind, where it first
// occurred, the values its text shows and how often it occurred again.
// messages.hpp builds its text; the program prints it on standard error
// once the conversion has succeeded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "error.hpp"

namespace hexsys {

// A kind is given at most once a run. Adding one: a name here, its text in
// messages::warning_text, and where it is noted.
enum class WarningKind {
    // In the source, located at the first occurrence.
    data_not_converted,   // values: the types seen (data_in_s2, data_in_s3), the records
    address_gap,          // values: the record's address, where the previous one ended
    address_overlap,      // values: the same
    address_step_back,    // values: the record's address, where the previous one began
    no_termination,       // the last record is no termination record
    // On the command line, with no place in the source.
    start_without_value,  // subject: the -s option as given; values: the start address of the run
    start_value_as_name,  // subject: the argument behind a lone -s, a hex number as a whole
    fill_unused,          // --fill without --by-address, which alone uses it
    names_ignored,        // subject: the names beyond the second, each ended by a NUL
};

// The bits of WarningKind::data_not_converted's first value.
inline constexpr std::uint64_t data_in_s2 = 1;
inline constexpr std::uint64_t data_in_s3 = 2;

struct Warning {
    WarningKind kind;
    // Line 0: no place in the source.
    Location location{};
    std::array<std::uint64_t, 2> values{};
    std::string subject{};
    // How often the kind occurred after the occurrence this one describes.
    std::uint64_t more = 0;
};

// The warnings of one run, at most one of each kind.
class Warnings {
public:
    // Keeps the first warning of its kind; a later one only counts.
    void note(Warning warning);

    [[nodiscard]] bool empty() const;

    // Those without a place first, in the order of their kinds; then the
    // located ones in the order of their places in the source.
    [[nodiscard]] std::vector<Warning> in_order() const;

private:
    // One a kind, in the order first noted: few, and none on most runs,
    // which then allocate nothing.
    std::vector<Warning> noted_;
};

}  // namespace hexsys
