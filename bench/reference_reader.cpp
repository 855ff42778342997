// SPDX-License-Identifier: MIT
// The reference model's reading of an S-record file (tests/support/
// reference_model.hpp) into a system file with start address 8: no buffers
// of its own, no fast paths. The benchmark compares hexsys's output with it
// byte for byte.
//
//   reference_reader IN OUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "support/reference_model.hpp"
#include "support/system_file_bytes.hpp"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: reference_reader IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const hexsys_model::Expected expected = hexsys_model::model_convert(raw);
    if (expected.error) {
        std::cerr << "reference_reader: the model refuses " << argv[1] << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << hexsys_test::system_file(8, expected.data);
    return out ? 0 : 1;
}
