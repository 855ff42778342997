// SPDX-License-Identifier: MIT
// Every text hexsys prints, in the order a user meets them, and the text of
// each Error (error.hpp), built in messages.cpp for whoever prints it.
#pragma once

#include <cstdint>
#include <string>

#include "error.hpp"
#include "warnings.hpp"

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

// --help: the usage text, then one line for each long option and one
// for "-", the source read from standard input.
inline constexpr const char* long_options_text =
    "Option --help displays this text with the long options.\n"
    "Option --version displays the version of hexsys.\n"
    "Option --quiet leaves out the banner; errors are still displayed.\n"
    "Option --strict checks every record in full: checksum, length, address, type.\n"
    "Option --by-address places the data of S1, S2 and S3 records at their addresses.\n"
    "Option --fill=HH sets the byte between placed records to HH (hex), 00 by default.\n"
    "Option -- ends the options: every later argument is a file name.\n"
    "Source file - reads the source from standard input.\n";

// --version: the program's name and `version`, behind the banner.
std::string version_text(const std::string& version);

// `name` as a message shows it: each control character (00 to 1F and 7F)
// as \xHH, so that a name cannot move the cursor, retitle the terminal or
// begin a forged line; every other byte, a backslash and UTF-8 included,
// as it is.
std::string printable_name(const std::string& name);

// `value` in upper-case hex, at least `digits` digits.
std::string hex_text(std::uint64_t value, int digits);

// The text of `error` on standard output. An unknown option shows "-"
// whichever prefix it had; a lone "/" puts its terminating NUL,
// the subject's one character, into the text.
std::string text_of(const Error& error);

// Why a source was refused, in a few words that name what was found and
// what was expected.
std::string cause_text(const Cause& cause);

// The diagnostic for `error` on standard error, in the form compilers use:
// "FILE:LINE:COLUMN: error: CAUSE", with the source's name as given;
// "hexsys: error: CAUSE" for an option with a cause, and
// "hexsys: error: NAME: CAUSE" for another cause with no place in the
// source. Empty for an error without a cause.
std::string diagnostic_of(const Error& error, const std::string& file);

// What a warning says, behind "warning: ".
std::string warning_text(const Warning& warning);

// The line for `warning` on standard error, in the form of the located
// diagnostics: "FILE:LINE:COLUMN: warning: CAUSE", with the source's name
// as given, or "hexsys: warning: CAUSE" where it has no place in the source;
// "(and 41 more)" counts the later occurrences.
std::string warning_of(const Warning& warning, const std::string& file);

// Printed with fputs, as building a std::string could fail again.
inline constexpr const char* out_of_memory = "Out of memory!\n";

}  // namespace hexsys::messages
