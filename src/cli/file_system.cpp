// SPDX-License-Identifier: MIT
// The files' system calls, POSIX and Windows side by side.
#include "file_system.hpp"

#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace hexsys {

// One file when device and inode agree, or when the inode, size and last
// modification agree on another device: FUSE and overlay mounts show one file
// under a device of their own (and Wine shows a standard stream on volume 0).
bool same_file(const FileIdentity& first, const FileIdentity& second)
{
    if (!first.comparable || !second.comparable || first.inode != second.inode) {
        return false;
    }
    if (first.device == second.device) {
        return true;
    }
    return first.kind == second.kind && first.size == second.size
           && first.modified_seconds == second.modified_seconds
           && first.modified_nanoseconds == second.modified_nanoseconds;
}

#ifdef _WIN32

namespace {

HANDLE handle_of(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

std::int64_t ticks_of(const FILETIME& time)
{
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32U) | time.dwLowDateTime);
}

// Volume, index, size and last write of the disk file `handle`, in the
// fields the POSIX side fills from stat (the time in 100 ns steps).
bool identify_by_handle_information(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == 0) {
        return false;
    }
    identity.device = information.dwVolumeSerialNumber;
    identity.inode = (std::uint64_t{information.nFileIndexHigh} << 32U) | information.nFileIndexLow;
    identity.size = (std::uint64_t{information.nFileSizeHigh} << 32U) | information.nFileSizeLow;
    identity.modified_seconds = ticks_of(information.ftLastWriteTime);
    return true;
}

// The same through the newer queries. Wine answers only these for a
// standard stream that it inherited as a Unix file (and gives 0 for its
// volume, so the size and time then decide, as for another device).
bool identify_by_file_id(HANDLE handle, FileIdentity& identity)
{
    FILE_ID_INFO id{};
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0
        || GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0
        || GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0) {
        return false;
    }
    std::uint64_t index_low = 0;
    std::uint64_t index_high = 0;
    std::memcpy(&index_low, id.FileId.Identifier, sizeof index_low);
    std::memcpy(&index_high, id.FileId.Identifier + sizeof index_low, sizeof index_high);
    identity.device = id.VolumeSerialNumber;
    identity.inode = index_low ^ index_high;
    identity.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    identity.modified_seconds = basic.LastWriteTime.QuadPart;
    return true;
}

bool identify_disk_file(HANDLE handle, FileIdentity& identity)
{
    if (!identify_by_handle_information(handle, identity) && !identify_by_file_id(handle, identity)) {
        return false;
    }
    identity.kind = FileKind::regular;
    identity.comparable = true;
    return true;
}

// A disk file has a volume and an index; consoles, NUL and pipes have none.
FileLook look_at_handle(HANDLE handle)
{
    FileLook look;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        look.status = LookStatus::absent;
        return look;
    }
    SetLastError(NO_ERROR);
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        return look;
    }
    look.status = LookStatus::found;
    if (type == FILE_TYPE_CHAR) {
        DWORD mode = 0;
        look.identity.kind = GetConsoleMode(handle, &mode) != 0 ? FileKind::terminal : FileKind::device;
        return look;
    }
    if (type != FILE_TYPE_DISK) {
        return look;
    }
    if (!identify_disk_file(handle, look.identity)) {
        look.status = LookStatus::failed;
    }
    return look;
}

// The file that `name` names for fopen. fopen reads a name in the ANSI code
// page (UTF-8 under hexsys's manifest), but std::filesystem takes a narrow
// name otherwise: widened here first, both find the same file.
std::filesystem::path path_of(const std::string& name)
{
    const auto length = static_cast<int>(name.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0)),
                      L'\0');
    (void)MultiByteToWideChar(CP_ACP, 0, name.data(), length, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

}  // namespace

FileLook look_at_name(const std::string& /*name*/)
{
    FileLook look;
    look.status = LookStatus::absent;
    return look;
}

FileLook look_at(std::FILE* file)
{
    return look_at_handle(handle_of(file));
}

FileLook look_at_standard_stream(int number)
{
    return look_at_handle(reinterpret_cast<HANDLE>(_get_osfhandle(number)));
}

bool names_existing_file(const std::string& name)
{
    std::error_code error;
    const auto status = std::filesystem::status(path_of(name), error);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool is_folder(const std::string& name)
{
    std::error_code error;
    return std::filesystem::is_directory(path_of(name), error);
}

bool is_folder_refused_as_file(const std::string& name)
{
    return is_folder(name);
}

std::FILE* binary_standard_input()
{
    (void)_setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

FileHandle open_untruncated(const std::string& name)
{
    // _open reads the name as fopen does.
    const int descriptor = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    FileHandle file(_fdopen(descriptor, "wb"));
    if (!file) {
        (void)_close(descriptor);
    }
    return file;
}

bool lock_for_writing(std::FILE* file)
{
    OVERLAPPED from_the_start{};
    return LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_the_start) != 0;
}

bool truncate_to_empty(std::FILE* file)
{
    const HANDLE handle = handle_of(file);
    LARGE_INTEGER start{};
    return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

#else

namespace {

FileKind kind_of(mode_t mode, bool terminal)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return FileKind::regular;
    case S_IFIFO:
        return FileKind::fifo;
    case S_IFCHR:
        return terminal ? FileKind::terminal : FileKind::device;
    default:
        return FileKind::other;  // block devices hold data, and are no device like /dev/null
    }
}

FileLook found(const struct stat& status, bool terminal)
{
    FileLook look;
    look.status = LookStatus::found;
    FileIdentity& identity = look.identity;
    identity.kind = kind_of(status.st_mode, terminal);
    identity.comparable = true;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.modified_seconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.modified_nanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    return look;
}

FileLook look_at_descriptor(int descriptor)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        FileLook look;
        look.status = errno == EBADF ? LookStatus::absent : LookStatus::failed;
        return look;
    }
    return found(status, isatty(descriptor) != 0);
}

}  // namespace


FileLook look_at_name(const std::string& name)
{
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) {
        FileLook look;
        look.status = errno == ENOENT || errno == ENOTDIR ? LookStatus::absent : LookStatus::failed;
        return look;
    }
    return found(status, false);
}

FileLook look_at(std::FILE* file)
{
    return look_at_descriptor(fileno(file));
}

FileLook look_at_standard_stream(int number)
{
    return look_at_descriptor(number);
}

bool names_existing_file(const std::string& name)
{
    struct stat status {};
    return stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool is_folder(const std::string& name)
{
    struct stat status {};
    return stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_folder_refused_as_file(const std::string& /*name*/)
{
    return false;
}

std::FILE* binary_standard_input()
{
    return stdin;
}

FileHandle open_untruncated(const std::string& name)
{
    // As fopen's "wb" opens it, without O_TRUNC.
    const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    FileHandle file(fdopen(descriptor, "wb"));
    if (!file) {
        (void)close(descriptor);
    }
    return file;
}

// No signal interrupts the wait: hexsys installs no handler.
bool lock_for_writing(std::FILE* file)
{
    return flock(fileno(file), LOCK_EX) == 0;
}

bool truncate_to_empty(std::FILE* file)
{
    return ftruncate(fileno(file), 0) == 0;
}

#endif

}  // namespace hexsys
