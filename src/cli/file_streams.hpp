// SPDX-License-Identifier: MIT
// Files as the conversion's byte source and sink. Files are read and written
// through C stdio, unbuffered, in hexsys's own blocks: each block is one
// system call, and a read error is told from the end of the file by the C
// library itself, the same on every system.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/byte_stream.hpp"
#include "core/positioned_sink.hpp"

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

// Reads `file`. Without a file (a folder, which Windows will not open as a
// file) every read fails, as reading a folder does elsewhere.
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

class FileSink final : public ByteSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    [[nodiscard]] bool write(const unsigned char* bytes, std::size_t size) override;
    [[nodiscard]] bool rewind() override;

private:
    std::FILE* file_;
};

// Writes `file` at chosen offsets, seeking only where the offset is not
// the position the last write left (the final header, as the plain writer
// rewinds for it). Reads need a file open for reading too, and one that
// can seek (`can_seek`: a regular file, not a FIFO or a device).
class FilePositionedSink final : public PositionedSink {
public:
    FilePositionedSink(std::FILE* file, bool can_seek) : file_(file), can_seek_(can_seek) {}
    [[nodiscard]] bool write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size) override;
    [[nodiscard]] bool read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size) override;
    [[nodiscard]] bool can_seek() const override { return can_seek_; }

private:
    // Moves to `offset` for a read (`reads`) or a write, unless the file
    // stands there already for the same.
    [[nodiscard]] bool go_to(std::uint64_t offset, bool reads);

    std::FILE* file_;
    bool can_seek_;
    std::uint64_t position_ = 0;
    bool last_read_ = false;
};

}  // namespace hexsys
