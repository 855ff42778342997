// SPDX-License-Identifier: MIT
// The Motorola record types, named by the digit behind the "S": what each
// one holds and how wide its address is, for the full check of --strict.
#pragma once

#include <cstddef>

namespace hexsys::record_types {

// S0 to S3 and S5 to S9; S4 is reserved and no record type.
constexpr bool is_known(char type)
{
    return type >= '0' && type <= '9' && type != '4';
}

// Bytes of the address field: 2 for S0, S1, S5 and S9, 3 for S2, S6 and S8,
// 4 for S3 and S7 (S5 and S6 hold a record count there). 0 for any other
// character.
constexpr std::size_t address_bytes(char type)
{
    switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
        return 2;
    case '2':
    case '6':
    case '8':
        return 3;
    case '3':
    case '7':
        return 4;
    default:
        return 0;
    }
}

// S1, S2 and S3 hold data; only those of S1 reach the system file.
constexpr bool holds_data(char type)
{
    return type >= '1' && type <= '3';
}

// S5 and S6 count the data records in front of them.
constexpr bool counts_records(char type)
{
    return type == '5' || type == '6';
}

// S7, S8 and S9 end the records.
constexpr bool terminates(char type)
{
    return type >= '7' && type <= '9';
}

}  // namespace hexsys::record_types
