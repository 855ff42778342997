// SPDX-License-Identifier: MIT
// The files' and signals' system calls, POSIX and Windows side by side.
#include "file_system.hpp"

#include <array>
#include <csignal>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

namespace hexsys {

Sameness compare_files(const FileIdentity& first, const FileIdentity& second)
{
    if (!first.comparable || !second.comparable || first.inode != second.inode) {
        return Sameness::different;
    }
    if (first.device == second.device) {
        return Sameness::same;
    }
    return first.kind == second.kind ? Sameness::same_inode_elsewhere : Sameness::different;
}

std::string folder_of(const std::string& name)
{
#ifdef _WIN32
    const auto slash = name.find_last_of("/\\:");
#else
    const auto slash = name.find_last_of('/');
#endif
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? name.substr(0, 1) : name.substr(0, slash + (name[slash] == ':' ? 1 : 0));
}

namespace {

// The new file that a signal removes: its name in static storage, which a
// signal handler may read (a std::string may be mid-change).
constexpr std::size_t guarded_path_capacity = 4096;
std::array<char, guarded_path_capacity> guarded_path;
volatile std::sig_atomic_t guarding = 0;

void guard_new_file(const std::string& path)
{
    guarding = 0;
    if (path.size() < guarded_path_capacity) {
        std::memcpy(guarded_path.data(), path.c_str(), path.size() + 1);
        guarding = 1;
    }
}

void stop_guarding()
{
    guarding = 0;
}

// Removes the new file, then ends the run by the signal as it would have
// ended without a handler.
extern "C" void remove_new_file_and_end(int signal_number)
{
    if (guarding != 0) {
#ifdef _WIN32
        (void)std::remove(guarded_path.data());
#else
        (void)unlink(guarded_path.data());
#endif
    }
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
}

}  // namespace

#ifdef _WIN32

namespace {

HANDLE handle_of(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// Volume and index of the disk file `handle`.
bool identify_by_handle_information(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == 0) {
        return false;
    }
    identity.device = information.dwVolumeSerialNumber;
    identity.inode = (std::uint64_t{information.nFileIndexHigh} << 32U) | information.nFileIndexLow;
    identity.links = information.nNumberOfLinks;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        identity.kind = FileKind::folder;
    }
    return true;
}

// The same through the newer query. Wine answers only this for a standard
// stream that it inherited as a Unix file (and gives 0 for its volume).
bool identify_by_file_id(HANDLE handle, FileIdentity& identity)
{
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0) {
        return false;
    }
    std::uint64_t index_low = 0;
    std::uint64_t index_high = 0;
    std::memcpy(&index_low, id.FileId.Identifier, sizeof index_low);
    std::memcpy(&index_high, id.FileId.Identifier + sizeof index_low, sizeof index_high);
    identity.device = id.VolumeSerialNumber;
    identity.inode = index_low ^ index_high;
    return true;
}

