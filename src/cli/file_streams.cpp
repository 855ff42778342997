// SPDX-License-Identifier: MIT
// Files as the conversion's byte source and sink, through C stdio.
#include "file_streams.hpp"

#include <cerrno>
#include <climits>

namespace hexsys {

FileHandle unbuffered(FileHandle file)
{
    if (file && std::setvbuf(file.get(), nullptr, _IONBF, 0) != 0) {
        file.reset();
    }
    return file;
}

std::optional<std::size_t> FileSource::read(char* buffer, std::size_t size)
{
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, size, file_);
    if (got < size && std::ferror(file_) != 0) {
        failed_ = true;
        error_number_ = errno;
        return std::nullopt;
    }
    return got;
}

bool FileSink::write(const unsigned char* bytes, std::size_t size)
{
    if (last_read_ && !seek_to(position_)) {
        return false;
    }
    const std::size_t written = std::fwrite(bytes, 1, size, file_);
    position_ += written;
    return written == size;
}

bool FileSink::rewind()
{
    return seek_to(0);
}

bool FileSink::seek_to(std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(LONG_MAX) || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
        return false;
    }
    position_ = offset;
    last_read_ = false;
    return true;
}

bool FileSink::write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size)
{
    // A sink that cannot seek goes on at its end, or back to its start as
    // rewind() does.
    const bool placed = offset == position_ || ((seekable_ || offset == 0) && seek_to(offset));
    return placed && write(bytes, size);
}

bool FileSink::read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size)
{
    // C streams ask for a seek between writing and reading.
    if (!seekable_ || !seek_to(offset)) {
        return false;
    }
    const std::size_t got = std::fread(bytes, 1, size, file_);
    position_ += got;
    last_read_ = true;
    return got == size;
}

}  // namespace hexsys
