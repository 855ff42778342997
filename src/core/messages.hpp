// SPDX-License-Identifier: MIT
// Every text hexsys prints, in the order a user meets them, and the one way
// a failure travels: an Error carrying its exact text up to main, which
// prints it and ends the run with status 1.
#pragma once

#include <optional>
#include <string>

namespace hexsys {

// A failure, carrying the exact text that is to be printed for it.
struct Error {
    std::string message;
};

// Empty on success; otherwise the error that ended the run.
using Outcome = std::optional<Error>;

namespace messages {

// Printed first on every run, before any argument is looked at.
inline constexpr const char* banner =
    "\nMotorola hex to TX16W system file converter. (1993)\n"
    "Written by the hexsys authors.\n\n";

inline constexpr const char* usage_text =
    "\nUsage:\n"
    "hexsys [source file] [[dest. file]] [[[-options]]]\n"
    "Default source file is aout.a10, default dest. file is t8wsys.sys\n"
    "Option -sHHHH sets start address to HHHH (hex) relative to beginning of file\n"
    "Options -h, -H and -? displays this text.\n";

// --version: the program's name and `version`, behind the banner.
inline std::string version_text(const std::string& version)
{
    return "hexsys " + version + "\n";
}

// The message shows "-" whichever prefix the option had. A lone "-" or "/"
// puts its terminating NUL into the message.
inline Error unknown_option(char letter)
{
    std::string message = "Unknown option -";
    message += letter;
    message += "\n -? for help\n";
    return Error{message};
}

inline Error cannot_open_source(const std::string& name)
{
    return Error{"Cannot open source file " + name + " !\n"};
}

inline constexpr const char* same_file = "Source and destination are the same file !\n";

inline Error cannot_open_destination(const std::string& name)
{
    return Error{"Cannot open destination file " + name + " !\n"};
}

inline constexpr const char* incorrect_format = "Incorrect format of source file!\n";
inline constexpr const char* error_reading = "Error reading source file!\n";
inline constexpr const char* error_writing = "Error writing!\n";

// Printed with fputs, as building a std::string could fail again.
inline constexpr const char* out_of_memory = "Out of memory!\n";

}  // namespace messages

}  // namespace hexsys
