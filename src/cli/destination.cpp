// SPDX-License-Identifier: MIT
// The new file, its rename into place, and the copy over a destination
// that a rename cannot serve.
#include "destination.hpp"

#include <utility>
#include <vector>

namespace hexsys {

namespace {

// The blocks of the copy over the destination.
constexpr std::size_t copy_block_size = std::size_t{128} * 1024;

Error cannot_open(const DestinationLook& destination)
{
    return Error{ErrorKind::cannot_open_destination, destination.name};
}

// Copies all of `from`, from its start, to `to`. Its block is taken only
// here, as few runs copy.
bool copy_all(std::FILE* from, FileSink& to)
{
    std::vector<unsigned char> block(copy_block_size);
    if (std::fseek(from, 0, SEEK_SET) != 0) {
        return false;
    }
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), from);
        if (got > 0 && !to.write(block.data(), got)) {
            return false;
        }
        if (got < block.size()) {
            return std::ferror(from) == 0;
        }
    }
}

}  // namespace

// A rename replaces a name: a file with other hard links would lose them,
// and a file on another device than its folder (a single bind-mounted
// file) cannot be renamed over.
Placement placement_for(const DestinationLook& destination)
{
    if (destination.look.status != LookStatus::found) {
        return Placement::rename_new_file;
    }
    const FileIdentity& identity = destination.look.identity;
    if (identity.kind != FileKind::regular) {
        return Placement::write_in_place;
    }
    const FileLook folder = look_at_name(folder_of(destination.target));
    if (identity.links > 1 || folder.status != LookStatus::found || folder.identity.device != identity.device) {
        return Placement::copy_over_in_place;
    }
    return Placement::rename_new_file;
}

Destination::~Destination()
{
    written_.reset();
    remove_new_file_if_any();
}

void Destination::remove_new_file_if_any()
{
    if (!new_file_path_.empty()) {
        remove_new_file(new_file_path_);
        new_file_path_.clear();
    }
}

Outcome Destination::open(const DestinationLook& destination, Placement placement, const DestinationGuard& guard)
{
    destination_ = destination;
    placement_ = placement;
    guard_ = &guard;
    if (placement == Placement::write_in_place) {
        return open_in_place(written_);
    }
    auto beside = open_new_file(folder_of(destination.target));
    if (!beside || destination.look.status != LookStatus::found) {
        return beside;
    }
    // A folder that takes no new file leaves nothing to rename: the result
    // is made in the temporary folder and copied over the existing file.
    placement_ = Placement::copy_over_in_place;
    return open_new_file(temporary_folder());
}

// A new file in `folder` to write, or the error if it takes none.
Outcome Destination::open_new_file(const std::string& folder)
{
    NewFile made = create_new_file(folder);
    FileHandle opened = unbuffered(std::move(made.handle));
    if (!opened) {
        if (!made.path.empty()) {
            remove_new_file(made.path);
        }
        return cannot_open(destination_);
    }
    written_ = std::move(opened);
    new_file_path_ = made.path;
    return std::nullopt;
}

// Opened without truncation and locked before it is looked at, so that a
// run that waited for another sees the file as that one left it, and
// nothing can put another file under the name between the guard and the
// truncation.
Outcome Destination::open_in_place(FileHandle& opened) const
{
    FileHandle target = unbuffered(open_untruncated(destination_.target));
    if (!target) {
        return cannot_open(destination_);
    }
    const bool locked = lock_for_writing(target.get());
    const FileLook look = look_at(target.get());
    const bool holds_data = look.identity.kind == FileKind::regular;
    if (look.status != LookStatus::found || (holds_data && !locked)) {
        return cannot_open(destination_);
    }
    if (auto refusal = guard_->check_open_file(look.identity)) {
        return refusal;
    }
    if (holds_data && !truncate_to_empty(target.get())) {
        return cannot_open(destination_);
    }
    opened = std::move(target);
    return std::nullopt;
}

// A new file to be renamed gets the mode (and owner) it will keep before
// it is closed; while it was written only its owner could read it. One to
// be copied over the destination is read back, and the destination keeps
// its own.
Outcome Destination::finish_new_file()
{
    if (placement_ == Placement::copy_over_in_place) {
        return std::nullopt;
    }
    if (destination_.look.status == LookStatus::found) {
        take_attributes(written_.get(), destination_.look.identity);
    } else {
        take_new_file_mode(written_.get());
    }
    // The system may report a failed write only when the file is closed (a
    // full disk on a network file system, say).
    if (std::fclose(written_.release()) != 0) {
        return Error{ErrorKind::error_writing};
    }
    return std::nullopt;
}

Outcome Destination::put_in_place()
{
    if (placement_ == Placement::write_in_place) {
        return std::fclose(written_.release()) == 0 ? Outcome{} : Error{ErrorKind::error_writing};
    }
    if (auto failure = finish_new_file()) {
        return failure;
    }
    if (auto refusal = guard_->check_name_again()) {
        return refusal;
    }
    const bool exists = destination_.look.status == LookStatus::found;
    if (placement_ == Placement::rename_new_file) {
        if (rename_into_place(new_file_path_, destination_.target, exists)) {
            new_file_path_.clear();
            return std::nullopt;
        }
        if (!exists) {
            return cannot_open(destination_);
        }
        // A rename the system refuses (a sticky folder, a mount point):
        // the new file is copied over the destination instead.
        written_ = unbuffered(FileHandle(std::fopen(new_file_path_.c_str(), "rb")));
        if (!written_) {
            return cannot_open(destination_);
        }
    }
    return copy_over_in_place();
}

// The destination is written in place only now, from the complete result.
Outcome Destination::copy_over_in_place()
{
    FileHandle target;
    if (auto failure = open_in_place(target)) {
        return failure;
    }
    FileSink sink(target.get());
    if (!copy_all(written_.get(), sink)) {
        return Error{ErrorKind::error_writing};
    }
    written_.reset();
    remove_new_file_if_any();
    return std::fclose(target.release()) == 0 ? Outcome{} : Error{ErrorKind::error_writing};
}

}  // namespace hexsys
