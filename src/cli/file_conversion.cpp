// SPDX-License-Identifier: MIT
// The run over two named files, and the guards that keep it from
// destroying what it must not touch. The checks come in this order, the
// first that applies deciding: the source opens and its first block reads;
// standard output and error are not the source; the destination is not the
// source nor the file of the messages; it is no terminal; it holds no
// S-records; then the conversion, into the file that is put in place only
// once it is complete.
#include "file_conversion.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "core/conversion.hpp"
#include "core/dos_text.hpp"
#include "core/system_file.hpp"
#include "destination.hpp"
#include "file_streams.hpp"
#include "file_system.hpp"

namespace hexsys {

namespace {

constexpr int standard_output = 1;
constexpr int standard_error = 2;

// How much of two files' starts the same-file guard compares.
constexpr std::size_t compared_start_size = 4096;

// The source block (64 KiB) and the destination's block (128 KiB). A run
// converts one file, so they live in static storage: on the stack, where
// the conversion of a stream puts them, the stack has to grow to take them.
// convert_files() is therefore for one conversion at a time.
std::optional<DosTextStream> text;
std::optional<SystemFileWriter> writer;
std::optional<AddressPlacement> placement;

// The blocks' owners refer to one call's files: they end with it, whichever
// way it returns.
struct BlockOwnersReset {
    BlockOwnersReset() = default;
    BlockOwnersReset(const BlockOwnersReset&) = delete;
    BlockOwnersReset& operator=(const BlockOwnersReset&) = delete;
    ~BlockOwnersReset()
    {
        writer.reset();
        placement.reset();
        text.reset();
    }
};

struct OpenSource {
    FileHandle handle;
    FileIdentity identity;
};

// The source as the guards compare it: which file it is, and how it begins.
struct SourceLook {
    FileIdentity identity;
    std::string start;
};

// Standard output and standard error as the system has them open.
using StreamLooks = std::array<FileLook, 2>;

// Whether `other`, whose first `size` bytes `read_start(size)` reads, is
// the source. An equal inode number on another device is the source unless the
// two starts differ: a FUSE or overlay mount shows the same file so, while
// two tmpfs mounts number different files alike. Only the bytes both starts
// hold are compared, as a mount whose cached size is stale reads short; an
// empty start and one that is not differ.
template <typename StartReader>
bool is_the_source(const SourceLook& source, const FileIdentity& other, const StartReader& read_start)
{
    switch (compare_files(source.identity, other)) {
    case Sameness::different:
        return false;
    case Sameness::same:
        return true;
    case Sameness::same_inode_elsewhere:
        break;
    }
    if (other.kind != FileKind::regular) {
        return true;
    }
    // A byte at least: an empty source is not a file that holds one.
    const std::optional<std::string> start = read_start(std::max<std::size_t>(source.start.size(), 1));
    if (!start) {
        return true;
    }
    if (start->empty() || source.start.empty()) {
        return start->empty() && source.start.empty();
    }
    return source.start.compare(0, start->size(), *start) == 0;
}

// Reads the start of the file `name`, for is_the_source().
auto start_of(const std::string& name)
{
    return [&name](std::size_t size) { return read_start_of_name(name, size); };
}

Error cannot_open_destination(const std::string& name, Reason reason = Reason::unstated)
{
    return Error{ErrorKind::cannot_open_destination, name, {}, Cause{reason, {}}};
}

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
        return cannot_open_destination(outfile_name);
    }
    if (destination.status == LookStatus::found
        && compare_files(source.identity, destination.identity) != Sameness::different) {
        return Error{ErrorKind::same_file};
    }
    return std::nullopt;
}

// A folder as the source is a read error, with the system's reason.
Error folder_as_source()
{
    return Error{ErrorKind::error_reading, "", Location{1, 1}, Cause{Reason::read_failed, {EISDIR}}};
}

