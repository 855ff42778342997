// SPDX-License-Identifier: MIT
// What hexsys asks of the system beyond C stdio, in the one place that has
// code for each system: telling which file a name or an open stream leads
// to without opening it for writing, making the new file beside the
// destination and putting it in place with one rename, writing a file in
// place (opened without truncation, locked, truncated), and the signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "file_streams.hpp"

namespace hexsys {

enum class FileKind {
    regular,       // holds data
    fifo,          // a named pipe
    terminal,      // a terminal (a console on Windows)
    device,        // another character device: /dev/null, NUL
    block_device,  // a disk, or a loop device over a file
    folder,
    other,         // pipes, sockets
};

// What the same-file rule compares, and what a destination's replacement
// keeps of the file it replaces.
struct FileIdentity {
    FileKind kind = FileKind::other;
    // False where the system tells no identity (Windows: anything but a
    // disk file); such a file is never the same as another.
    bool comparable = false;
    std::uint64_t device = 0;  // POSIX: st_dev; Windows: the volume's serial number
    std::uint64_t inode = 0;   // POSIX: st_ino; Windows: the file index
    std::uint64_t special = 0; // POSIX: st_rdev of a device
    std::uint64_t links = 1;   // the names the file has
    std::uint32_t mode = 0;    // POSIX: the permission bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

enum class LookStatus {
    found,
    absent,  // no such file, or the stream is not open
    failed,  // the file is there, but the system could not tell what it is
};

struct FileLook {
    LookStatus status = LookStatus::failed;
    FileIdentity identity;
};

enum class Sameness {
    different,
    same,
    // The inode number agrees on another device: a FUSE mount (bindfs) or
    // an overlay mount shows a file of another file system so, and two
    // tmpfs mounts number their files alike. The content decides.
    same_inode_elsewhere,
};

// Whether `first` and `second` are one file. POSIX: device and inode;
// Windows: volume serial number and file index (Wine shows a standard
// stream on volume 0: another device).
[[nodiscard]] Sameness compare_files(const FileIdentity& first, const FileIdentity& second);

// The file `name` leads to (symbolic links followed), without opening it
// for writing: no overlay copy-up, no truncation, and no FIFO opened.
[[nodiscard]] FileLook look_at_name(const std::string& name);

// The file that `file` has open.
[[nodiscard]] FileLook look_at(std::FILE* file);

// The file of standard output (1) or standard error (2) as the system has
// it open; `absent` if the stream is not open.
[[nodiscard]] FileLook look_at_standard_stream(int number);

// Whether `name` leads to an existing file that is not a folder (symbolic
// links followed). A name the system cannot look up counts as none.
[[nodiscard]] bool names_existing_file(const std::string& name);

// The first `size` bytes (fewer at its end) of the regular file `name`,
// opened for reading only; none if it cannot be read.
[[nodiscard]] std::optional<std::string> read_start_of_name(const std::string& name, std::size_t size);

// The same for the file of standard output or error, which may be open for
// writing only; none where it cannot be read.
[[nodiscard]] std::optional<std::string> read_start_of_standard_stream(int number, std::size_t size);

// The file a loop device shows, where `device` is one; empty otherwise.
[[nodiscard]] std::string loop_backing_file(const FileIdentity& device);

// Whether the character device `device` is a terminal, told without
// opening it (a pseudo-terminal, or a device of the tty class). Where the
// system does not tell, false: the open file tells then.
[[nodiscard]] bool is_terminal_device(const FileIdentity& device);

// Where a destination's result goes, and what is there now.
struct LinkEnd {
    std::string target;
    FileLook look;
};

// The file `name` names, looked at as look_at_name() does. A regular file,
// or nothing, behind symbolic links gives the name the last link leads to,
// for a dangling link too, so that a file put there replaces the link's
// target and the link stays; anything else (a device, /dev/stdout) gives
// `name` itself, through which it is written in place.
[[nodiscard]] LinkEnd look_at_link_end(const std::string& name);

// The folder that holds `name`: "." for a name without one.
[[nodiscard]] std::string folder_of(const std::string& name);

// The system's folder for temporary files.
[[nodiscard]] std::string temporary_folder();

// Whether this user may write the existing file `name`.
[[nodiscard]] bool may_write(const std::string& name);

// A new, empty file in `folder` under a short name of its own
// (.hexsys-XXXXXX), readable and writable by its owner alone, open for
// writing and reading back; `path` is its name. No handle where the folder
// takes no new file. Until it is removed or put in place, SIGINT, SIGTERM
// and SIGHUP remove it before they end the run.
struct NewFile {
    FileHandle handle;
    std::string path;
};
[[nodiscard]] NewFile create_new_file(const std::string& folder);

// Removes the new file at `path` and stops guarding it.
void remove_new_file(const std::string& path);

// Gives the new file the permission bits (and owner and group where the
// system lets it) of `original`, the file it replaces; best effort.
void take_attributes(std::FILE* new_file, const FileIdentity& original);

// Gives the new file the permission bits any program's new file gets
// (0666 less the umask).
void take_new_file_mode(std::FILE* new_file);

// Puts the closed new file `path` in the place of `target` with one rename
// (ReplaceFileW over an existing file on Windows, which keeps its ACL);
// false if the system refused, and the new file is still at `path`.
[[nodiscard]] bool rename_into_place(const std::string& path, const std::string& target, bool target_exists);

// Ends the signals of a failed write (SIGPIPE, SIGXFSZ), so that the write
// fails and the run reports it, and has SIGINT, SIGTERM and SIGHUP remove
// the new file before they end the run as they would.
void install_signal_handling();

// Standard input, switched to binary where the system has a text mode.
[[nodiscard]] std::FILE* binary_standard_input();

// Opens (or creates) `name` for writing in binary, keeping what it holds.
[[nodiscard]] FileHandle open_untruncated(const std::string& name);

// Waits for and takes the one lock for writing `file` (flock; LockFileEx on
// Windows), held until the file is closed. False if the system has none for
// this file.
[[nodiscard]] bool lock_for_writing(std::FILE* file);

// Cuts `file`, open for writing at its start, to length 0.
[[nodiscard]] bool truncate_to_empty(std::FILE* file);

}  // namespace hexsys
