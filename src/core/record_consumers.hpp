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
class FileOrderConsumer {
public:
    static constexpr bool by_address = false;

    explicit FileOrderConsumer(SystemFileWriter& writer) : writer_(writer) {}

    unsigned char* record_space() { return writer_.record_space(); }
    [[nodiscard]] Outcome commit(std::uint64_t /*address*/, std::size_t count, std::uint64_t /*line*/)
    {
        return writer_.commit(count);
    }

private:
    SystemFileWriter& writer_;
};

// The data of S1, S2 and S3 records at their addresses.
class ByAddressConsumer {
public:
    static constexpr bool by_address = true;

    explicit ByAddressConsumer(AddressPlacement& placement) : placement_(placement) {}

    unsigned char* record_space() { return placement_.record_space(); }
    [[nodiscard]] Outcome commit(std::uint64_t address, std::size_t count, std::uint64_t line)
    {
        return placement_.commit(address, count, line);
    }

private:
    AddressPlacement& placement_;
};

}  // namespace hexsys
