// SPDX-License-Identifier: MIT
// The whole program placing data by address (--by-address, --fill=HH):
// the option forms and their warning.
#include "support/end_to_end.hpp"

namespace hexsys_test {
namespace {

// --fill takes its value behind "=" only; any other form is an unknown
// option with the rule on standard error, and its would-be value is no
// name. Without --by-address the fill byte has no use, which a warning says.
TEST_F(EndToEnd, FillOptionFormsAndWarning)
{
    write_file(dir / "in.s19", record_aa + "S9030000FC\n");
    const std::string cause = "hexsys: error: --fill takes one or two hex digits behind '=', as in --fill=FF\n";
    for (const std::string fill : {"--fill", "--fill=G", "--fill=100", "--fill=0x"}) {
        SCOPED_TRACE(fill);
        const Result result = run({"in.s19", fill, "FF"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, banner + "Unknown option " + fill + "\n -? for help\n");
        EXPECT_EQ(result.err, cause);
        EXPECT_FALSE(fs::exists(dir / "FF"));
        EXPECT_FALSE(fs::exists(dir / "t8wsys.sys"));
    }
    const Result result = run({"in.s19", "out.sys", "--fill=0xFF"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "hexsys: warning: --fill has no effect without --by-address\n");
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(8, "\xAA")));
}

}  // namespace
}  // namespace hexsys_test
