// SPDX-License-Identifier: MIT
// Writes module_layout.js, the JavaScript module through which core.js
// knows the module's options and result (module_layout.hpp), to standard
// output. The build runs it as a WebAssembly program, so the offsets are
// those of the module itself.
#include <cstdio>
#include <string>
#include <string_view>

#include "module_layout.hpp"

namespace {

std::string quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

template <std::size_t count>
void print_fields(const char* name, const std::array<hexsys::page::Field, count>& fields, std::size_t size)
{
    std::printf("export const %sSize = %zu;\nexport const %sFields = {\n", name, size, name);
    for (const auto& field : fields) {
        std::printf("  %s: { offset: %zu, size: %zu },\n", std::string(field.name).c_str(), field.offset, field.size);
    }
    std::printf("};\n");
}

}  // namespace

int main()
{
    using namespace hexsys::page;
    std::printf("// SPDX-License-Identifier: MIT\n"
                "// Made by the build from web/module_layout.hpp (write_module_layout.cpp):\n"
                "// the layout of the module's options and result, and the names and\n"
                "// numbers the page shares with the core. Change that file, not this one.\n");
    std::printf("export const headerSize = %u;\n", static_cast<unsigned>(hexsys::header_size));
    std::printf("export const defaultStartAddress = %u;\n", static_cast<unsigned>(hexsys::default_startaddr));
    std::printf("export const strictFlag = %u;\n", static_cast<unsigned>(strict_flag));
    std::printf("export const byAddressFlag = %u;\n", static_cast<unsigned>(by_address_flag));
    std::printf("export const errorKinds = [");
    for (int kind = 0; !error_kind_name(static_cast<hexsys::ErrorKind>(kind)).empty(); ++kind) {
        std::printf("%s%s", kind == 0 ? "" : ", ", quoted(error_kind_name(static_cast<hexsys::ErrorKind>(kind))).c_str());
    }
    std::printf("];\n");
    print_fields("options", options_fields, sizeof(Options));
    print_fields("result", result_fields, sizeof(Result));
    return 0;
}
