// SPDX-License-Identifier: MIT
// The run over two named files, and the guards that keep it from
// destroying what it must not touch.
#include "file_conversion.hpp"

#include <optional>
#include <utility>

#include "core/conversion.hpp"
#include "core/dos_text.hpp"
#include "core/system_file.hpp"
#include "file_streams.hpp"
#include "file_system.hpp"

namespace hexsys {

namespace {

constexpr int standard_output = 1;
constexpr int standard_error = 2;

// The source block (64 KiB) and the destination's block (128 KiB). A run
// converts one file, so they live in static storage: on the stack, where
// the conversion of a stream puts them, the stack has to grow to take them,
// which costs a small conversion a tenth of its time. convert_files() is
// therefore for one conversion at a time.
std::optional<DosTextStream> text;
std::optional<SystemFileWriter> writer;

// The blocks' owners refer to one call's files: they end with it, whichever
// way it returns.
struct BlockOwnersReset {
    BlockOwnersReset() = default;
    BlockOwnersReset(const BlockOwnersReset&) = delete;
    BlockOwnersReset& operator=(const BlockOwnersReset&) = delete;
    ~BlockOwnersReset()
    {
        writer.reset();
        text.reset();
    }
};

struct OpenFile {
    FileHandle handle;
    FileIdentity identity;
};

// One FIFO as source and destination would make hexsys wait for ever in
// opening it, for a writer that is hexsys itself: the names tell it first.
// Standard input is open already.
Outcome refuse_one_fifo_by_name(const std::string& infile_name, const std::string& outfile_name)
{
    if (infile_name == standard_input_name) {
        return std::nullopt;
    }
    const FileLook source = look_at_name(infile_name);
    if (source.status == LookStatus::failed) {
        return Error{ErrorKind::cannot_open_source, infile_name};
    }
    if (source.status == LookStatus::absent || source.identity.kind != FileKind::fifo) {
        return std::nullopt;
    }
    const FileLook destination = look_at_name(outfile_name);
    if (destination.status == LookStatus::failed) {
        return Error{ErrorKind::cannot_open_destination, outfile_name};
    }
    if (destination.status == LookStatus::found && same_file(source.identity, destination.identity)) {
        return Error{ErrorKind::same_file};
    }
    return std::nullopt;
}

// The file `name` names, or standard input for standard_input_name, in
// binary mode: the DOS text rules are applied by the reader itself. On
// Windows a folder gives an OpenFile without a handle, which reads as an
// error.
Outcome open_source(const std::string& name, OpenFile& source)
{
    std::FILE* opened = name == standard_input_name ? binary_standard_input() : std::fopen(name.c_str(), "rb");
    source.handle = unbuffered(FileHandle(opened));
    if (!source.handle) {
        return is_folder_refused_as_file(name) ? Outcome{} : Error{ErrorKind::cannot_open_source, name};
    }
    const FileLook look = look_at(source.handle.get());
    if (look.status != LookStatus::found) {
        return Error{ErrorKind::cannot_open_source, name};
    }
    source.identity = look.identity;
    return std::nullopt;
}

// Truncating the source would destroy it; writing to the file of standard
// output or standard error would mix the data with the messages, which go
// there later, and lose either. A device such as /dev/null holds nothing
// to lose.
Outcome refuse_guarded_destination(const FileIdentity& source, const FileIdentity& destination,
                                   const std::string& name)
{
    if (same_file(source, destination)) {
        return Error{ErrorKind::same_file};
    }
    for (const int stream : {standard_output, standard_error}) {
        const FileLook look = look_at_standard_stream(stream);
        if (look.status == LookStatus::failed
            || (look.status == LookStatus::found && destination.kind != FileKind::device
                && same_file(look.identity, destination))) {
            return Error{ErrorKind::cannot_open_destination, name};
        }
    }
    return std::nullopt;
}

// A destination that cannot be opened; a folder is named in the cause,
// which says how to name a file in it.
Error refused_destination(const std::string& name)
{
    Error refusal{ErrorKind::cannot_open_destination, name};
    if (is_folder(name)) {
        refusal.cause.reason = Reason::destination_is_folder;
        refusal.cause_subject = name;
    }
    return refusal;
}

// Opens the destination without truncating it, locks it, and truncates it
// only once the guards have passed on the open file, so that nothing can
// put another file under the name in between.
Outcome open_destination(const std::string& name, const FileIdentity& source, OpenFile& destination)
{
    if (name == standard_input_name) {
        return Error{ErrorKind::cannot_open_destination, name};
    }
    FileHandle file = unbuffered(open_untruncated(name));
    if (!file) {
        return refused_destination(name);
    }
    // Locked before it is looked at: a run that waited for another sees the
    // file as that one left it.
    const bool locked = lock_for_writing(file.get());
    const FileLook look = look_at(file.get());
    const bool holds_data = look.identity.kind == FileKind::regular;
    if (look.status != LookStatus::found || (holds_data && !locked)) {
        return Error{ErrorKind::cannot_open_destination, name};
    }
    if (auto refusal = refuse_guarded_destination(source, look.identity, name)) {
        return refusal;
    }
    if (holds_data && !truncate_to_empty(file.get())) {
        return Error{ErrorKind::cannot_open_destination, name};
    }
    destination.handle = std::move(file);
    destination.identity = look.identity;
    return std::nullopt;
}

// A read error of `source` with the reason the system gave for it.
Error with_system_reason(Error error, const FileSource& source)
{
    error.cause = Cause{Reason::read_failed, {static_cast<std::uint64_t>(source.error_number())}};
    return error;
}

}  // namespace

Outcome convert_files(const std::string& infile_name, const std::string& outfile_name,
                      std::uint32_t startaddr, Rules rules)
{
    if (auto refusal = refuse_one_fifo_by_name(infile_name, outfile_name)) {
        return refusal;
    }
    OpenFile input;
    if (auto failure = open_source(infile_name, input)) {
        return failure;
    }
    const BlockOwnersReset reset_blocks;
    FileSource source(input.handle.get());
    // The first block is read before the destination is touched: a source
    // that cannot be read at all leaves it as it was.
    (void)text.emplace(source).buffered();
    if (source.failed()) {
        return with_system_reason(Error{ErrorKind::error_reading, "", Location{1, 1}}, source);
    }
    OpenFile output;
    if (auto failure = open_destination(outfile_name, input.identity, output)) {
        return failure;
    }
    FileSink destination(output.handle.get());
    if (auto failure = convert(*text, writer.emplace(destination, startaddr), rules)) {
        return failure->kind == ErrorKind::error_reading ? with_system_reason(*failure, source) : failure;
    }
    // Closing writes nothing more, but the system may report a failed
    // write only now (a full disk on a network file system, say). The lock
    // ends with the file.
    if (std::fclose(output.handle.release()) != 0) {
        return Error{ErrorKind::error_writing};
    }
    return std::nullopt;
}

}  // namespace hexsys
