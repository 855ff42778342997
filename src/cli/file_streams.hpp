// SPDX-License-Identifier: MIT
// Files as the conversion's byte source and sink. Files are read and written
// through C stdio, unbuffered, in hexsys's own blocks: each block is one
// system call, and a read error is told from the end of the file by the C
// library itself, the same on every system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/byte_stream.hpp"

namespace hexsys {

// Standard input stays open: it belongs to the process, not to the run.
struct FileCloser {
    void operator()(std::FILE* file) const
    {
        if (file != stdin) {
            (void)std::fclose(file);
        }
    }
};

// An open file, closed unchecked when it goes; a close that must be checked
// takes it with release().
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// `file`, or none, made unbuffered: hexsys reads and writes whole blocks of
// its own, which then go to the system directly.
[[nodiscard]] FileHandle unbuffered(FileHandle file);

// Reads `file`.
class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    [[nodiscard]] std::optional<std::size_t> read(char* buffer, std::size_t size) override;

    // Whether a read has failed.
    [[nodiscard]] bool failed() const { return failed_; }

    // The system's error number for the failed read; 0 where it gave none.
    [[nodiscard]] int error_number() const { return error_number_; }

private:
    std::FILE* file_;
    bool failed_ = false;
    int error_number_ = 0;
};

// Writes `file`. A sink over the new file that a run makes can seek
// (`seekable`); one over a destination written in place (a FIFO, a device)
// is taken not to.
class FileSink final : public ByteSink {
public:
    explicit FileSink(std::FILE* file, bool seekable = false) : file_(file), seekable_(seekable) {}
    [[nodiscard]] bool write(const unsigned char* bytes, std::size_t size) override;
    [[nodiscard]] bool rewind() override;

    // Whether write_at() can place bytes anywhere in the file.
    [[nodiscard]] bool seekable() const { return seekable_; }

    // Writes all `size` bytes at `offset` from the file's start, and leaves
    // the write position behind them; false on a sink that cannot seek or
    // where the write failed.
    [[nodiscard]] bool write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size);

private:
    std::FILE* file_;
    bool seekable_;
};

}  // namespace hexsys
