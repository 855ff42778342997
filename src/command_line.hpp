// The command line of hexsys: the walk over the arguments that settles the
// file names and the start address.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "messages.hpp"

namespace hexsys {

inline constexpr const char* default_infile_name = "aout.a10";
inline constexpr const char* default_outfile_name = "t8wsys.sys";

// The first data byte, right behind the 8-byte header.
inline constexpr std::uint32_t default_startaddr = 8;

// Longest file name accepted, as the name buffers hold 79 characters + NUL.
inline constexpr std::size_t max_file_name_length = 79;

// What the arguments ask for.
struct Request {
    bool show_help = false;
    std::string infile_name = default_infile_name;
    std::string outfile_name = default_outfile_name;
    std::uint32_t startaddr = default_startaddr;
};

// Walks argv[1] to argv[argc - 1] left to right. The first help option ends
// the walk with show_help set; an unknown option or an over-long file name
// ends it with that error.
[[nodiscard]] std::variant<Request, Error> parse_arguments(int argc, const char* const* argv);

}  // namespace hexsys
