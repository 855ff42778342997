// SPDX-License-Identifier: MIT
// Where a conversion writes, so that a failed run leaves the destination as
// it was: into a new file beside it that one rename puts in place on
// success, or, where a rename cannot serve a regular file, into a new file
// that is then copied over the destination in place; a destination that
// holds no data of its own (a device, a FIFO) is written in place.
#pragma once

#include <cstdio>
#include <string>

#include "core/error.hpp"
#include "file_streams.hpp"
#include "file_system.hpp"

namespace hexsys {

enum class Placement {
    rename_new_file,     // a new file in the destination's folder, renamed over it
    copy_over_in_place,  // a new file, copied over the destination (other hard links, another device)
    write_in_place,      // the destination itself: no regular file
};

// The destination as looked at before anything was opened for writing.
struct DestinationLook {
    std::string name;    // as given, for the messages
    std::string target;  // where the result goes: a symbolic link's target
    FileLook look;       // of `target`
};

// The same-file guard, asked again where the result is about to go: of a
// file opened for writing in place, before a byte of it changes, and of the
// destination's name just before the new file is put there.
class DestinationGuard {
public:
    DestinationGuard() = default;
    DestinationGuard(const DestinationGuard&) = delete;
    DestinationGuard& operator=(const DestinationGuard&) = delete;
    virtual ~DestinationGuard() = default;

    [[nodiscard]] virtual Outcome check_open_file(const FileIdentity& identity) const = 0;
    [[nodiscard]] virtual Outcome check_name_again() const = 0;
};

// How the result reaches `destination`, decided by looking.
[[nodiscard]] Placement placement_for(const DestinationLook& destination);

// The file a run writes while it converts, and its way into place. A
// result that was not put in place is removed when this goes.
class Destination {
public:
    Destination() = default;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    ~Destination();

    // Opens what the conversion writes for `destination`: the new file, or
    // for write_in_place the destination itself, opened without truncation,
    // locked, passed by `guard` and truncated. `guard` outlives this.
    [[nodiscard]] Outcome open(const DestinationLook& destination, Placement placement,
                               const DestinationGuard& guard);

    [[nodiscard]] std::FILE* file() const { return written_.get(); }
    [[nodiscard]] Placement placement() const { return placement_; }

    // Closes what was written and, for a new file, puts it in place: one
    // rename, or the copy over the destination where a rename cannot serve
    // it, each behind the guard once more.
    [[nodiscard]] Outcome put_in_place();

private:
    [[nodiscard]] Outcome open_in_place(FileHandle& opened) const;
    [[nodiscard]] Outcome open_new_file(const std::string& folder);
    [[nodiscard]] Outcome finish_new_file();
    [[nodiscard]] Outcome copy_over_in_place();
    void remove_new_file_if_any();

    DestinationLook destination_;
    Placement placement_ = Placement::write_in_place;
    const DestinationGuard* guard_ = nullptr;
    FileHandle written_;
    std::string new_file_path_;  // empty once removed or put in place
};

}  // namespace hexsys
