// SPDX-License-Identifier: MIT
// Every text hexsys prints, in the order a user meets them, and the text of
// each Error (error.hpp), built here for whoever prints it.
#pragma once

#include <string>

#include "error.hpp"

namespace hexsys::messages {

// Printed first on every run that --quiet does not silence.
inline constexpr const char* banner =
    "\nMotorola hex to TX16W system file converter. (1993)\n"
    "Written by the hexsys authors.\n\n";

inline constexpr const char* usage_text =
    "\nUsage:\n"
    "hexsys [source file] [[dest. file]] [[[-options]]]\n"
    "Default source file is aout.a10, default dest. file is t8wsys.sys\n"
    "Option -sHHHH sets start address to HHHH (hex) relative to beginning of file\n"
    "Options -h, -H and -? displays this text.\n";

// --help: the usage text, then one line for each long option.
inline constexpr const char* long_options_text =
    "Option --help displays this text with the long options.\n"
    "Option --version displays the version of hexsys.\n"
    "Option --quiet leaves out the banner; errors are still displayed.\n"
    "Option -- ends the options: every later argument is a file name.\n";

// --version: the program's name and `version`, behind the banner.
inline std::string version_text(const std::string& version)
{
    return "hexsys " + version + "\n";
}

// The text of `error` on standard output. An unknown option shows "-"
// whichever prefix it had; a lone "/" puts its terminating NUL,
// the subject's one character, into the text.
inline std::string text_of(const Error& error)
{
    switch (error.kind) {
    case ErrorKind::unknown_option:
        return "Unknown option -" + error.subject + "\n -? for help\n";
    case ErrorKind::cannot_open_source:
        return "Cannot open source file " + error.subject + " !\n";
    case ErrorKind::same_file:
        return "Source and destination are the same file !\n";
    case ErrorKind::cannot_open_destination:
        return "Cannot open destination file " + error.subject + " !\n";
    case ErrorKind::incorrect_format:
        return "Incorrect format of source file!\n";
    case ErrorKind::error_reading:
        return "Error reading source file!\n";
    case ErrorKind::error_writing:
        break;  // the last kind: its text ends the function, so every path returns
    }
    return "Error writing!\n";
}

// Printed with fputs, as building a std::string could fail again.
inline constexpr const char* out_of_memory = "Out of memory!\n";

}  // namespace hexsys::messages
