// Opening, guarding and closing the two files around the conversion.
#include "file_conversion.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "conversion.hpp"

namespace hexsys {

bool is_same_file(const std::string& first, const std::string& second)
{
    std::error_code error;
    if (std::filesystem::equivalent(first, second, error)) {
        return true;
    }
    if (!error) {
        return false;
    }
    // equivalent() cannot compare two special files (FIFOs, devices), and
    // fails when a name leads nowhere: compare where both paths lead instead.
    std::error_code first_error;
    std::error_code second_error;
    const auto first_path = std::filesystem::canonical(first, first_error);
    const auto second_path = std::filesystem::canonical(second, second_error);
    return !first_error && !second_error && first_path == second_path;
}

Outcome convert_files(const std::string& infile_name, const std::string& outfile_name,
                      std::uint32_t startaddr)
{
    // Binary mode: the DOS text rules are applied by the reader itself.
    std::ifstream inhandle(infile_name, std::ios::binary);
    if (!inhandle.is_open()) {
        return messages::cannot_open_source(infile_name);
    }
    // Opening the destination truncates it, which would destroy the source.
    if (is_same_file(infile_name, outfile_name)) {
        return Error{messages::same_file};
    }
    std::ofstream outhandle(outfile_name, std::ios::binary | std::ios::trunc);
    if (!outhandle.is_open()) {
        return messages::cannot_open_destination(outfile_name);
    }
    if (auto failure = convert(inhandle, outhandle, startaddr)) {
        return failure;
    }
    inhandle.close();
    outhandle.close();
    if (outhandle.fail()) {
        return Error{messages::error_writing};
    }
    return std::nullopt;
}

}  // namespace hexsys
