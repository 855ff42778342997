// SPDX-License-Identifier: MIT
// The walk over the arguments: options, file names and their defaults.
#include "command_line.hpp"

#include <cstring>
#include <utility>

#include "core/hex.hpp"

namespace hexsys {

namespace {

// Ends the options: every later argument is a file name.
constexpr const char* end_of_options = "--";
// Leaves out the banner; main looks for it before the walk.
constexpr const char* quiet_option = "--quiet";
constexpr const char* strict_option = "--strict";
constexpr const char* by_address_option = "--by-address";
// Takes its value only behind "=", so that a value never becomes a name.
constexpr const char* fill_prefix = "--fill=";

// An argument that begins with '-' is an option, apart from a lone "-",
// the name of standard input. One that begins with '/' is an option too,
// unless it holds a further '/' (`/home/me/in.s19`, `//srv/a.s19`: an
// absolute path) or names a file right in the root folder (`/in.s19`).
// `/s100`, `/h`, a lone `/` and `/tmp`, a folder, stay options.
bool is_option(const char* argument, const ExistingFileTest& names_existing_file)
{
    if (argument[0] == '-') {
        return argument[1] != '\0';
    }
    return argument[0] == '/' && std::strchr(argument + 1, '/') == nullptr
           && !names_existing_file(argument);
}

bool is_long_option(const char* argument)
{
    return argument[0] == '-' && argument[1] == '-' && argument[2] != '\0';
}

// The whole argument without its leading and trailing white space; blanks
// inside it belong to the name. Empty for an empty or all-blank argument.
std::string file_name(const char* argument)
{
    const char* begin = argument;
    const char* end = argument + std::strlen(argument);
    while (begin < end && is_white_space(*begin)) {
        ++begin;
    }
    while (end > begin && is_white_space(end[-1])) {
        --end;
    }
    return {begin, end};
}

// The long options that end the walk, --help and --version, are whole
// words; so are --strict and --by-address, which do not. Any other long
// option is unknown; one that begins with --fill carries the rule for its
// value as the cause.
std::variant<Request, Error> take_long_option(const char* argument, Request request)
{
    if (std::strcmp(argument, "--help") == 0) {
        request.action = Action::show_long_help;
        return request;
    }
    if (std::strcmp(argument, "--version") == 0) {
        request.action = Action::show_version;
        return request;
    }
    // Named whole behind the message's "-": "Unknown option --verbose".
    Error unknown{ErrorKind::unknown_option, argument + 1};
    if (std::strncmp(argument, fill_prefix, std::strlen(fill_prefix) - 1) == 0) {
        unknown.cause.reason = Reason::fill_value;
    }
    return unknown;
}

// The value of --fill=HH: one or two hex digits, an optional 0x in front.
std::optional<unsigned char> fill_value(const char* text)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
    }
    const std::size_t digits = std::strlen(text);
    if (digits == 0 || digits > 2) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t n = 0; n < digits; ++n) {
        const unsigned digit = digit_value(text[n]);
        if (digit == not_a_digit) {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return static_cast<unsigned char>(value);
}

// The long options that do not end the walk: --quiet, which main has taken
// into account already, --strict, --by-address and --fill with its value.
// False for any other argument.
bool take_setting(const char* argument, Request& request)
{
    if (std::strcmp(argument, strict_option) == 0) {
        request.strict = true;
        return true;
    }
    if (std::strcmp(argument, by_address_option) == 0) {
        request.by_address = true;
        return true;
    }
    if (std::strncmp(argument, fill_prefix, std::strlen(fill_prefix)) == 0) {
        request.fill = fill_value(argument + std::strlen(fill_prefix));
        return request.fill.has_value();
    }
    return std::strcmp(argument, quiet_option) == 0;
}

// The state of the walk that its warnings need.
struct Walk {
    int file_names_seen = 0;
    std::string ignored_names;         // each ended by a NUL
    std::string option_without_value;  // the first -s that read no value
    // "-s" or "/s" alone, while the argument behind it is still to be seen.
    const char* lone_start_option = nullptr;
};

// Whether `name` is a hex number as a whole, as read_hex reads it to its
// end: a sign, a "0x" and digits at most.
bool is_whole_hex_number(const std::string& name)
{
    std::size_t digits = name.find_first_not_of("+-");
    if (digits > 1 || !read_hex(name.c_str())) {
        return false;
    }
    if (name.compare(digits, 2, "0x") == 0 || name.compare(digits, 2, "0X") == 0) {
        digits += 2;
    }
    return name.find_first_not_of("0123456789abcdefABCDEF", digits) == std::string::npos;
}

// Shown with "-" whichever prefix it had, as an unknown option is.
void note_option_without_value(Walk& walk, const char* option)
{
    if (walk.option_without_value.empty()) {
        walk.option_without_value = std::string("-") + (option + 1);
    }
}

// A lone -s reads no value; the argument behind it, `next` (null for none
// or an option), is a file name, which may be the value meant.
void settle_lone_start_option(Request& request, Walk& walk, const std::string* next)
{
    const char* option = std::exchange(walk.lone_start_option, nullptr);
    if (option == nullptr) {
        return;
    }
    if (next != nullptr && is_whole_hex_number(*next)) {
        request.warnings.note(Warning{WarningKind::start_value_as_name, {}, {}, *next});
    } else {
        note_option_without_value(walk, option);
    }
}

// The first two names are the source and the destination; names beyond
// the second are ignored.
void take_file_name(const char* argument, Request& request, Walk& walk)
{
    std::string name = file_name(argument);
    settle_lone_start_option(request, walk, &name);
    if (walk.file_names_seen < 2) {
        (walk.file_names_seen == 0 ? request.infile_name : request.outfile_name) = std::move(name);
        ++walk.file_names_seen;
    } else {
        walk.ignored_names += name + '\0';
    }
}

// The start-address rule, and what an -s that reads no value may mean.
void take_start_address(const char* argument, Request& request, Walk& walk)
{
    request.startaddr = start_address_from(argument + 2, request.startaddr);
    if (read_hex(argument + 2)) {
        return;
    }
    if (argument[2] == '\0') {
        walk.lone_start_option = argument;
    } else {
        note_option_without_value(walk, argument);
    }
}

// An unknown option `argument`. One that begins with '/' where the
// destination would stand may be a folder in the root folder, such as /tmp,
// meant as the destination: it stands in the error whole, for the program
// to tell (see Error::cause_subject).
Error unknown_option(const char* argument, const Walk& walk)
{
    Error unknown{ErrorKind::unknown_option, std::string(1, argument[1])};
    if (argument[0] == '/' && walk.file_names_seen == 1) {
        unknown.cause_subject = argument;
    }
    return unknown;
}

// The warnings that only the whole walk can tell.
void note_walk_warnings(Request& request, Walk& walk)
{
    settle_lone_start_option(request, walk, nullptr);
    if (!walk.option_without_value.empty()) {
        request.warnings.note(
            Warning{WarningKind::start_without_value, {}, {request.startaddr}, walk.option_without_value});
    }
    if (request.fill && !request.by_address) {
        request.warnings.note(Warning{WarningKind::fill_unused});
    }
    if (!walk.ignored_names.empty()) {
        request.warnings.note(Warning{WarningKind::names_ignored, {}, {}, walk.ignored_names});
    }
}

}  // namespace