// The file `name` names, or standard input for standard_input_name, in
// binary mode: the DOS text rules are applied by the reader itself. A
// folder fails here, whether the system opens it (POSIX) or not (Windows).
Outcome open_source(const std::string& name, OpenSource& source)
{
    std::FILE* opened = name == standard_input_name ? binary_standard_input() : std::fopen(name.c_str(), "rb");
    source.handle = unbuffered(FileHandle(opened));
    if (!source.handle) {
        const FileLook look = look_at_name(name);
        const bool folder = look.status == LookStatus::found && look.identity.kind == FileKind::folder;
        return folder ? folder_as_source() : Error{ErrorKind::cannot_open_source, name};
    }
    const FileLook look = look_at(source.handle.get());
    if (look.status != LookStatus::found) {
        return Error{ErrorKind::cannot_open_source, name};
    }
    source.identity = look.identity;
    return look.identity.kind == FileKind::folder ? Outcome{folder_as_source()} : std::nullopt;
}

// Messages appended to the source would change it: such a run is refused
// before the first byte is printed, its message on the other stream. Only a
// regular file holds data to lose: a terminal may well be both.
Outcome refuse_streams_at_source(const SourceLook& source, const StreamLooks& streams)
{
    if (source.identity.kind != FileKind::regular) {
        return std::nullopt;
    }
    for (const int number : {standard_output, standard_error}) {
        const FileLook& stream = streams.at(static_cast<std::size_t>(number - 1));
        if (stream.status == LookStatus::found
            && is_the_source(source, stream.identity,
                             [number](std::size_t size) { return read_start_of_standard_stream(number, size); })) {
            const Reason reason =
                number == standard_output ? Reason::standard_output_is_source : Reason::standard_error_is_source;
            return Error{ErrorKind::same_file, "", {}, Cause{reason, {}}};
        }
    }
    return std::nullopt;
}

// Writing the source would destroy it (a loop device shows its backing
// file); writing the file of standard output or standard error would mix
// the data with the messages and lose either. A device such as /dev/null
// holds nothing to lose. `identity` is the destination's, looked at by name
// or open; a terminal is refused too (the open file tells on Windows).
Outcome guard_destination(const SourceLook& source, const DestinationLook& destination, const FileIdentity& identity,
                          const StreamLooks& streams)
{
    const std::string& name = destination.name;
    if (is_the_source(source, identity, start_of(destination.target))) {
        return Error{ErrorKind::same_file};
    }
    const std::string backing = loop_backing_file(identity);
    if (!backing.empty()) {
        const FileLook look = look_at_name(backing);
        if (look.status != LookStatus::absent && is_the_source(source, look.identity, start_of(backing))) {
            return Error{ErrorKind::same_file};
        }
    }
    const auto is_the_stream = [&identity](const FileLook& stream) {
        return stream.status == LookStatus::failed
               || (stream.status == LookStatus::found && identity.kind != FileKind::device
                   && compare_files(stream.identity, identity) != Sameness::different);
    };
    if (std::any_of(streams.begin(), streams.end(), is_the_stream)) {
        return cannot_open_destination(name);
    }
    if (identity.kind == FileKind::terminal) {
        return cannot_open_destination(name, Reason::destination_is_terminal);
    }
    return std::nullopt;
}

// A system file begins with 00; S-record text with S and a type digit,
// perhaps behind a UTF-8 byte-order mark: a destination that does is most
// likely the source, the names given the wrong way round.
bool holds_records(const std::string& name)
{
    const auto start = read_start_of_name(name, 5);
    if (!start) {
        return false;
    }
    std::string_view begins(*start);
    if (begins.substr(0, 3) == "\xEF\xBB\xBF") {
        begins.remove_prefix(3);
    }
    return begins.size() >= 2 && begins[0] == 'S' && begins[1] >= '0' && begins[1] <= '9';
}

// The destination as its name shows it, and every guard that looking can
// decide, before anything is opened for writing.
Outcome look_at_destination(const std::string& name, const SourceLook& source, const StreamLooks& streams,
                            DestinationLook& destination)
{
    if (name == standard_input_name || name.empty()) {
        return cannot_open_destination(name);
    }
    const LinkEnd end = look_at_link_end(name);
    if (end.look.status == LookStatus::failed) {
        return cannot_open_destination(name);
    }
    const FileLook& look = end.look;
    const std::string& target = end.target;
    destination = DestinationLook{name, target, look};
    FileIdentity identity = look.identity;
    if (look.status == LookStatus::found && is_terminal_device(identity)) {
        identity.kind = FileKind::terminal;
    }
    if (auto refusal = guard_destination(source, destination, identity, streams)) {
        return refusal;
    }
    if (look.status != LookStatus::found) {
        return std::nullopt;
    }
    if (identity.kind == FileKind::folder) {
        Error folder = cannot_open_destination(name, Reason::destination_is_folder);
        folder.cause_subject = name;
        return folder;
    }
    if (identity.kind == FileKind::regular && holds_records(target)) {
        return cannot_open_destination(name, Reason::destination_holds_records);
    }
    // A rename in a writable folder could replace it, but the user did not
    // ask for a file they may not write to be replaced.
    return may_write(target) ? Outcome{} : cannot_open_destination(name);
}

