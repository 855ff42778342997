// SPDX-License-Identifier: MIT
// The conversion: reads Motorola S-records as DOS text and writes a TX16W
// system file holding the data bytes of every S1 record in file order.
// It works on any byte source and sink, so the same code serves files and
// in-memory streams.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "byte_stream.hpp"
#include "dos_text.hpp"
#include "error.hpp"
#include "pair_decoder.hpp"
#include "s1_record.hpp"
#include "system_file.hpp"

namespace hexsys {

// The data bytes of one S1 record of a short line.
struct RecordData {
    std::array<unsigned char, s1::max_short_record_data> bytes{};
    std::size_t count = 0;
};

// Decodes the data bytes of the S1 record in the short line `line`
// (NUL-terminated, `length` characters, a trailing line feed included) by
// the lenient field rules. Empty if the byte count or a data field cannot be
// read, or the count runs past the end of the line or asks for more than a
// line of s1::max_short_line_length characters can hold.
[[nodiscard]] std::optional<RecordData> decode_s1_record(const char* line, std::size_t length);

// The rules a source is held to: the record rules alone, or with every
// record checked in full as well (--strict; see strict_check.hpp).
enum class Rules { lenient, strict };

// How a conversion runs: the rules, and the digit-pair decoder of its fast
// path, which must be one that can run here (can_run). Every decoder gives
// the same results; the default is the fastest.
struct ConvertOptions {
    Rules rules = Rules::lenient;
    PairDecoder decoder = fastest_pair_decoder();
};

// Appends the data bytes of every S1 record of `source` to `writer`. An
// error in the source says where it is and why (Error::location, cause).
[[nodiscard]] Outcome convert_records(DosTextStream& source, SystemFileWriter& writer,
                                      const ConvertOptions& options = {});

// The whole conversion: provisional header, records, final header. After
// an error the destination keeps the provisional header and the data
// written before it.
[[nodiscard]] Outcome convert(ByteSource& inhandle, ByteSink& outhandle, std::uint32_t startaddr,
                              const ConvertOptions& options = {});
[[nodiscard]] Outcome convert(ByteSource& inhandle, ByteSink& outhandle, std::uint32_t startaddr, Rules rules);

// The same from a text stream and a writer (which has queued the
// provisional header) set up by the caller: to keep their blocks where it
// wants them, or to read in small blocks (see DosTextStream).
[[nodiscard]] Outcome convert(DosTextStream& source, SystemFileWriter& writer, const ConvertOptions& options = {});
[[nodiscard]] Outcome convert(DosTextStream& source, SystemFileWriter& writer, Rules rules);

}  // namespace hexsys
