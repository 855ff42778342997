// SPDX-License-Identifier: MIT
// Converting one named file into another: opening, guarding the source,
// converting and closing, with every step checked. Files are read and
// written through C stdio, unbuffered, in hexsys's own blocks: each block is
// one system call, and a read error is told from the end of the file by
// the C library itself, the same on every system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/byte_stream.hpp"
#include "core/error.hpp"

namespace hexsys {

// Reads `file`. Without a file (a folder, which Windows will not open as a
// file) every read fails, as reading a folder does elsewhere.
class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    [[nodiscard]] std::optional<std::size_t> read(char* buffer, std::size_t size) override;

private:
    std::FILE* file_;
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    [[nodiscard]] bool write(const unsigned char* bytes, std::size_t size) override;
    [[nodiscard]] bool rewind() override;

private:
    std::FILE* file_;
};

// The source name that stands for standard input. As the destination it is
// refused: standard output carries the messages.
inline constexpr const char* standard_input_name = "-";

// True when both names lead to one existing file: through other paths, hard
// or symbolic links, and for FIFOs and devices through other paths. A
// `first` of standard_input_name is the file standard input reads.
[[nodiscard]] bool is_same_file(const std::string& first, const std::string& second);

// Opens the source, refuses a destination that is the source itself, opens
// (creates or truncates) the destination and converts. After an error the
// destination keeps what was written up to it. One conversion at a time:
// its blocks are static.
[[nodiscard]] Outcome convert_files(const std::string& infile_name, const std::string& outfile_name,
                                    std::uint32_t startaddr);

}  // namespace hexsys
