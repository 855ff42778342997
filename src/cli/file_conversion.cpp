// SPDX-License-Identifier: MIT
// Opening, guarding and closing the two files around the conversion.
#include "file_conversion.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "core/conversion.hpp"
#include "core/dos_text.hpp"
#include "core/system_file.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#endif

namespace hexsys {

namespace {

// Standard input stays open: it belongs to the process, not to the run.
struct FileCloser {
    void operator()(std::FILE* file) const
    {
        if (file != stdin) {
            (void)std::fclose(file);
        }
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens `name` in binary `mode` without a stdio buffer: hexsys reads and
// writes whole blocks of its own, which then go to the system directly.
FileHandle open_unbuffered(const std::string& name, const char* mode)
{
    FileHandle file(std::fopen(name.c_str(), mode));
    if (file && std::setvbuf(file.get(), nullptr, _IONBF, 0) != 0) {
        file.reset();
    }
    return file;
}

// The source: the file `name` names, or standard input for
// standard_input_name, each in binary mode without a stdio buffer.
FileHandle open_source(const std::string& name)
{
    if (name != standard_input_name) {
        return open_unbuffered(name, "rb");
    }
#ifdef _WIN32
    (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
    FileHandle file(stdin);
    if (std::setvbuf(file.get(), nullptr, _IONBF, 0) != 0) {
        file.reset();
    }
    return file;
}

// The file that `name` names for fopen. On Windows fopen reads a name in the
// ANSI code page (UTF-8 under hexsys's manifest), but std::filesystem takes
// a narrow name otherwise: widened here first, both find the same file.
std::filesystem::path path_of(const std::string& name)
{
#ifdef _WIN32
    const auto length = static_cast<int>(name.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0)),
                      L'\0');
    (void)MultiByteToWideChar(CP_ACP, 0, name.data(), length, wide.data(), static_cast<int>(wide.size()));
    return wide;
#else
    return name;
#endif
}

// The file that standard input reads, where it is one: "/dev/stdin" on
// POSIX systems; on Windows the path the system gives its handle, without
// the "\\?\" in front that path functions do not all take. Empty (no file)
// where standard input is a console or a pipe.
std::filesystem::path standard_input_path()
{
#ifdef _WIN32
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring path(32768, L'\0');
    const DWORD length = GetFileType(input) == FILE_TYPE_DISK
                             ? GetFinalPathNameByHandleW(input, path.data(), static_cast<DWORD>(path.size()), 0)
                             : 0;
    path.resize(length < path.size() ? length : 0);
    const std::wstring long_path_prefix = L"\\\\?\\";
    if (path.compare(0, long_path_prefix.size(), long_path_prefix) == 0) {
        path.erase(0, long_path_prefix.size());
    }
    return path;
#else
    return "/dev/stdin";
#endif
}

// Whether `name` is a folder that the system would not open as a file.
// POSIX systems open a folder, and reading it fails; Windows refuses to
// open one. A folder as the source is the same read error on both.
bool is_folder_refused_as_file(const std::string& name)
{
#ifdef _WIN32
    std::error_code error;
    return std::filesystem::is_directory(path_of(name), error);
#else
    (void)name;
    return false;
#endif
}

// The source block (64 KiB) and the destination's block (128 KiB). A run
// converts one file, so they live in static storage: on the stack, where
// the conversion of a stream puts them, the stack has to grow to take them,
// which costs a small conversion a tenth of its time. convert_files() is
// therefore for one conversion at a time.
std::optional<DosTextStream> text;
std::optional<SystemFileWriter> writer;

}  // namespace

std::optional<std::size_t> FileSource::read(char* buffer, std::size_t size)
{
    if (file_ == nullptr) {
        return std::nullopt;
    }
    const std::size_t got = std::fread(buffer, 1, size, file_);
    if (got < size && std::ferror(file_) != 0) {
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

bool is_same_file(const std::string& first, const std::string& second)
{
    std::error_code error;
    const auto first_path = first == standard_input_name ? standard_input_path() : path_of(first);
    if (first_path.empty()) {
        return false;
    }
    const auto second_path = path_of(second);
    if (std::filesystem::equivalent(first_path, second_path, error)) {
        return true;
    }
    if (!error) {
        return false;
    }
    // equivalent() cannot compare two special files (FIFOs, devices), and
    // fails when a name leads nowhere: compare where both paths lead instead.
    std::error_code first_error;
    std::error_code second_error;
    const auto first_canonical = std::filesystem::canonical(first_path, first_error);
    const auto second_canonical = std::filesystem::canonical(second_path, second_error);
    return !first_error && !second_error && first_canonical == second_canonical;
}

Outcome convert_files(const std::string& infile_name, const std::string& outfile_name,
                      std::uint32_t startaddr)
{
    // Binary mode: the DOS text rules are applied by the reader itself.
    const FileHandle inhandle = open_source(infile_name);
    if (!inhandle && !is_folder_refused_as_file(infile_name)) {
        return Error{ErrorKind::cannot_open_source, infile_name};
    }
    if (outfile_name == standard_input_name) {
        return Error{ErrorKind::cannot_open_destination, outfile_name};
    }
    // Opening the destination truncates it, which would destroy the source.
    if (is_same_file(infile_name, outfile_name)) {
        return Error{ErrorKind::same_file};
    }
    FileHandle outhandle = open_unbuffered(outfile_name, "wb");
    if (!outhandle) {
        return Error{ErrorKind::cannot_open_destination, outfile_name};
    }
    FileSource source(inhandle.get());
    FileSink destination(outhandle.get());
    auto failure = convert(text.emplace(source), writer.emplace(destination, startaddr));
    // The blocks' owners refer to this call's files, which end here.
    writer.reset();
    text.reset();
    if (failure) {
        return failure;
    }
    // Closing writes nothing more, but the system may report a failed
    // write only now (a full disk on a network file system, say).
    if (std::fclose(outhandle.release()) != 0) {
        return Error{ErrorKind::error_writing};
    }
    return std::nullopt;
}

}  // namespace hexsys
