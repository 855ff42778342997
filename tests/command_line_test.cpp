// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_line.hpp"

namespace {

using hexsys::Request;

// A root folder that holds no file of any name the tests pass: `/h`,
// `/s100` and `/?` are options, whatever stands in this machine's root.
bool no_file_exists(const std::string& /*name*/)
{
    return false;
}

std::variant<Request, hexsys::Error> parse(const std::vector<std::string>& args,
                                           const hexsys::ExistingFileTest& names_existing_file = no_file_exists)
{
    std::vector<const char*> argv = {"hexsys"};
    for (const auto& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    return hexsys::parse_arguments(static_cast<int>(argv.size() - 1), argv.data(), names_existing_file);
}

struct Expected {
    std::string infile = "aout.a10";
    std::string outfile = "t8wsys.sys";
    std::uint32_t startaddr = 8;
};

struct ParseCase {
    std::vector<std::string> args;
    Expected expected;
};

const std::string long_name(5000, 'n');

const ParseCase parse_cases[] = {
    {{}, {}},
    {{"in.s19"}, {"in.s19"}},
    {{"in.s19", "out.sys", "third", "fourth"}, {"in.s19", "out.sys"}},
    // -s anywhere among the names.
    {{"-s100", "a", "b"}, {"a", "b", 0x100}},
    {{"a", "-s100", "b"}, {"a", "b", 0x100}},
    {{"a", "b", "-s100"}, {"a", "b", 0x100}},
    {{"/s100"}, {"aout.a10", "t8wsys.sys", 0x100}},
    // Reading the value: failures keep the value before, only 16 bits count.
    {{"-s"}, {}},
    {{"-sxyz"}, {}},
    {{"-sx10"}, {}},
    {{"-s10", "-sxyz"}, {"aout.a10", "t8wsys.sys", 0x10}},
    {{"-s10", "-s20"}, {"aout.a10", "t8wsys.sys", 0x20}},
    {{"-s0x1F"}, {"aout.a10", "t8wsys.sys", 0x1F}},
    {{"-s0x"}, {"aout.a10", "t8wsys.sys", 0}},
    {{"-s12345"}, {"aout.a10", "t8wsys.sys", 0x2345}},
    {{"-s123456789"}, {"aout.a10", "t8wsys.sys", 0xFFFF}},
    {{"-s-123456789"}, {"aout.a10", "t8wsys.sys", 0}},
    {{"-s-1"}, {"aout.a10", "t8wsys.sys", 0xFFFF}},
    {{"-s 100"}, {"aout.a10", "t8wsys.sys", 0x100}},
    {{"-s", "100"}, {"100"}},
    // A leading '/' with a further '/' anywhere behind it is an absolute path.
    {{"/home/me/in.s19", "/tmp/x/out.sys", "-s10"}, {"/home/me/in.s19", "/tmp/x/out.sys", 0x10}},
    {{"//srv/a.s19", "/h/"}, {"//srv/a.s19", "/h/"}},
    // File names: the whole argument, white space trimmed at both ends only.
    {{"my os.sys", " in.s19 extra"}, {"my os.sys", "in.s19 extra"}},
    {{" in.s19 ", "\t\n\v\f\r out.sys \t\n\v\f\r"}, {"in.s19", "out.sys"}},
    {{" --help", "\t-h"}, {"--help", "-h"}},  // options begin at the first character
    {{"\xA0name\xA0"}, {"\xA0name\xA0"}},  // bytes from 80 hex up are no white space
    {{"", "   "}, {"", ""}},
    {{long_name, "/" + long_name + "/x"}, {long_name, "/" + long_name + "/x"}},
    {{"a", "b", std::string(200, 'x')}, {"a", "b"}},
    // A lone "-" is a name (standard input as the source); --quiet is left
    // to main; "--" ends the options, once.
    {{"-", "-"}, {"-", "-"}},
    {{"--quiet", "in.s19", "--quiet"}, {"in.s19"}},
    {{"-s10", "--", "-h", "--"}, {"-h", "--", 0x10}},
    {{"--", "--quiet", "-s20"}, {"--quiet", "-s20"}},
    {{"--", "-"}, {"-"}},
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    for (const auto& arg : c.args) {
        *os << testing::PrintToString(arg.size() > 12 ? arg.substr(0, 12) + "..." : arg) << ' ';
    }
}

class ParseArguments : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseArguments, SettlesNamesAndStartAddress)
{
    const auto result = parse(GetParam().args);
    const auto* request = std::get_if<Request>(&result);
    ASSERT_NE(request, nullptr) << std::get<hexsys::Error>(result).subject;
    EXPECT_EQ(request->action, hexsys::Action::convert);
    EXPECT_EQ(request->infile_name, GetParam().expected.infile);
    EXPECT_EQ(request->outfile_name, GetParam().expected.outfile);
    EXPECT_EQ(request->startaddr, GetParam().expected.startaddr);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseArguments, testing::ValuesIn(parse_cases));

// A lone -s takes no value from the name behind it. The warning says the
// name was meant as the value when -s would read it whole as one: a sign
// at most, a 0x or 0X at most, hex digits; otherwise that -s has none.
TEST(ParseArguments, LoneStartOptionWarnsOfANameThatIsAHexNumber)
{
    const std::vector<std::pair<std::string, bool>> names = {
        {"100", true}, {"+5", true}, {"0X1F", true}, {"0x", true}, {"in.s19", false},
        {"1G", false}, {"0x1G", false}, {"0xG1", false}, {"++5", false}};
    for (const auto& [name, as_value] : names) {
        const auto result = parse({"in.s19", "-s", name});
        const auto* request = std::get_if<Request>(&result);
        ASSERT_NE(request, nullptr) << name;
        EXPECT_EQ(request->outfile_name, name);
        EXPECT_EQ(request->startaddr, 8U) << name;
        const auto warnings = request->warnings.in_order();
        ASSERT_EQ(warnings.size(), 1U) << name;
        EXPECT_EQ(warnings[0].kind, as_value ? hexsys::WarningKind::start_value_as_name
                                             : hexsys::WarningKind::start_without_value)
            << name;
    }
}

// A lone -s is settled by the next argument: "--" or an option behind it
// leaves it without a value whatever follows, and so does a value that is
// no number, which makes no lone -s.
TEST(ParseArguments, WhatEndsALoneStartOption)
{
    const std::vector<std::vector<std::string>> runs = {
        {"in.s19", "-s", "--", "100"}, {"in.s19", "-s", "--strict", "100"}, {"in.s19", "-sxyz", "100"}};
    for (const auto& args : runs) {
        const auto result = parse(args);
        const auto* request = std::get_if<Request>(&result);
        ASSERT_NE(request, nullptr) << testing::PrintToString(args);
        EXPECT_EQ(request->outfile_name, "100");
        const auto warnings = request->warnings.in_order();
        ASSERT_EQ(warnings.size(), 1U) << testing::PrintToString(args);
        EXPECT_EQ(warnings[0].kind, hexsys::WarningKind::start_without_value) << testing::PrintToString(args);
    }
}

// An argument of the option form, a '/' and no further one, is a name when
// it names an existing file; the parser asks about that form alone, and
// not behind "--".
TEST(ParseArguments, SlashOptionNamingAFileIsThatName)
{
    std::vector<std::string> asked;
    const auto existing = [&asked](const std::string& name) {
        asked.push_back(name);
        return name == "/in.s19" || name == "/h";
    };
    const auto result = parse({"/in.s19", "-s10", "/h", "/s100", "/srv/a.s19", "in", "--", "/x"}, existing);
    const auto* request = std::get_if<Request>(&result);
    ASSERT_NE(request, nullptr) << std::get<hexsys::Error>(result).subject;
    EXPECT_EQ(request->action, hexsys::Action::convert);
    EXPECT_EQ(request->infile_name, "/in.s19");
    EXPECT_EQ(request->outfile_name, "/h");
    EXPECT_EQ(request->startaddr, 0x100U);
    EXPECT_EQ(asked, (std::vector<std::string>{"/in.s19", "/h", "/s100"}));
}

// The first help or version option decides the run; an unknown option
// before it is the error.
TEST(ParseArguments, HelpAndVersionStopTheWalk)
{
    using hexsys::Action;
    const std::vector<std::pair<std::vector<std::string>, Action>> runs = {
        {{"-h"}, Action::show_help},
        {{"-H"}, Action::show_help},
        {{"-?"}, Action::show_help},
        {{"/h"}, Action::show_help},
        {{"/H"}, Action::show_help},
        {{"/?"}, Action::show_help},
        {{"-help"}, Action::show_help},
        {{"/home"}, Action::show_help},  // no further '/': the option h
        {{"--help"}, Action::show_long_help},
        {{"a", "b", "-h", "-x"}, Action::show_help},
        {{"-h", std::string(100, 'x')}, Action::show_help},
        {{"--version"}, Action::show_version},
        {{"in.s19", "--version", "-x"}, Action::show_version},
        {{"--version", "-h"}, Action::show_version},
        {{"--help", "--version"}, Action::show_long_help},
        {{"--quiet", "-h"}, Action::show_help},
    };
    for (const auto& [args, action] : runs) {
        const auto result = parse(args);
        const auto* request = std::get_if<Request>(&result);
        ASSERT_NE(request, nullptr) << args[0];
        EXPECT_EQ(request->action, action) << args[0];
    }
}

// An unknown option is named by its letter, the one behind the prefix.
TEST(ParseArguments, UnknownOptionsNameTheirLetter)
{
    const std::string nul_letter(1, '\0');
    const std::vector<std::pair<std::vector<std::string>, std::string>> error_runs = {
        {{"-S100"}, "S"},
        {{"/x"}, "x"},
        {{"-x", "-h"}, "x"},
        {{"-x", "--version"}, "x"},
        {{"/"}, nul_letter},
        {{"/tmp"}, "t"},
        {{"-quiet"}, "q"},
        // A long option is a whole word, and an unknown one is named whole
        // behind the message's "-".
        {{"--x"}, "-x"},
        {{"--verbose", "-h"}, "-verbose"},
        {{"--helpme"}, "-helpme"},
        {{"--Version"}, "-Version"},
        {{"--quiet=1"}, "-quiet=1"},
        {{"---"}, "--"},
        {{"/--help"}, "-"},  // the letter '-'
    };
    for (const auto& [args, letter] : error_runs) {
        const auto result = parse(args);
        const auto* error = std::get_if<hexsys::Error>(&result);
        ASSERT_NE(error, nullptr) << args[0];
        EXPECT_EQ(error->kind, hexsys::ErrorKind::unknown_option) << args[0];
        EXPECT_EQ(error->subject, letter) << args[0];
    }
    // A '/' option where the destination stands may be a folder in the root
    // folder meant as the destination: it alone is kept whole for that.
    const std::vector<std::pair<std::vector<std::string>, std::string>> kept_whole = {
        {{"in.s19", "/tmp"}, "/tmp"}, {{"in.s19", "-t"}, ""}, {{"/tmp"}, ""}, {{"in.s19", "out.sys", "/tmp"}, ""}};
    for (const auto& [args, subject] : kept_whole) {
        const auto result = parse(args);
        ASSERT_TRUE(std::holds_alternative<hexsys::Error>(result)) << testing::PrintToString(args);
        EXPECT_EQ(std::get<hexsys::Error>(result).cause_subject, subject) << testing::PrintToString(args);
    }
}

// --strict asks for the full check wherever it stands among the options;
// behind "--" it is a name.
TEST(ParseArguments, StrictAnywhereAmongTheOptions)
{
    const std::vector<std::pair<std::vector<std::string>, bool>> runs = {
        {{"in.s19", "out.sys"}, false},
        {{"--strict", "in.s19", "out.sys"}, true},
        {{"in.s19", "--strict", "out.sys", "-s10"}, true},
        {{"in.s19", "--", "--strict"}, false},
    };
    for (const auto& [args, strict] : runs) {
        const auto result = parse(args);
        const auto* request = std::get_if<Request>(&result);
        ASSERT_NE(request, nullptr) << testing::PrintToString(args);
        EXPECT_EQ(request->strict, strict) << testing::PrintToString(args);
        EXPECT_EQ(request->infile_name, "in.s19");
        EXPECT_EQ(request->outfile_name, strict || args.size() == 2 ? "out.sys" : "--strict");
    }
}

// --by-address and --fill=HH wherever they stand among the options; the
// fill byte takes one or two hex digits behind "=", with or without 0x.
TEST(ParseArguments, PlacementByAddressAndFillByte)
{
    struct Run {
        std::vector<std::string> args;
        bool by_address;
        std::optional<unsigned char> fill;
    };
    const std::vector<Run> runs = {
        {{"in.s19"}, false, std::nullopt},
        {{"--by-address", "in.s19"}, true, std::nullopt},
        {{"in.s19", "--fill=FF", "--by-address"}, true, 0xFF},
        {{"in.s19", "--fill=0x7"}, false, 0x07},
        {{"in.s19", "--fill=0X0a"}, false, 0x0A},
        {{"in.s19", "--fill=0"}, false, 0x00},
        {{"in.s19", "--fill=01", "--fill=2"}, false, 0x02},
        {{"in.s19", "--", "--by-address"}, false, std::nullopt},
    };
    for (const auto& run : runs) {
        const auto result = parse(run.args);
        const auto* request = std::get_if<Request>(&result);
        ASSERT_NE(request, nullptr) << testing::PrintToString(run.args);
        EXPECT_EQ(request->by_address, run.by_address) << testing::PrintToString(run.args);
        EXPECT_EQ(request->fill, run.fill) << testing::PrintToString(run.args);
        EXPECT_EQ(request->infile_name, "in.s19");
    }
}

// Any other form of --fill is an unknown option named whole, with the rule
// for its value as the cause; its would-be value never becomes a name.
TEST(ParseArguments, OtherFormsOfFillAreUnknownWithTheirCause)
{
    for (const std::string fill : {"--fill", "--fill=", "--fill=G", "--fill=100", "--fill=0x", "--fill=0x100",
                                   "--fill=-1", "--fill= 1", "--fill=1 ", "--fillFF"}) {
        const auto result = parse({"in.s19", fill, "FF"});
        const auto* error = std::get_if<hexsys::Error>(&result);
        ASSERT_NE(error, nullptr) << fill;
        EXPECT_EQ(error->kind, hexsys::ErrorKind::unknown_option) << fill;
        EXPECT_EQ(error->subject, fill.substr(1)) << fill;
        EXPECT_EQ(error->cause.reason, hexsys::Reason::fill_value) << fill;
    }
    // Only an option that begins with --fill carries it: --fil and --filter do not.
    for (const std::string other : {"--by-address=1", "--fil", "--filter"}) {
        const auto result = parse({other});
        ASSERT_TRUE(std::holds_alternative<hexsys::Error>(result)) << other;
        EXPECT_EQ(std::get<hexsys::Error>(result).cause.reason, hexsys::Reason::unstated) << other;
    }
}

// --quiet counts wherever it stands among the options, but not behind "--".
TEST(AsksForQuiet, AnywhereAmongTheOptions)
{
    const std::vector<std::pair<std::vector<std::string>, bool>> runs = {
        {{}, false},
        {{"--quiet"}, true},
        {{"in.s19", "out.sys", "--quiet"}, true},
        {{"-h", "--quiet"}, true},
        {{"-x", "--quiet"}, true},
        {{"--", "--quiet"}, false},
        {{"-quiet"}, false},
        {{"--quiet=1"}, false},
        {{" --quiet"}, false},
    };
    for (const auto& [args, quiet] : runs) {
        // The program's own name is no option, whatever it is.
        for (const char* program : {"hexsys", "--quiet"}) {
            std::vector<const char*> argv = {program};
            for (const auto& arg : args) {
                argv.push_back(arg.c_str());
            }
            EXPECT_EQ(hexsys::asks_for_quiet(static_cast<int>(argv.size()), argv.data()), quiet)
                << program << ' ' << testing::PrintToString(args);
        }
    }
}

}  // namespace
