// SPDX-License-Identifier: MIT
// Running a test with every digit-pair decoder this machine can run, one
// after the other inside the test, so that no filter or environment decides
// which decoders a run of the tests covers.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "core/pair_decoder.hpp"

namespace hexsys_test {

// Calls `body(decoder)` with each decoder that can run here, in turn, the
// portable one first.
template <typename Body>
void with_every_pair_decoder(Body body)
{
    for (const hexsys::PairDecoder decoder : hexsys::built_pair_decoders) {
        if (hexsys::can_run(decoder)) {
            body(decoder);
        }
    }
}

// What `run(decoder)` gives with the portable decoder, once every other
// decoder that can run here has been seen to give the same (by ==).
template <typename Run>
auto alike_with_every_pair_decoder(Run run)
{
    std::optional<decltype(run(hexsys::PairDecoder::portable))> portable;
    with_every_pair_decoder([&](hexsys::PairDecoder decoder) {
        auto result = run(decoder);
        if (!portable) {
            portable = std::move(result);
        } else {
            EXPECT_TRUE(result == *portable) << "the " << name_of(decoder) << " decoder differs from the portable one";
        }
    });
    return std::move(*portable);
}

}  // namespace hexsys_test
