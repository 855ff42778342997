// SPDX-License-Identifier: MIT
// The fast path of the conversion: plain records decoded where they stand in
// the source block, straight into the writer. It decides nothing: it takes
// a line only when the general path (record_rules.hpp, strict_check.hpp)
// would give the same for it, and hands every other line back unread.
#pragma once

#include "address_placement.hpp"
#include "dos_text.hpp"
#include "error.hpp"
#include "pair_decoder.hpp"
#include "record_watch.hpp"
#include "strict_check.hpp"
#include "system_file.hpp"

namespace hexsys {

// Takes the plain lines at the reader's place, short ones and long S1
// records, as long as they come, reading on into the next source block,
// with `decoder` (which must be one that can run). Returns, with the next
// line unread, at the first line it is not sure of or at the end of the
// text; only a failure to queue the data is an error. `watch` takes every
// record taken.
[[nodiscard]] Outcome take_plain_lines(DosTextStream& source, SystemFileWriter& writer, RecordWatch& watch,
                                       PairDecoder decoder);

// The same for placing by address, which takes S1 records with data in any
// order and leaves every other line, S2 and S3 among them, to the general
// path.
[[nodiscard]] Outcome take_plain_lines(DosTextStream& source, AddressPlacement& placement, RecordWatch& watch,
                                       PairDecoder decoder);

// The same under --strict: plain S1 records that pass every check, `checks`
// among them, which take each record taken into account.
[[nodiscard]] Outcome take_plain_strict_lines(DosTextStream& source, SystemFileWriter& writer, StrictChecks& checks,
                                              PairDecoder decoder);
[[nodiscard]] Outcome take_plain_strict_lines(DosTextStream& source, AddressPlacement& placement,
                                              StrictChecks& checks, PairDecoder decoder);

}  // namespace hexsys
