// SPDX-License-Identifier: MIT
#include "messages.hpp"

#include <array>
#include <cstddef>
#include <system_error>
#include <vector>

#include "record_types.hpp"

namespace hexsys::messages {

// Turns the program's errors, causes and warnings into the text a user reads; the functions print
// nothing and share no state, but return strings for the caller to write. text_of gives the short
// message for an error's kind, while diagnostic_of and warning_of build a full line with the place
// in front. Both draw on cause_text, so that an address gap, say, is worded alike as an error and
// as a warning. Causes and warnings carry bare numbers whose meaning depends on the reason or
// kind, so the code that fills them in and the case that reads them must agree on their order.
std::string version_text(const std::string& version)
{
    return "hexsys " + version + "\n";
}

// A control character comes out as \x and two hex digits, so a line feed in a name shows as \x0A
// and cannot split a message over two lines. Bytes from 0x80 up pass unchanged, which keeps UTF-8
// names readable. A backslash is not escaped, so the result is for showing only and cannot be
// turned back into the name.
std::string printable_name(const std::string& name)
{
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test for
        // less than 0x20 and give a wrong index into the digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += "0123456789ABCDEF"[byte >> 4U];
            shown += "0123456789ABCDEF"[byte & 0xFU];
        } else {
            shown += c;
        }
    }
    return shown;
}

// Uses the kind and the subject only; the cause behind the error is worded by diagnostic_of.
std::string text_of(const Error& error)
{
    switch (error.kind) {
    case ErrorKind::unknown_option:
        return "Unknown option -" + error.subject + "\n -? for help\n";
    case ErrorKind::cannot_open_source:
        return "Cannot open source file " + printable_name(error.subject) + " !\n";
    case ErrorKind::same_file:
        return "Source and destination are the same file !\n";
    case ErrorKind::cannot_open_destination:
        return "Cannot open destination file " + printable_name(error.subject) + " !\n";
    case ErrorKind::incorrect_format:
        return "Incorrect format of source file!\n";
    case ErrorKind::error_reading:
        return "Error reading source file!\n";
    case ErrorKind::error_writing:
        break;  // the last kind: its text ends the function, so every path returns
    }
    return "Error writing!\n";
}

// `digits` is a least number of digits, not a fixed width: the loop goes on until the value is
// used up and the digits are filled. Digits are taken from the low end and put in front, so 0x1A
// with 4 gives A, 1A, 01A, 001A, while 0x12345 with 4 keeps its five digits. Zero with `digits` 0
// gives an empty string.
std::string hex_text(std::uint64_t value, int digits)
{
    std::string text;
    while (value != 0 || digits > 0) {
        text.insert(text.begin(), "0123456789ABCDEF"[value & 0xFU]);
        value >>= 4U;
        --digits;
    }
    return text;
}

namespace {

// A character of the source as a diagnostic shows it: 'G', or '\x80' where
// it is no printable ASCII character.
std::string character_text(std::uint64_t value)
{
    if (value >= 0x20 && value < 0x7F) {
        // The std::string comes first so that + joins text; a literal plus a char would move a
        // pointer instead.
        return std::string("'") + static_cast<char>(value) + "'";
    }
    return "'\\x" + hex_text(value, 2) + "'";
}

}  // namespace

