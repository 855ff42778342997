// SPDX-License-Identifier: MIT
// The plainest possible reading of a well-formed S-record file into a system
// file with start address 8: a line at a time, no buffers of its own, no
// fast paths. The benchmark compares hexsys's output with it byte for byte.
//
//   reference_reader IN OUT
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "support/system_file_bytes.hpp"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: reference_reader IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string data;
    std::string line;
    while (std::getline(in, line)) {
        const auto ctrl_z = line.find('\x1a');
        const bool text_ends = ctrl_z != std::string::npos;
        line = line.substr(0, ctrl_z);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (line.rfind("S1", 0) == 0) {
            const auto count = std::stoul(line.substr(2, 2), nullptr, 16);
            for (std::size_t position = 8; position + 2 <= 2 * count + 2; position += 2) {
                data += static_cast<char>(std::stoul(line.substr(position, 2), nullptr, 16));
            }
        }
        if (text_ends) {
            break;
        }
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << hexsys_test::system_file(8, data);
    return out ? 0 : 1;
}
