// SPDX-License-Identifier: MIT
// The choice of digit-pair decoder: what this build and processor can run.
#include "pair_decoder.hpp"

#include <algorithm>
#include <optional>

// The one header of the system the core includes. Whether the processor and
// the system support AVX2 is known only at run time, and glibc has found it
// out at start-up already: asking it costs nothing, where asking the
// processor again (cpuid, or __builtin_cpu_supports, whose set-up runs at
// every start) costs a microsecond in a virtual machine, more than a small
// conversion can spare. hex_pairs.hpp builds the AVX2 decoder only where
// __has_include finds this header; other systems decode with SSE2.
#if HEXSYS_HAVE_AVX2_DECODER
// The header is written for C: its functions return _Bool, which C++ knows
// as bool (glibc before 2.37).
#define _Bool bool  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include <sys/platform/x86.h>
#undef _Bool
#endif

namespace hexsys {

namespace {

// Until use_pair_decoder() chooses, the first conversion takes the fastest.
// Only tests change it, between conversions.
std::optional<PairDecoder> chosen;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

// Only the tests and the benchmarks ask.
// cppcheck-suppress unusedFunction
const char* name_of(PairDecoder decoder)
{
    switch (decoder) {
    case PairDecoder::portable:
        return "portable";
    case PairDecoder::sse2:
        return "sse2";
    case PairDecoder::avx2:
        return "avx2";
    case PairDecoder::simd128:
        break;
    }
    return "simd128";
}

bool can_run(PairDecoder decoder)
{
    switch (decoder) {
    case PairDecoder::portable:
        return true;
    case PairDecoder::sse2:
        return HEXSYS_HAVE_SSE2_DECODER != 0;
    case PairDecoder::simd128:
        return HEXSYS_HAVE_SIMD128_DECODER != 0;
    case PairDecoder::avx2:
        break;
    }
#if HEXSYS_HAVE_AVX2_DECODER
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    return false;
#endif
}

PairDecoder fastest_pair_decoder()
{
#if HEXSYS_PORTABLE_DECODER_ONLY
    // A test-only build of the program, whose whole runs show what the
    // portable decoder costs on a processor that could run the others.
    return PairDecoder::portable;
#else
    // The portable decoder runs everywhere, so the search always succeeds.
    return *std::find_if(every_pair_decoder.rbegin(), every_pair_decoder.rend(), can_run);
#endif
}

PairDecoder pair_decoder_in_use()
{
    if (!chosen) {
        chosen = fastest_pair_decoder();
    }
    return *chosen;
}

// Only the tests and the benchmarks choose.
// cppcheck-suppress unusedFunction
bool use_pair_decoder(PairDecoder decoder)
{
    if (!can_run(decoder)) {
        return false;
    }
    chosen = decoder;
    return true;
}

}  // namespace hexsys
