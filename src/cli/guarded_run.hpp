// SPDX-License-Identifier: MIT
// The run's last line of defence: the one failure that does not travel as an
// Error is memory running out while a file name or a message is built.
#pragma once

#include <cstdio>

#include "core/messages.hpp"

namespace hexsys {

// Runs `body` and returns the exit status it returns. Should it throw, as
// building a std::string does when memory runs out, calls `before_message`
// (which prints what must come first, such as a banner still held back,
// and builds nothing), prints "Out of memory!" on `out` and returns 1.
template <typename Body, typename BeforeMessage>
int run_guarded(const Body& body, std::FILE* out, const BeforeMessage& before_message) noexcept
{
    try {
        return body();
    } catch (...) {
        before_message();
        // fputs, not a std::string: building one could fail again.
        (void)std::fputs(messages::out_of_memory, out);
        return 1;
    }
}

template <typename Body>
int run_guarded(const Body& body, std::FILE* out) noexcept
{
    return run_guarded(body, out, [] {});
}

}  // namespace hexsys
