// SPDX-License-Identifier: MIT
// How a conversion ended, in a form tests compare: the kind of its error,
// or success. The texts themselves are compared by the end-to-end tests.
#pragma once

#include <optional>

#include "core/error.hpp"

namespace hexsys_test {

using Ending = std::optional<hexsys::ErrorKind>;
inline constexpr Ending success{};

inline Ending ending_of(const hexsys::Outcome& outcome)
{
    return outcome ? Ending{outcome->kind} : success;
}

}  // namespace hexsys_test
