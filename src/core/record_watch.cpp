// SPDX-License-Identifier: MIT
// The watch over the records for the warnings, beyond the records that
// follow on.
#include "record_watch.hpp"

#include "record_types.hpp"

namespace hexsys {

Reason address_step(std::uint32_t address, std::uint32_t previous, std::uint32_t next)
{
    if (address > next) {
        return Reason::address_gap;
    }
    return address < previous ? Reason::address_step_back : Reason::address_overlap;
}

void RecordWatch::note_step(std::uint32_t address, Location place)
{
    const Reason step = address_step(address, previous_address_, next_address_);
    const WarningKind kind = step == Reason::address_gap      ? WarningKind::address_gap
                             : step == Reason::address_overlap ? WarningKind::address_overlap
                                                               : WarningKind::address_step_back;
    const std::uint32_t other = step == Reason::address_step_back ? previous_address_ : next_address_;
    steps_.note(Warning{kind, place, {address, other}});
}

void RecordWatch::take_other(char type, std::size_t data_bytes, Location type_place)
{
    terminated_ = record_types::terminates(type);
    if ((type != '2' && type != '3') || data_bytes == 0) {
        return;
    }
    if (unconverted_records_++ == 0) {
        first_unconverted_ = type_place;
    }
    unconverted_types_ |= type == '2' ? data_in_s2 : data_in_s3;
}

Warnings RecordWatch::end(std::uint64_t last_line) const
{
    Warnings warnings = steps_;
    if (unconverted_records_ > 0) {
        warnings.note(Warning{WarningKind::data_not_converted, first_unconverted_,
                              {unconverted_types_, unconverted_records_}});
    }
    if (!terminated_) {
        // Line 1 stands for a text without any.
        warnings.note(Warning{WarningKind::no_termination, Location{last_line == 0 ? 1 : last_line, 1}});
    }
    return warnings;
}

}  // namespace hexsys