// The text has neither a place nor a line end, so that callers can put a name in front or add a
// clause behind it.
std::string cause_text(const Cause& cause)
{
    const auto [first, second, third, fourth] = cause.values;
    switch (cause.reason) {
    case Reason::unstated:
        break;
    case Reason::empty_line:
        return "empty line";
    case Reason::not_an_s:
        return "line does not begin with S";
    case Reason::not_a_hex_digit:
        return character_text(first) + " is not a hex digit";
    case Reason::no_byte_count:
        return "line ends before its byte count";
    case Reason::not_a_record_type:
        return character_text(first) + " is not a record type";
    case Reason::record_length:
        // The byte count is shown in hex, as it stands in the record, and the lengths in decimal.
        // Each counted byte takes two characters: a count of 0x13 is 19 bytes and reads "byte
        // count 13 needs 38 characters".
        return "byte count " + hex_text(first, 2) + " needs " + std::to_string(2 * first)
               + " characters, the line has " + std::to_string(second);
    case Reason::record_runs_on:
        return "byte count " + hex_text(first, 2) + " needs " + std::to_string(2 * first)
               + " characters, the line has more";
    case Reason::read_failed:
        // `first` is an errno value, worded by the standard library, or 0 where there is no number
        // to explain.
        return first == 0 ? "cannot read the source"
                          : "cannot read the source: " + std::generic_category().message(static_cast<int>(first));
    case Reason::count_too_small:
        // `second` is the type character itself, such as '1'. The least count is the address bytes
        // plus 1 for the checksum, which the count includes: two address bytes give 03.
        return "byte count " + hex_text(first, 2) + " is too small for S" + static_cast<char>(second)
               + ", which needs " + hex_text(1 + record_types::address_bytes(static_cast<char>(second)), 2)
               + " or more";
    case Reason::checksum:
        return "checksum " + hex_text(first, 2) + ", expected " + hex_text(second, 2);
    case Reason::address_gap:
        // Four digits suit the 16-bit addresses of S1 records; a wider address simply shows more.
        return "gap: the record begins at " + hex_text(first, 4) + ", the previous one ended at "
               + hex_text(second, 4);
    case Reason::address_overlap:
        return "overlap: the record begins at " + hex_text(first, 4) + ", the previous one ended at "
               + hex_text(second, 4);
    case Reason::address_step_back:
        // Here `second` is where the previous record began, not where it ended as for a gap or an
        // overlap.
        return "step back: the record begins at " + hex_text(first, 4) + ", the previous one began at "
               + hex_text(second, 4);
    case Reason::data_not_converted:
        return std::string("S") + static_cast<char>(first) + " record holds " + std::to_string(second)
               + (second == 1 ? " data byte" : " data bytes") + "; the system file takes data from S1 records only";
    case Reason::record_count:
        return "record count " + std::to_string(first) + ", but " + std::to_string(second)
               + (second == 1 ? " data record precedes it" : " data records precede it");
    case Reason::after_termination:
        return "record behind the termination record";
    case Reason::no_termination:
        return "the file ends without a termination record (S7, S8 or S9)";
    case Reason::termination_with_data:
        return std::string("S") + static_cast<char>(first) + " record holds " + std::to_string(second)
               + (second == 1 ? " data byte" : " data bytes") + "; a termination record holds none";
    case Reason::wide_text:
        // `first` is the number in the encoding's name, such as 16, and `second` is 0 for
        // little-endian.
        return "the file is UTF-" + std::to_string(first) + (second == 0 ? " (little-endian)" : " (big-endian)")
               + " text; save it as plain text, ASCII or UTF-8 (PowerShell: Out-File -Encoding ascii)";
    case Reason::lines_end_in_cr:
        return "the lines end in a carriage return alone; save the file with LF or CR LF line ends";
    case Reason::not_text:
        return "the file is not text: it holds the control character " + character_text(first);
    case Reason::destination_is_terminal:
        return "the destination is a terminal, which a binary file would garble; name a file";
    case Reason::destination_holds_records:
        return "the destination holds S-records: the source comes first (hexsys SOURCE DESTINATION)";
    case Reason::standard_output_is_source:
        return "standard output is the source file: the messages would be written into it";
    case Reason::standard_error_is_source:
        return "standard error is the source file: the messages would be written into it";
    case Reason::placement_overlap:
        return "overlap: the record writes " + hex_text(first, 4) + " to " + hex_text(second, 4)
               + (third == fourth ? ", as line " + std::to_string(third) + " did"
                                  : ", as records of lines " + std::to_string(third) + " to "
                                        + std::to_string(fourth) + " did");
    case Reason::placement_span:
        return "span: the data would reach from " + hex_text(first, 4) + " to " + hex_text(second, 4)
               + ", more than 16 MiB";
    case Reason::placement_step_back:
        return "step back: the record begins at " + hex_text(first, 4) + ", below the data written up to "
               + hex_text(second, 4) + ", and the destination cannot seek";
    case Reason::fill_value:
        return "--fill takes one or two hex digits behind '=', as in --fill=FF";
    case Reason::destination_is_folder:
        return "the destination is a folder; name a file in it";
    }
    // Reached for Reason::unstated, which leaves the switch by its break.
    return "unstated cause";
}

namespace {

// The cause for `folder`, named as the destination, with a file in it,
// named with the separator the name uses already (a backslash only where
// it has no slash).
std::string folder_cause_text(const std::string& folder)
{
    // back() must not be called on an empty string, hence the test in front. "out" leads to
    // out/prog.sys, "C:\out" to C:\out\prog.sys, and "out/" gets no second separator.
    const bool ends_in_separator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    const bool backslashes_only = folder.find('/') == std::string::npos && folder.find('\\') != std::string::npos;
    const char* separator = ends_in_separator ? "" : backslashes_only ? "\\" : "/";
    return cause_text(Cause{Reason::destination_is_folder, {}}) + ", such as "
           + printable_name(folder + separator + "prog.sys");
}

}  // namespace