std::variant<Request, Error> parse_arguments(int argc, const char* const* argv,
                                             const ExistingFileTest& names_existing_file)
{
    Request request;
    Walk walk;
    bool options_ended = false;
    for (int n = 1; n < argc; ++n) {
        const char* argptr = argv[n];
        if (!options_ended && std::strcmp(argptr, end_of_options) == 0) {
            settle_lone_start_option(request, walk, nullptr);
            options_ended = true;
            continue;
        }
        if (options_ended || !is_option(argptr, names_existing_file)) {
            take_file_name(argptr, request, walk);
            continue;
        }
        settle_lone_start_option(request, walk, nullptr);
        if (take_setting(argptr, request)) {
            continue;
        }
        if (is_long_option(argptr)) {
            return take_long_option(argptr, request);
        }
        const char letter = argptr[1];
        if (letter == '?' || letter == 'H' || letter == 'h') {
            request.action = Action::show_help;
            return request;
        }
        if (letter != 's') {
            return unknown_option(argptr, walk);
        }
        take_start_address(argptr, request, walk);
    }
    note_walk_warnings(request, walk);
    return request;
}

bool asks_for_quiet(int argc, const char* const* argv)
{
    for (int n = 1; n < argc && std::strcmp(argv[n], end_of_options) != 0; ++n) {
        if (std::strcmp(argv[n], quiet_option) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace hexsys