// The destination's name once more, just before the result goes there.
Outcome guard_again(const DestinationLook& destination, const SourceLook& source, const StreamLooks& streams)
{
    const FileLook look = look_at_name(destination.target);
    if (look.status == LookStatus::failed) {
        return cannot_open_destination(destination.name);
    }
    if (look.status == LookStatus::absent) {
        return std::nullopt;
    }
    return guard_destination(source, destination, look.identity, streams);
}

// The guard of a run's destination, asked again by Destination.
class RunGuard final : public DestinationGuard {
public:
    RunGuard(const DestinationLook& destination, const SourceLook& source, const StreamLooks& streams)
        : destination_(destination), source_(source), streams_(streams)
    {
    }

    [[nodiscard]] Outcome check_open_file(const FileIdentity& identity) const override
    {
        return guard_destination(source_, destination_, identity, streams_);
    }

    [[nodiscard]] Outcome check_name_again() const override
    {
        return guard_again(destination_, source_, streams_);
    }

private:
    const DestinationLook& destination_;
    const SourceLook& source_;
    const StreamLooks& streams_;
};

// Converts the text into `destination`, in file order or by address.
Outcome convert_to(FileSink& destination, std::uint32_t startaddr, const ConvertOptions& options,
                   Warnings& warnings)
{
    if (options.placement == DataPlacement::by_address) {
        return convert(*text, placement.emplace(destination, startaddr, options.fill), options, warnings);
    }
    return convert(*text, writer.emplace(destination, startaddr), options, warnings);
}

// A read error of `source` with the reason the system gave for it.
Error with_system_reason(Error error, const FileSource& source)
{
    error.cause = Cause{Reason::read_failed, {static_cast<std::uint64_t>(source.error_number())}};
    return error;
}

}  // namespace

Outcome convert_files(const std::string& infile_name, const std::string& outfile_name,
                      std::uint32_t startaddr, const ConvertOptions& options, Warnings& warnings,
                      const std::function<void()>& streams_checked)
{
    if (auto refusal = refuse_one_fifo_by_name(infile_name, outfile_name)) {
        return refusal;
    }
    OpenSource input;
    if (auto failure = open_source(infile_name, input)) {
        return failure;
    }
    const BlockOwnersReset reset_blocks;
    FileSource source(input.handle.get());
    // The first block is read before the destination is looked at: a
    // source that cannot be read at all leaves it as it was.
    const std::string_view first_block = text.emplace(source).buffered();
    if (source.failed()) {
        return with_system_reason(Error{ErrorKind::error_reading, "", Location{1, 1}}, source);
    }
    const SourceLook source_look{input.identity, std::string(first_block.substr(0, compared_start_size))};
    const StreamLooks streams{look_at_standard_stream(standard_output), look_at_standard_stream(standard_error)};
    if (auto refusal = refuse_streams_at_source(source_look, streams)) {
        return refusal;
    }
    if (streams_checked) {
        streams_checked();
    }
    DestinationLook looked;
    if (auto refusal = look_at_destination(outfile_name, source_look, streams, looked)) {
        return refusal;
    }
    const RunGuard guard(looked, source_look, streams);
    Destination output;
    if (auto failure = output.open(looked, placement_for(looked), guard)) {
        return failure;
    }
    FileSink destination(output.file(), output.placement() != Placement::write_in_place);
    if (auto failure = convert_to(destination, startaddr, options, warnings)) {
        return failure->kind == ErrorKind::error_reading ? with_system_reason(*failure, source) : failure;
    }
    return output.put_in_place();
}

}  // namespace hexsys
