// SPDX-License-Identifier: MIT
// The run's last line of defence: the one failure that does not travel as an
// Error is memory running out while a file name or a message is built.
#pragma once

#include <cstdio>

#include "core/messages.hpp"

namespace hexsys {

// Runs `body` and returns the exit status it returns. Should it throw, as
// building a std::string does when memory runs out, prints "Out of memory!"
// on `out` and returns 1.
template <typename Body>
int run_guarded(const Body& body, std::FILE* out) noexcept
{
    try {
        return body();
    } catch (...) {
        // fputs, not a std::string: building one could fail again.
        (void)std::fputs(messages::out_of_memory, out);
        return 1;
    }
}

}  // namespace hexsys
