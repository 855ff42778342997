// The walk over the arguments: options, file names and their defaults.
#include "command_line.hpp"

#include "hex.hpp"

namespace hexsys {

namespace {

// The first word of `argument`: leading white space skipped, up to the next
// white space. Empty for an empty or all-white-space argument.
std::string first_word(const char* argument)
{
    while (is_white_space(*argument)) {
        ++argument;
    }
    const char* end = argument;
    while (*end != '\0' && !is_white_space(*end)) {
        ++end;
    }
    return {argument, end};
}

}  // namespace

std::variant<Request, Error> parse_arguments(int argc, const char* const* argv)
{
    Request request;
    int file_names_seen = 0;
    for (int n = 1; n < argc; ++n) {
        const char* argptr = argv[n];
        if (argptr[0] == '-' || argptr[0] == '/') {
            const char letter = argptr[1];
            if (letter == '?' || letter == 'H' || letter == 'h') {
                request.show_help = true;
                return request;
            }
            if (letter != 's') {
                return messages::unknown_option(letter);
            }
            // Only the low 16 bits count; a failed read keeps the old value.
            if (const auto value = read_hex(argptr + 2)) {
                request.startaddr = *value & 0xFFFFU;
            }
            continue;
        }
        if (file_names_seen == 2) {
            continue;  // names beyond the second are ignored
        }
        std::string name = first_word(argptr);
        if (name.size() > max_file_name_length) {
            return messages::file_name_too_long(name);
        }
        (file_names_seen == 0 ? request.infile_name : request.outfile_name) = std::move(name);
        ++file_names_seen;
    }
    return request;
}

}  // namespace hexsys