bool identify_disk_file(HANDLE handle, FileIdentity& identity)
{
    identity.kind = FileKind::regular;
    if (!identify_by_handle_information(handle, identity) && !identify_by_file_id(handle, identity)) {
        return false;
    }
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
// page (UTF-8 under hexsys's manifest): widened the same way, the wide
// calls find the same file.
std::wstring wide_name(const std::string& name)
{
    const auto length = static_cast<int>(name.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0)),
                      L'\0');
    (void)MultiByteToWideChar(CP_ACP, 0, name.data(), length, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

// Opens `name` for `access` alone, sharing it with every other opener.
HANDLE open_for(const std::string& name, DWORD access)
{
    return CreateFileW(wide_name(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

FileLook look_at_name(const std::string& name)
{
    const HANDLE handle = open_for(name, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        FileLook look;
        look.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LookStatus::absent
                                                                                      : LookStatus::failed;
        return look;
    }
    const FileLook look = look_at_handle(handle);
    (void)CloseHandle(handle);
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
    const DWORD attributes = GetFileAttributesW(wide_name(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::string> read_start_of_name(const std::string& name, std::size_t size)
{
    const HANDLE handle = open_for(name, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::string start(size, '\0');
    DWORD got = 0;
    const bool read = ReadFile(handle, start.data(), static_cast<DWORD>(size), &got, nullptr) != 0;
    (void)CloseHandle(handle);
    if (!read) {
        return std::nullopt;
    }
    start.resize(got);
    return start;
}

std::optional<std::string> read_start_of_standard_stream(int /*number*/, std::size_t /*size*/)
{
    return std::nullopt;  // reading it would move its position
}

std::string loop_backing_file(const FileIdentity& /*device*/)
{
    return "";
}

bool is_terminal_device(const FileIdentity& /*device*/)
{
    return false;  // the open console tells: look_at gives FileKind::terminal
}

LinkEnd look_at_link_end(const std::string& name)
{
    return {name, look_at_name(name)};
}

std::string temporary_folder()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        return ".";
    }
    const int size = WideCharToMultiByte(CP_ACP, 0, folder, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    (void)WideCharToMultiByte(CP_ACP, 0, folder, static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

bool may_write(const std::string& name)
{
    return _waccess(wide_name(name).c_str(), 2) == 0;
}

NewFile create_new_file(const std::string& folder)
{
    std::random_device seed;
    std::mt19937 random(seed());
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + "\\.hexsys-";
        for (int n = 0; n < 6; ++n) {
            path += letters[random() % (sizeof letters - 1)];
        }
        // Shared for deleting, so that the Ctrl+C handler can remove it
        // while it is open.
        const HANDLE handle = CreateFileW(wide_name(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            return {};
        }
        const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (descriptor < 0) {
            (void)CloseHandle(handle);
            (void)_wremove(wide_name(path).c_str());
            return {};
        }
        FileHandle file(_fdopen(descriptor, "w+b"));
        if (!file) {
            (void)_close(descriptor);
            (void)_wremove(wide_name(path).c_str());
            return {};
        }
        guard_new_file(path);
        return {std::move(file), path};
    }
    return {};
}

void remove_new_file(const std::string& path)
{
    (void)_wremove(wide_name(path).c_str());
    stop_guarding();
}

void take_attributes(std::FILE* /*new_file*/, const FileIdentity& /*original*/)
{
    // ReplaceFileW keeps the replaced file's attributes and ACL.
}

void take_new_file_mode(std::FILE* /*new_file*/)
{
}

bool rename_into_place(const std::string& path, const std::string& target, bool target_exists)
{
    const std::wstring from = wide_name(path);
    const std::wstring to = wide_name(target);
    const bool replaced =
        (target_exists
         && ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0)
        || MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (replaced) {
        stop_guarding();
    }
    return replaced;
}

// Windows has no SIGPIPE nor SIGXFSZ: there such writes fail by themselves.
void install_signal_handling()
{
    (void)std::signal(SIGINT, remove_new_file_and_end);
    (void)std::signal(SIGTERM, remove_new_file_and_end);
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
    case S_IFBLK:
        return FileKind::block_device;
    case S_IFDIR:
        return FileKind::folder;
    default:
        return FileKind::other;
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
    identity.special = static_cast<std::uint64_t>(status.st_rdev);
    identity.links = static_cast<std::uint64_t>(status.st_nlink);
    identity.mode = static_cast<std::uint32_t>(status.st_mode & 07777U);
    identity.owner = static_cast<std::uint32_t>(status.st_uid);
    identity.group = static_cast<std::uint32_t>(status.st_gid);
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
    return found(status, S_ISCHR(status.st_mode) && isatty(descriptor) != 0);
}

// Up to `size` bytes from the start of `descriptor`, in as many reads as
// the system needs; those read before a read fails, if any, since they
// still tell how the file begins.
std::optional<std::string> read_start(int descriptor, std::size_t size)
{
    std::string start(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t count = pread(descriptor, start.data() + got, size - got, static_cast<off_t>(got));
        if (count < 0 && got == 0) {
            return std::nullopt;
        }
        if (count < 0) {
            break;
        }
        if (count == 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    start.resize(got);
    return start;
}

// Opens `name` for reading only, without waiting (a FIFO) and without
// making a terminal the controlling one.
int open_to_look(const std::string& name)
{
    return open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

std::optional<std::string> read_start_of_descriptor_name(const std::string& name, std::size_t size)
{
    const int descriptor = open_to_look(name);
    if (descriptor < 0) {
        return std::nullopt;
    }
    auto start = read_start(descriptor, size);
    (void)close(descriptor);
    return start;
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

std::optional<std::string> read_start_of_name(const std::string& name, std::size_t size)
{
    return read_start_of_descriptor_name(name, size);
}

// A stream opened for writing only (`>> file`) reads through its name in
// /proc, where Linux has one.
std::optional<std::string> read_start_of_standard_stream(int number, std::size_t size)
{
    if (auto start = read_start(number, size)) {
        return start;
    }
    return read_start_of_descriptor_name("/proc/self/fd/" + std::to_string(number), size);
}

std::string loop_backing_file(const FileIdentity& device)
{
    if (device.kind != FileKind::block_device) {
        return "";
    }
    const auto special = static_cast<dev_t>(device.special);
    const std::string attribute = "/sys/dev/block/" + std::to_string(major(special)) + ":"
                                  + std::to_string(minor(special)) + "/loop/backing_file";
    auto name = read_start_of_descriptor_name(attribute, PATH_MAX);
    if (!name || name->empty()) {
        return "";
    }
    if (name->back() == '\n') {
        name->pop_back();
    }
    return *name;
}

// Opening a device can do more than reading its attributes would (a
// watchdog starts, a tape rewinds): the system's device classes tell.
bool is_terminal_device(const FileIdentity& device)
{
    if (device.kind != FileKind::device) {
        return false;
    }
    const auto special = static_cast<dev_t>(device.special);
    const unsigned int kind = major(special);
    // Linux numbers the pseudo-terminals' devices 136 to 143.
    if (kind >= 136 && kind <= 143) {
        return true;
    }
    const std::string subsystem =
        "/sys/dev/char/" + std::to_string(kind) + ":" + std::to_string(minor(special)) + "/subsystem";
    std::array<char, PATH_MAX> class_name{};
    const ssize_t length = readlink(subsystem.c_str(), class_name.data(), class_name.size() - 1);
    const std::string_view link(class_name.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    return link.size() >= 4 && link.substr(link.size() - 4) == "/tty";
}

namespace {

FileLook absent_or_failed()
{
    FileLook look;
    look.status = errno == ENOENT || errno == ENOTDIR ? LookStatus::absent : LookStatus::failed;
    return look;
}

// The name the symbolic link `link` leads to, relative to its folder; none
// where it cannot be read.
std::optional<std::string> next_name(const std::string& link)
{
    std::string next(PATH_MAX, '\0');
    const ssize_t length = readlink(link.c_str(), next.data(), next.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= next.size()) {
        return std::nullopt;
    }
    next.resize(static_cast<std::size_t>(length));
    if (next.front() == '/' || link.find('/') == std::string::npos) {
        return next;
    }
    return folder_of(link) + "/" + next;
}

// The last name of the chain of links that begins at the link `name`.
LinkEnd follow_links(const std::string& name, const FileLook& look)
{
    LinkEnd end{name, look};
    // As many links as the system follows in one name.
    for (int hops = 0; hops < 40; ++hops) {
        const auto next = next_name(end.target);
        if (!next) {
            end.look.status = LookStatus::failed;
            return end;
        }
        end.target = *next;
        struct stat status {};
        if (lstat(end.target.c_str(), &status) != 0) {
            return end;
        }
        if (!S_ISLNK(status.st_mode)) {
            return end;
        }
    }
    end.look.status = LookStatus::failed;
    return end;
}

}  // namespace

// One lstat for a name that is no link, the common case.
LinkEnd look_at_link_end(const std::string& name)
{
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0) {
        return {name, absent_or_failed()};
    }
    if (!S_ISLNK(status.st_mode)) {
        return {name, found(status, false)};
    }
    const FileLook look = look_at_name(name);
    if (look.status == LookStatus::failed
        || (look.status == LookStatus::found && look.identity.kind != FileKind::regular)) {
        return {name, look};
    }
    return follow_links(name, look);
}

std::string temporary_folder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool may_write(const std::string& name)
{
    return faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
}

namespace {

// The signals that end a run: their handler removes the new file.
constexpr std::array<int, 3> ending_signals = {SIGINT, SIGTERM, SIGHUP};

// Makes a new file from `path`, a template that it completes, and guards
// it. The signals wait meanwhile: one that came between the file's making
// and its guard would leave the file behind.
int make_guarded_file(std::string& path)
{
    sigset_t ending{};
    sigset_t before{};
    (void)sigemptyset(&ending);
    for (const int signal_number : ending_signals) {
        (void)sigaddset(&ending, signal_number);
    }
    (void)sigprocmask(SIG_BLOCK, &ending, &before);
    const int descriptor = mkostemp(path.data(), O_CLOEXEC);
    if (descriptor >= 0) {
        guard_new_file(path);
    }
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    return descriptor;
}

}  // namespace

NewFile create_new_file(const std::string& folder)
{
    // In the current folder, a name short enough to need no allocation.
    std::string path = folder == "." ? "" : folder + (folder.back() == '/' ? "" : "/");
    path += ".hexsys-XXXXXX";
    const int descriptor = make_guarded_file(path);
    if (descriptor < 0) {
        return {};
    }
    FileHandle file(fdopen(descriptor, "w+b"));
    if (!file) {
        (void)close(descriptor);
        remove_new_file(path);
        return {};
    }
    return {std::move(file), path};
}

void remove_new_file(const std::string& path)
{
    (void)unlink(path.c_str());
    stop_guarding();
}

void take_attributes(std::FILE* new_file, const FileIdentity& original)
{
    const int descriptor = fileno(new_file);
    // The owner first: a change of owner may clear the set-user-ID bits.
    (void)fchown(descriptor, static_cast<uid_t>(original.owner), static_cast<gid_t>(original.group));
    (void)fchmod(descriptor, static_cast<mode_t>(original.mode));
}

void take_new_file_mode(std::FILE* new_file)
{
    const mode_t mask = umask(0);
    (void)umask(mask);
    (void)fchmod(fileno(new_file), static_cast<mode_t>(0666U & ~static_cast<unsigned>(mask)));
}

bool rename_into_place(const std::string& path, const std::string& target, bool /*target_exists*/)
{
    if (rename(path.c_str(), target.c_str()) != 0) {
        return false;
    }
    stop_guarding();
    return true;
}

void install_signal_handling()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal_number : ending_signals) {
        struct sigaction action {};
        struct sigaction before {};
        action.sa_handler = remove_new_file_and_end;
        (void)sigemptyset(&action.sa_mask);
        // One that the caller ignores (nohup) stays ignored.
        if (sigaction(signal_number, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
            (void)sigaction(signal_number, &before, nullptr);
        }
    }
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
