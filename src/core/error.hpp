// SPDX-License-Identifier: MIT
// The one way a failure travels: an Error, a value saying what went wrong
// and what its message needs, returned up to main, which prints its text
// (messages.hpp) and ends the run with status 1. Nothing here is text, so
// tests and fuzzers compare kinds and the texts are built in one place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hexsys {

// What went wrong; each kind has its own text on standard output.
enum class ErrorKind {
    unknown_option,           // subject: the option's letter, or a long option behind its first '-';
                              // a cause where the option is known but its form is not
    cannot_open_source,       // subject: the file name as given
    same_file,                // the destination is the source itself
    cannot_open_destination,  // subject: the file name as given
    incorrect_format,         // a line of the source breaks the record rules
    error_reading,            // the source could not be read
    error_writing,            // the destination could not be written
};

// Where in the source an error was found, counted from 1; 0 where unknown.
struct Location {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// Why the source was refused, for a diagnostic that says where and why.
// Each reason has its own text in messages.hpp; `values` are the numbers
// or the character that text shows, in the order it names them.
enum class Reason {
    unstated,
    // The record rules: what breaks them, where the character at fault is.
    empty_line,
    not_an_s,               // the line does not begin with "S"
    not_a_hex_digit,        // values: the character
    no_byte_count,          // the line ends before its byte count
    not_a_record_type,      // values: the character behind the "S"
    record_length,          // values: the count, the characters behind it
    record_runs_on,         // values: the count; the line goes on behind the record
    read_failed,            // values: the system's error number, 0 if it gave none
    // The findings of --strict.
    count_too_small,        // values: the count, the type character
    checksum,               // values: the checksum, the sum the record's bytes give
    address_gap,            // values: the record's address, where the previous one ended
    address_overlap,        // values: the same
    address_step_back,      // values: the record's address, where the previous one began
    data_not_converted,     // values: the type character, the data bytes
    record_count,           // values: the count the record gives, the data records before it
    after_termination,      // a record behind the termination record
    no_termination,         // the last record is no termination record
    termination_with_data,  // values: the type character, the data bytes
    // What the file is, where its first fault shows it is no S-record text.
    wide_text,              // values: the bits of a code unit (16, 32), 1 if big-endian
    lines_end_in_cr,        // a carriage return directly followed by "S"
    not_text,               // values: the control character
    // Why a destination is refused (no place in the source).
    destination_is_terminal,
    destination_holds_records,  // it begins with an S-record: the names are likely swapped
    standard_output_is_source,  // the messages would be written into the source
    standard_error_is_source,
    // Placement by address (address_placement.hpp).
    placement_overlap,      // values: the first and last address written again, the lowest and
                            // highest line of the records that wrote them (equal when one did)
    placement_span,         // values: the lowest address, the highest address the data would reach
    placement_step_back,    // values: the record's address, the highest address written before it
    // The command line.
    fill_value,             // --fill without "=" and one or two hex digits
    destination_is_folder,  // the folder is the error's cause_subject
};

struct Cause {
    Reason reason = Reason::unstated;
    std::array<std::uint64_t, 4> values{};
};

// A finding on a line that breaks a record rule: its cause and where in the
// line it is, counted from 0 with carriage returns dropped. `at_line_end`:
// the line ends at `position`, too early or too late for its record. The
// conversion turns it into an Error that says where in the file.
struct Finding {
    Cause cause;
    std::size_t position;
    bool at_line_end;
};

// A finding at the character at `position`, and one where the line ends.
inline Finding finding_at(std::size_t position, Cause cause)
{
    return Finding{cause, position, false};
}
inline Finding finding_at_line_end(std::size_t position, Cause cause)
{
    return Finding{cause, position, true};
}

// Built as Error{kind} or Error{kind, subject}; a located error sets the
// location and the cause too. Every member has an initializer, so that
// leaving out the trailing ones is not taken for an oversight.
struct Error {
    ErrorKind kind;
    // The file name or option the message names; empty where it names none.
    std::string subject{};
    Location location{};
    Cause cause{};
    // The name the cause speaks of, where it is not the subject: the folder
    // of destination_is_folder. An unknown option that stands where the
    // destination would holds the argument, a folder perhaps, meant as the
    // destination (see parse_arguments).
    std::string cause_subject{};
};

// Empty on success; otherwise the error that ended the run.
using Outcome = std::optional<Error>;

}  // namespace hexsys
