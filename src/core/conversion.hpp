// SPDX-License-Identifier: MIT
// The conversion: reads Motorola S-records as DOS text and writes a TX16W
// system file holding the data bytes of every S1 record in file order.
// It works on any byte source and sink, so the same code serves files and
// in-memory streams.
#pragma once

#include <cstdint>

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
struct ConvertOptions {
    Rules rules = Rules::lenient;
    PairDecoder decoder = fastest_pair_decoder();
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

}  // namespace hexsys
