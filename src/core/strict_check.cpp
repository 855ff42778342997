// SPDX-License-Identifier: MIT
// The checks across records of --strict.
#include "strict_check.hpp"

#include "record_types.hpp"
#include "s1_record.hpp"

namespace hexsys {

// Judges each record against the state the accepted ones left: where the last data began and
// ended, how many data records came, and whether the text has been terminated. take_s1 calls
// s1_fault only after refusing a record, so s1_fault just picks the reason. A record that draws a
// finding leaves that state as it was.
Finding StrictChecks::s1_fault(std::uint32_t address) const
{
    if (terminated_) {
        return finding_at(0, Cause{Reason::after_termination, {0, 0}});
    }
    // After 10 (hex) bytes at 100 the run goes on at 110: 120 is then a gap, F0 a step back and
    // 108 an overlap.
    if (address > next_address_) {
        return finding_at(s1::address_position, Cause{Reason::address_gap, {address, next_address_}});
    }
    if (address < previous_address_) {
        return finding_at(s1::address_position, Cause{Reason::address_step_back, {address, previous_address_}});
    }
    return finding_at(s1::address_position, Cause{Reason::address_overlap, {address, next_address_}});
}

std::optional<Finding> StrictChecks::take_record(const RecordScanner& record)
{
    const char type = record.type();
    if (type == '1') {
        return take_s1(record.address(), record.data_bytes());
    }
    if (terminated_) {
        return finding_at(0, Cause{Reason::after_termination, {0, 0}});
    }
    if (record_types::terminates(type) && record.data_bytes() > 0) {
        return finding_at(s1::type_position, Cause{Reason::termination_with_data,
                                                   {static_cast<unsigned char>(type), record.data_bytes()}});
    }
    if (record_types::holds_data(type) && record.data_bytes() > 0) {
        return finding_at(s1::type_position, Cause{Reason::data_not_converted,
                                                   {static_cast<unsigned char>(type), record.data_bytes()}});
    }
    if (record_types::counts_records(type) && record.address() != data_records_) {
        return finding_at(s1::address_position, Cause{Reason::record_count, {record.address(), data_records_}});
    }
    // A record of a data type that gets this far holds no data, yet it counts towards the total,
    // as an empty S1 record does in take_s1.
    data_records_ += record_types::holds_data(type) ? 1 : 0;
    terminated_ = record_types::terminates(type);
    return std::nullopt;
}

std::optional<Cause> StrictChecks::end() const
{
    if (terminated_) {
        return std::nullopt;
    }
    return Cause{Reason::no_termination, {0, 0}};
}

}  // namespace hexsys
