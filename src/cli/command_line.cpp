// SPDX-License-Identifier: MIT
// The walk over the arguments: options, file names and their defaults.
#include "command_line.hpp"

#include <cstring>

#include "core/hex.hpp"

namespace hexsys {

namespace {

// An argument that begins with '-' is an option. One that begins with '/'
// is an option too, unless it holds a further '/': then it is an absolute
// path (`/home/me/in.s19`, `//srv/a.s19`), while `/s100`, `/h` and a lone
// `/` stay options.
bool is_option(const char* argument)
{
    if (argument[0] == '-') {
        return true;
    }
    return argument[0] == '/' && std::strchr(argument + 1, '/') == nullptr;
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

}  // namespace

std::variant<Request, Error> parse_arguments(int argc, const char* const* argv)
{
    Request request;
    int file_names_seen = 0;
    for (int n = 1; n < argc; ++n) {
        const char* argptr = argv[n];
        if (!is_option(argptr)) {
            if (file_names_seen < 2) {  // names beyond the second are ignored
                (file_names_seen == 0 ? request.infile_name : request.outfile_name) = file_name(argptr);
                ++file_names_seen;
            }
            continue;
        }
        // The long options are whole words; any other "--" is the letter '-'.
        if (std::strcmp(argptr, "--help") == 0) {
            request.action = Action::show_help;
            return request;
        }
        if (std::strcmp(argptr, "--version") == 0) {
            request.action = Action::show_version;
            return request;
        }
        const char letter = argptr[1];
        if (letter == '?' || letter == 'H' || letter == 'h') {
            request.action = Action::show_help;
            return request;
        }
        if (letter != 's') {
            return Error{ErrorKind::unknown_option, std::string(1, letter)};
        }
        // Only the low 16 bits count; a failed read keeps the old value.
        if (const auto value = read_hex(argptr + 2)) {
            request.startaddr = *value & 0xFFFFU;
        }
    }
    return request;
}

}  // namespace hexsys
