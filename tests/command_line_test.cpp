#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "command_line.hpp"

namespace {

using hexsys::Request;

std::variant<Request, hexsys::Error> parse(const std::vector<std::string>& args)
{
    std::vector<const char*> argv = {"hexsys"};
    for (const auto& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    return hexsys::parse_arguments(static_cast<int>(argv.size() - 1), argv.data());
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

const std::string name79(79, 'n');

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
    // File names: the first word of the argument.
    {{"  in.s19 trailing words", "\tout.sys\n"}, {"in.s19", "out.sys"}},
    {{"", "   "}, {"", ""}},
    {{name79, name79}, {name79, name79}},
    {{"a", "b", std::string(200, 'x')}, {"a", "b"}},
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
    ASSERT_NE(request, nullptr) << std::get<hexsys::Error>(result).message;
    EXPECT_FALSE(request->show_help);
    EXPECT_EQ(request->infile_name, GetParam().expected.infile);
    EXPECT_EQ(request->outfile_name, GetParam().expected.outfile);
    EXPECT_EQ(request->startaddr, GetParam().expected.startaddr);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseArguments, testing::ValuesIn(parse_cases));

TEST(ParseArguments, HelpOptionsStopTheWalk)
{
    const std::vector<std::vector<std::string>> help_runs = {
        {"-h"}, {"-H"}, {"-?"}, {"/h"}, {"/H"}, {"/?"}, {"-help"},
        {"a", "b", "-h", "-x"}, {"-h", std::string(100, 'x')},
        {"/home/user/in.s19"},  // an absolute path reads as the option h
    };
    for (const auto& args : help_runs) {
        const auto result = parse(args);
        const auto* request = std::get_if<Request>(&result);
        ASSERT_NE(request, nullptr) << args[0];
        EXPECT_TRUE(request->show_help) << args[0];
    }
}

TEST(ParseArguments, ErrorsCarryTheirMessages)
{
    const std::string long_name(80, 'L');
    const std::vector<std::pair<std::vector<std::string>, std::string>> error_runs = {
        {{"-S100"}, "Unknown option -S\n -? for help\n"},
        {{"/x"}, "Unknown option -x\n -? for help\n"},
        {{"-x", "-h"}, "Unknown option -x\n -? for help\n"},
        {{"-"}, std::string("Unknown option -\0\n -? for help\n", 31)},
        {{"/"}, std::string("Unknown option -\0\n -? for help\n", 31)},
        {{"/tmp/in.s19"}, "Unknown option -t\n -? for help\n"},
        {{long_name}, "File name " + long_name + " is too long !\n"},
        {{"a", "  " + long_name + " tail"}, "File name " + long_name + " is too long !\n"},
        {{long_name, "-h"}, "File name " + long_name + " is too long !\n"},
    };
    for (const auto& [args, message] : error_runs) {
        const auto result = parse(args);
        const auto* error = std::get_if<hexsys::Error>(&result);
        ASSERT_NE(error, nullptr) << args[0];
        EXPECT_EQ(error->message, message) << args[0];
    }
}

}  // namespace
