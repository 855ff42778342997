// SPDX-License-Identifier: MIT
// Files as the conversion's byte source and sink, through C stdio.
#include "file_streams.hpp"

#include <cerrno>
#include <climits>

namespace hexsys {

FileHandle unbuffered(FileHandle file)
{
    // A null handle passes through as it is. setvbuf must come before any other use of the stream;
    // if it fails, reset closes the file.
    if (file && std::setvbuf(file.get(), nullptr, _IONBF, 0) != 0) {
        file.reset();
    }
    return file;
}

std::optional<std::size_t> FileSource::read(char* buffer, std::size_t size)
{
    // A successful call leaves errno alone, so an older error could otherwise pass for this read's
    // reason.
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, size, file_);
    // A short count alone may just be the end: 100 of 512 bytes without an error returns 100, then
    // 0.
    if (got < size && std::ferror(file_) != 0) {
        failed_ = true;
        error_number_ = errno;
        return std::nullopt;
    }
    return got;
}

bool FileSink::write(const unsigned char* bytes, std::size_t size)
{
    return std::fwrite(bytes, 1, size, file_) == size;
}

bool FileSink::rewind()
{
    // std::rewind would return no result to check.
    return std::fseek(file_, 0, SEEK_SET) == 0;
}

// cppcheck-suppress unusedFunction
bool FileSink::write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size)
{
    // long has 32 bits on Windows: an offset above 2147483647 is refused there before the cast
    // could change it.
    if (!seekable_ || offset > static_cast<std::uint64_t>(LONG_MAX)
        || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
        return false;
    }
    return write(bytes, size);
}

}  // namespace hexsys
