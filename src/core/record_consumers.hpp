// SPDX-License-Identifier: MIT
// Where the conversion puts the data of each record it accepts: the
// system file writer, which packs the data of S1 records in file order, or
// the placement by address (address_placement.hpp), which takes S1, S2 and
// S3 records at their addresses. The record loops are templates over these,
// so that a record costs no virtual call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "address_placement.hpp"
#include "error.hpp"
#include "system_file.hpp"

namespace hexsys {

// The data of S1 records, one behind the other; addresses and lines play
// no part.
struct FileOrderConsumer {
    static constexpr bool by_address = false;
    SystemFileWriter& writer;

    unsigned char* record_space() { return writer.record_space(); }
    [[nodiscard]] Outcome commit(std::uint64_t /*address*/, std::size_t count, std::uint64_t /*line*/)
    {
        return writer.commit(count);
    }
};

// The data of S1, S2 and S3 records at their addresses.
struct ByAddressConsumer {
    static constexpr bool by_address = true;
    AddressPlacement& placement;

    unsigned char* record_space() { return placement.record_space(); }
    [[nodiscard]] Outcome commit(std::uint64_t address, std::size_t count, std::uint64_t line)
    {
        return placement.commit(address, count, line);
    }
};

}  // namespace hexsys
