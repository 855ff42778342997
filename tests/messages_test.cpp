// SPDX-License-Identifier: MIT
// Names as the messages show them, and the form of a cause with no place
// in the source.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/messages.hpp"

namespace {

using hexsys::messages::printable_name;

TEST(PrintableName, EscapesControlCharactersOnly)
{
    struct Row {
        std::string name;
        std::string shown;
    };
    const Row rows[] = {
        {"in.s19", "in.s19"},
        {"x\x1B]0;T\a\nfake.c:1:1: error: forged", "x\\x1B]0;T\\x07\\x0Afake.c:1:1: error: forged"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1F\x20\x7E\x7F", "\\x1F ~\\x7F"},
        {"C:\\fw\\prog.s19", "C:\\fw\\prog.s19"},  // a backslash as it is
        {"\xCE\xA9\xCE\xA9.s19", "\xCE\xA9\xCE\xA9.s19"},  // UTF-8, and every byte from 80 up
        {"\x80\xFF", "\x80\xFF"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(printable_name(row.name), row.shown) << row.shown;
    }
}

TEST(Messages, NamesAreShownEscapedWhereverTheyStand)
{
    using hexsys::Error;
    using hexsys::ErrorKind;
    const std::string name = "d\x1B.s19";
    EXPECT_EQ(hexsys::messages::text_of(Error{ErrorKind::cannot_open_source, name}),
              "Cannot open source file d\\x1B.s19 !\n");
    EXPECT_EQ(hexsys::messages::text_of(Error{ErrorKind::cannot_open_destination, name}),
              "Cannot open destination file d\\x1B.s19 !\n");
    const Error located{ErrorKind::incorrect_format, "", hexsys::Location{2, 3},
                        hexsys::Cause{hexsys::Reason::no_byte_count, {}}};
    EXPECT_EQ(hexsys::messages::diagnostic_of(located, name), "d\\x1B.s19:2:3: error: line ends before its byte count\n");
    const Error refused{ErrorKind::cannot_open_destination, name, {},
                        hexsys::Cause{hexsys::Reason::destination_is_terminal, {}}};
    EXPECT_EQ(hexsys::messages::diagnostic_of(refused, "in.s19"),
              "hexsys: error: d\\x1B.s19: the destination is a terminal, which a binary file would garble; name a "
              "file\n");
    EXPECT_EQ(hexsys::messages::diagnostic_of(Error{ErrorKind::error_writing}, "in.s19"), "");
}

// The causes whose texts turn on their values at an edge: the characters
// shown as they are (from ' ' to '~') and those shown in hex; a read error
// with and without the system's reason; a cause left unstated; and bytes
// below 10 hex.
TEST(Messages, CauseTextsAtTheirEdges)
{
    using hexsys::Cause;
    using hexsys::Reason;
    struct Row {
        Cause cause;
        std::string text;
    };
    const Row rows[] = {
        {Cause{Reason::not_a_hex_digit, {0x1F}}, "'\\x1F' is not a hex digit"},
        {Cause{Reason::not_a_hex_digit, {0x20}}, "' ' is not a hex digit"},
        {Cause{Reason::not_a_hex_digit, {0x7E}}, "'~' is not a hex digit"},
        {Cause{Reason::not_a_hex_digit, {0x7F}}, "'\\x7F' is not a hex digit"},
        {Cause{Reason::read_failed, {0}}, "cannot read the source"},
        {Cause{Reason::read_failed, {EIO}}, "cannot read the source: " + std::generic_category().message(EIO)},
        {Cause{Reason::unstated, {}}, "unstated cause"},
        // A run never shows it (standard error is the source then), but the
        // cause is there for a caller to show.
        {Cause{Reason::standard_error_is_source, {}},
         "standard error is the source file: the messages would be written into it"},
        // Byte values of one digit still show two.
        {Cause{Reason::count_too_small, {0x01, '1'}}, "byte count 01 is too small for S1, which needs 03 or more"},
        {Cause{Reason::checksum, {0x05, 0x0A}}, "checksum 05, expected 0A"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(hexsys::messages::cause_text(row.cause), row.text);
    }
}

// A folder named as the destination: the file suggested in it is named
// with the separator the name uses, a backslash only where it has no
// slash, and none added behind one it ends in.
TEST(Messages, FolderAsDestinationSuggestsAFileInIt)
{
    struct Row {
        std::string folder;
        std::string suggested;
    };
    const Row rows[] = {
        {"out", "out/prog.sys"},
        {"out/", "out/prog.sys"},
        {"C:\\fw", "C:\\fw\\prog.sys"},
        {"C:\\fw\\", "C:\\fw\\prog.sys"},
        {"a/b\\c", "a/b\\c/prog.sys"},
    };
    for (const Row& row : rows) {
        hexsys::Error error{hexsys::ErrorKind::cannot_open_destination, row.folder, {},
                            hexsys::Cause{hexsys::Reason::destination_is_folder, {}}};
        error.cause_subject = row.folder;
        EXPECT_EQ(hexsys::messages::diagnostic_of(error, "in.s19"),
                  "hexsys: error: " + row.folder + ": the destination is a folder; name a file in it, such as "
                      + row.suggested + "\n");
    }
}

}  // namespace
