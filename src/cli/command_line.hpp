// SPDX-License-Identifier: MIT
// The command line of hexsys: the walk over the arguments that settles what
// the run does, the file names and the start address.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/error.hpp"
#include "core/start_address.hpp"
#include "core/warnings.hpp"

namespace hexsys {

inline constexpr const char* default_infile_name = "aout.a10";
inline constexpr const char* default_outfile_name = "t8wsys.sys";

// What a run does once the arguments are read.
enum class Action {
    convert,
    show_help,       // -h, -H, -?: the usage text
    show_long_help,  // --help: the usage text and the long options
    show_version,    // --version
};

// What the arguments ask for.
struct Request {
    Action action = Action::convert;
    std::string infile_name = default_infile_name;
    std::string outfile_name = default_outfile_name;
    std::uint32_t startaddr = default_startaddr;
    bool strict = false;  // --strict: every record checked in full
    bool by_address = false;            // --by-address: data placed at its address
    std::optional<unsigned char> fill;  // --fill=HH: the byte in the gaps, 00 unless given
    // What the arguments hold that is probably not what was meant: names
    // beyond the second, an -s without a value.
    Warnings warnings;
};

// Whether `name` is an existing file that is not a folder. The parser asks
// it of an argument such as `/in.s19`, which is a name when that file
// exists and an option otherwise; the program passes the system's answer.
using ExistingFileTest = std::function<bool(const std::string& name)>;

// Walks argv[1] to argv[argc - 1] left to right. The first help or version
// option ends the walk with that action; an unknown option ends it with
// that error. "--" ends the options: every later argument is a file name.
[[nodiscard]] std::variant<Request, Error> parse_arguments(int argc, const char* const* argv,
                                                          const ExistingFileTest& names_existing_file);

// Whether --quiet stands among the options, wherever it stands: also
// behind an option that ends the walk, so that the banner it leaves out
// is left out of every run.
[[nodiscard]] bool asks_for_quiet(int argc, const char* const* argv);

}  // namespace hexsys
