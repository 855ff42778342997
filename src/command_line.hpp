// The command line of hexsys: banner, usage text and the walk over the
// arguments that settles file names and start address.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "conversion.hpp"

namespace hexsys {

inline constexpr const char* banner =
    "\nMotorola hex to TX16W system file converter. (1993)\n"
    "Written by the hexsys authors.\n\n";

inline constexpr const char* usage_text =
    "\nUsage:\n"
    "hexsys [source file] [[dest. file]] [[[-options]]]\n"
    "Default source file is aout.a10, default dest. file is t8wsys.sys\n"
    "Option -sHHHH sets start address to HHHH (hex) relative to beginning of file\n"
    "Options -h, -H and -? displays this text.\n";

inline constexpr const char* default_infile_name = "aout.a10";
inline constexpr const char* default_outfile_name = "t8wsys.sys";

// Longest file name accepted, as the name buffers hold 79 characters + NUL.
inline constexpr std::size_t max_file_name_length = line_capacity - 1;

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
std::variant<Request, Error> parse_arguments(int argc, const char* const* argv);

}  // namespace hexsys
