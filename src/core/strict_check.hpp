// SPDX-License-Identifier: MIT
// The checks across records that --strict adds to each record's own rules
// (RecordScanner, record_rules.hpp): S1 data in one run of addresses, no
// data in S2 and S3 records, S5/S6 counts right, a termination record last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "error.hpp"
#include "record_rules.hpp"

namespace hexsys {

class StrictChecks {
public:
    // Checks a record that passed its own rules, and takes it into account
    // when it passes.
    [[nodiscard]] std::optional<Finding> take_record(const RecordScanner& record);

    // The same for an S1 record with `data_bytes` at `address`: an S1 record
    // with data begins where the one before ended (counted in the 16 bits of
    // an S1 address), and none comes behind the termination record. Nothing
    // changes when it returns a finding.
    [[nodiscard]] std::optional<Finding> take_s1(std::uint32_t address, std::size_t data_bytes)
    {
        if (terminated_ || (data_bytes > 0 && has_data_ && address != next_address_)) {
            return s1_fault(address);
        }
        ++data_records_;
        if (data_bytes > 0) {
            has_data_ = true;
            previous_address_ = address;
            // S1 addresses have 16 bits: a run that passes FFFF goes on at 0000.
            next_address_ = (address + static_cast<std::uint32_t>(data_bytes)) & 0xFFFFU;
        }
        return std::nullopt;
    }

    // At the end of the text: the cause if the last record was no
    // termination record.
    [[nodiscard]] std::optional<Cause> end() const;

private:
    // Why take_s1 refuses the S1 record at `address`.
    [[nodiscard]] Finding s1_fault(std::uint32_t address) const;

    bool has_data_ = false;  // an S1 record with data has been seen
    std::uint32_t previous_address_ = 0;
    std::uint32_t next_address_ = 0;
    std::uint64_t data_records_ = 0;
    bool terminated_ = false;
};

}  // namespace hexsys
