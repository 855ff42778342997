// SPDX-License-Identifier: MIT
// The conversion: reads Motorola S-records as DOS text and writes a TX16W
// system file holding the data bytes of every S1 record in file order.
// It works on any byte source and sink, so the same code serves files and
// in-memory streams.
#pragma once

#include <cstdint>

#include "address_placement.hpp"
#include "byte_stream.hpp"
#include "dos_text.hpp"
#include "error.hpp"
#include "pair_decoder.hpp"
#include "record_rules.hpp"
#include "system_file.hpp"
#include "warnings.hpp"

namespace hexsys {

// How a conversion runs: the rules, and the digit-pair decoder of its fast
// path, which must be one that can run here (can_run). Every decoder gives
// the same results; the default is the fastest.
// Where the data go: the S1 data packed in file order, or the data of
// S1, S2 and S3 records at their addresses (--by-address,
// address_placement.hpp), gaps holding the fill byte.
enum class DataPlacement { file_order, by_address };

struct ConvertOptions {
    Rules rules = Rules::lenient;
    PairDecoder decoder = fastest_pair_decoder();
    DataPlacement placement = DataPlacement::file_order;
    FillByte fill{};
};

// Appends the data bytes of every S1 record of `source` to `writer`. An
// error in the source says where it is and why (Error::location, cause).
[[nodiscard]] Outcome convert_records(DosTextStream& source, SystemFileWriter& writer,
                                      const ConvertOptions& options = {});
// The same, noting in `warnings` what the records show that is probably
// not what was meant (warnings.hpp): under the lenient rules, which accept
// what --strict refuses. After a failure it holds what was seen before it.
[[nodiscard]] Outcome convert_records(DosTextStream& source, SystemFileWriter& writer, const ConvertOptions& options,
                                      Warnings& warnings);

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
[[nodiscard]] Outcome convert(DosTextStream& source, SystemFileWriter& writer, const ConvertOptions& options,
                              Warnings& warnings);
[[nodiscard]] Outcome convert(DosTextStream& source, SystemFileWriter& writer, Rules rules);

// Placing by address into `placement` (which has the start address and the
// fill byte): the records, then the final header. The placement of
// `options` is taken to be by_address.
[[nodiscard]] Outcome convert(DosTextStream& source, AddressPlacement& placement, const ConvertOptions& options);
[[nodiscard]] Outcome convert(DosTextStream& source, AddressPlacement& placement, const ConvertOptions& options,
                              Warnings& warnings);

// The whole conversion into a destination written at offsets, by the
// placement of `options`: in file order, as the writer of a ByteSink does,
// or by address.
[[nodiscard]] Outcome convert(ByteSource& inhandle, PositionedSink& outhandle, std::uint32_t startaddr,
                              const ConvertOptions& options);

}  // namespace hexsys
