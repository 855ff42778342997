// SPDX-License-Identifier: MIT
// Files as the conversion's byte source and sink, through C stdio.
#include "file_streams.hpp"

#include <cerrno>
#include <limits>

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
    if (file_ == nullptr) {
        // Only a folder, which Windows does not open as a file, has none.
        failed_ = true;
        error_number_ = EISDIR;
        return std::nullopt;
    }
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
    return std::fwrite(bytes, 1, size, file_) == size;
}

bool FileSink::rewind()
{
    return std::fseek(file_, 0, SEEK_SET) == 0;
}

bool FilePositionedSink::go_to(std::uint64_t offset, bool reads)
{
    // C streams ask for a seek wherever reading follows writing or the
    // other way round. A placed image spans at most 16 MiB and its header:
    // a long reaches.
    const bool must_seek = offset != position_ || reads != last_read_;
    last_read_ = reads;
    if (!must_seek) {
        return true;
    }
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())
        || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
        return false;
    }
    position_ = offset;
    return true;
}

bool FilePositionedSink::write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size)
{
    if (!go_to(offset, false)) {
        return false;
    }
    const std::size_t written = std::fwrite(bytes, 1, size, file_);
    position_ += written;
    return written == size;
}

bool FilePositionedSink::read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size)
{
    if (!can_seek_ || !go_to(offset, true)) {
        return false;
    }
    const std::size_t got = std::fread(bytes, 1, size, file_);
    position_ += got;
    return got == size;
}

}  // namespace hexsys
