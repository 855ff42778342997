// SPDX-License-Identifier: MIT
// Files as the conversion's byte source and sink, through C stdio.
#include "file_streams.hpp"

#include <cerrno>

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

}  // namespace hexsys
