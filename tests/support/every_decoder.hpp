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

// Calls `body(decoder)` with each decoder that can run here in use, in
// turn, the portable one first; afterwards the decoder in use before is in
// use again.
template <typename Body>
void with_every_pair_decoder(Body body)
{
    const hexsys::PairDecoder in_use = hexsys::pair_decoder_in_use();
    for (const hexsys::PairDecoder decoder : hexsys::every_pair_decoder) {
        if (hexsys::use_pair_decoder(decoder)) {
            body(decoder);
        }
    }
    (void)hexsys::use_pair_decoder(in_use);
}

// What `run()` gives with the portable decoder, once every other decoder
// that can run here has been seen to give the same (by ==).
template <typename Run>
auto alike_with_every_pair_decoder(Run run)
{
    std::optional<decltype(run())> portable;
    with_every_pair_decoder([&](hexsys::PairDecoder decoder) {
        auto result = run();
        if (!portable) {
            portable = std::move(result);
        } else {
            EXPECT_TRUE(result == *portable) << "the " << name_of(decoder) << " decoder differs from the portable one";
        }
    });
    return std::move(*portable);
}

}  // namespace hexsys_test
