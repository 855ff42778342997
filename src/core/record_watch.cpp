// SPDX-License-Identifier: MIT
// The watch over the records for the warnings, beyond the records that
// follow on.
#include "record_watch.hpp"

namespace hexsys {

Reason address_step(std::uint32_t address, const AddressRun& run)
{
    if (address > run.next()) {
        return Reason::address_gap;
    }
    return address < run.previous() ? Reason::address_step_back : Reason::address_overlap;
}

void RecordWatch::take_step(std::uint32_t address, Location place, std::size_t data_bytes)
{
    if (by_address_) {
        return;
    }
    if (run_.next() != AddressRun::no_data_yet) {
        const Reason step = address_step(address, run_);
        const WarningKind kind = step == Reason::address_gap      ? WarningKind::address_gap
                                 : step == Reason::address_overlap ? WarningKind::address_overlap
                                                                   : WarningKind::address_step_back;
        const std::uint32_t other = step == Reason::address_step_back ? run_.previous() : run_.next();
        warnings_.note(Warning{kind, place, {address, other}});
    }
    run_.move_to(address);
    run_.extend(data_bytes);
}

void RecordWatch::take_unconverted(char type, Location type_place, std::size_t data_bytes)
{
    if (by_address_ || data_bytes == 0) {
        return;
    }
    if (unconverted_records_++ == 0) {
        first_unconverted_ = type_place;
    }
    unconverted_types_ |= type == '2' ? data_in_s2 : data_in_s3;
}

void RecordWatch::end(std::uint64_t last_line)
{
    if (unconverted_records_ > 0) {
        warnings_.note(Warning{WarningKind::data_not_converted, first_unconverted_,
                              {unconverted_types_, unconverted_records_}});
    }
    // A text without any line (last_line 0) has no record to be cut short
    // behind, and no termination record on line 0 is needed.
    if (termination_line_ != last_line) {
        warnings_.note(Warning{WarningKind::no_termination, Location{last_line, 1}});
    }
}

}  // namespace hexsys
