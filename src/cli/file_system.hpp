// SPDX-License-Identifier: MIT
// What hexsys asks of the system's files beyond C stdio, in the one place
// that has code for each system: opening the destination without
// truncating it, locking and truncating it, and telling which file a name
// or an open stream leads to, so that a run never truncates its own source
// nor the file its messages go to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "file_streams.hpp"

namespace hexsys {

enum class FileKind {
    regular,   // holds data: a destination of this kind is locked and truncated
    fifo,      // a named pipe
    terminal,  // a terminal (a console on Windows)
    device,    // another device: /dev/null, NUL
    other,     // pipes, sockets, folders
};

// What the same-file rule compares.
struct FileIdentity {
    FileKind kind = FileKind::other;
    // False where the system tells no identity (Windows: anything but a
    // disk file); such a file is never the same as another.
    bool comparable = false;
    std::uint64_t device = 0;  // POSIX: st_dev; Windows: the volume's serial number
    std::uint64_t inode = 0;   // POSIX: st_ino; Windows: the file index
    std::uint64_t size = 0;
    // The last modification: POSIX in seconds and nanoseconds; Windows in
    // 100 ns steps, all in modified_seconds.
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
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

// Whether `first` and `second` are one file. POSIX: device and inode agree,
// or, on another device, inode, size and modification time to the
// nanosecond agree, as a FUSE mount (bindfs) or an overlay mount shows a
// file of another. Windows: volume serial number and file index agree.
[[nodiscard]] bool same_file(const FileIdentity& first, const FileIdentity& second);

// The file `name` leads to, without opening it (symbolic links followed).
// Only POSIX systems have FIFOs, whose opening can wait for ever; Windows
// gives `absent`, and the open file tells.
[[nodiscard]] FileLook look_at_name(const std::string& name);

// The file that `file` has open.
[[nodiscard]] FileLook look_at(std::FILE* file);

// The file of standard output (1) or standard error (2) as the system has
// it open; `absent` if the stream is not open.
[[nodiscard]] FileLook look_at_standard_stream(int number);

// Whether `name` leads to a folder (symbolic links followed).
[[nodiscard]] bool is_folder(const std::string& name);

// Whether `name` leads to an existing file that is not a folder (symbolic
// links followed). A name the system cannot look up counts as none.
[[nodiscard]] bool names_existing_file(const std::string& name);

// Whether `name` is a folder that the system would not open as a file.
// POSIX systems open a folder, and reading it fails; Windows refuses to
// open one. A folder as the source is the same read error on both.
[[nodiscard]] bool is_folder_refused_as_file(const std::string& name);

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