// The tests go from the special to the general, and their order matters: a folder is named by
// cause_subject rather than by subject, and an option's cause stands without a name, so both must
// be settled before the general form for errors without a line.
std::string diagnostic_of(const Error& error, const std::string& file)
{
    if (error.cause.reason == Reason::destination_is_folder) {
        return "hexsys: error: " + printable_name(error.cause_subject) + ": "
               + folder_cause_text(error.cause_subject) + "\n";
    }
    if (error.kind == ErrorKind::unknown_option && error.cause.reason != Reason::unstated) {
        return "hexsys: error: " + cause_text(error.cause) + "\n";
    }
    if (error.location.line == 0) {
        // With neither a place nor a cause there is nothing to add to text_of, so the result is
        // empty and the caller must expect that.
        if (error.cause.reason == Reason::unstated) {
            return "";
        }
        const std::string name = error.subject.empty() ? "" : printable_name(error.subject) + ": ";
        return "hexsys: error: " + name + cause_text(error.cause) + "\n";
    }
    // The file:line:column form that compilers use, which many editors can jump to.
    return printable_name(file) + ":" + std::to_string(error.location.line) + ":"
           + std::to_string(error.location.column) + ": error: " + cause_text(error.cause) + "\n";
}

namespace {

// The names of `list`, each ended by a NUL, as "a", "a and b", "a, b and c";
// `count` is set to their number.
std::string listed_names(const std::string& list, std::uint64_t& count)
{
    std::vector<std::string> names;
    // Every name needs its NUL, the last one too: without it find gives npos, and npos + 1 wraps
    // to 0, which would start the list over without end. For "a" and "bc" the list has 5
    // characters, and `begin` goes 0, 2, 5.
    for (std::size_t begin = 0; begin < list.size();) {
        const std::size_t end = list.find('\0', begin);
        names.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    count = names.size();
    std::string text;
    for (std::size_t n = 0; n < names.size(); ++n) {
        // The test for the first name comes before that for the last, so a single name gets no "
        // and " in front.
        text += (n == 0 ? "" : n + 1 == names.size() ? " and " : ", ") + printable_name(names[n]);
    }
    return text;
}

// What packing in file order does to the data behind an S1 record that does
// not begin where the one before it ended.
std::string packed_text(Reason reason, const std::array<std::uint64_t, 2>& values)
{
    return cause_text(Cause{reason, {values[0], values[1]}}) + "; the data is packed in file order";
}

}  // namespace

std::string warning_text(const Warning& warning)
{
    const auto [first, second] = warning.values;
    switch (warning.kind) {
    case WarningKind::data_not_converted:
        // `first` is a set of bits for the record types met and `second` the number of records:
        // both bits and 3 read "3 S2 and S3 data records are not converted".
        return std::to_string(second)
               + (first == (data_in_s2 | data_in_s3) ? " S2 and S3" : first == data_in_s2 ? " S2" : " S3")
               + (second == 1 ? " data record is" : " data records are") + " not converted; only S1 data is (--by-address places them)";
    case WarningKind::address_gap:
        return packed_text(Reason::address_gap, warning.values);
    case WarningKind::address_overlap:
        return packed_text(Reason::address_overlap, warning.values);
    case WarningKind::address_step_back:
        return packed_text(Reason::address_step_back, warning.values);
    case WarningKind::no_termination:
        return cause_text(Cause{Reason::no_termination, {}}) + "; it may be cut short";
    case WarningKind::start_without_value:
        // At least one digit, so that a start address of 0 shows as 0 and not as nothing.
        return printable_name(warning.subject) + " has no value; the start address stays " + hex_text(first, 1);
    case WarningKind::start_value_as_name:
        return "-s has no value: " + warning.subject + " is taken as a file name; write -s" + warning.subject;
    case WarningKind::fill_unused:
        return "--fill has no effect without --by-address";
    case WarningKind::names_ignored:
        break;  // the last kind: its text ends the function, so every path returns
    }
    // listed_names sets `names`, so it is called in a statement of its own: within the return
    // expression, the count could be read before it is set.
    std::uint64_t names = 0;
    const std::string list = listed_names(warning.subject, names);
    return list + (names == 1 ? " is" : " are") + " ignored: only a source and a destination are taken";
}

std::string warning_of(const Warning& warning, const std::string& file)
{
    const std::string place = warning.location.line == 0 ? std::string("hexsys")
                                                          : printable_name(file) + ":" + std::to_string(warning.location.line)
                                                                + ":" + std::to_string(warning.location.column);
    // One warning can stand for several: `more` is the number left out, so 4 adds " (and 4 more)"
    // behind the text.
    const std::string more = warning.more == 0 ? "" : " (and " + std::to_string(warning.more) + " more)";
    return place + ": warning: " + warning_text(warning) + more + "\n";
}

}  // namespace hexsys::messages
