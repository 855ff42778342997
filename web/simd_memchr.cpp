// SPDX-License-Identifier: MIT
// memchr for the module, 64 bytes at a time with SIMD128, in place of
// wasi-libc's, which looks at 4 bytes at a time: the text reader searches
// every block of the source for a Ctrl-Z with it. The linker takes this
// definition, so the libc's is never linked.
#include <cstddef>
#include <cstdint>

#include <wasm_simd128.h>

namespace {

constexpr std::size_t lane_count = 16;

const void* first_of(const unsigned char* bytes, v128_t matches)
{
    return bytes + __builtin_ctz(static_cast<unsigned>(wasm_i8x16_bitmask(matches)));
}

}  // namespace

// Each load stays inside the `size` bytes it may look at: WebAssembly
// traps on a load past the end of its memory, but aligns none.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the C library's signature
extern "C" void* memchr(const void* source, int value, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(source);
    const auto wanted = static_cast<unsigned char>(value);
    const v128_t splat = wasm_i8x16_splat(static_cast<std::int8_t>(wanted));
    const auto matches_at = [&](std::size_t at) { return wasm_i8x16_eq(wasm_v128_load(bytes + at), splat); };
    std::size_t at = 0;
    for (; size - at >= 4 * lane_count; at += 4 * lane_count) {
        const v128_t first = matches_at(at);
        const v128_t second = matches_at(at + lane_count);
        const v128_t third = matches_at(at + 2 * lane_count);
        const v128_t fourth = matches_at(at + 3 * lane_count);
        if (wasm_v128_any_true(wasm_v128_or(wasm_v128_or(first, second), wasm_v128_or(third, fourth)))) {
            break;  // found in these 64 bytes: the loop below gives where
        }
    }
    for (; size - at >= lane_count; at += lane_count) {
        const v128_t matches = matches_at(at);
        if (wasm_v128_any_true(matches)) {
            return const_cast<void*>(first_of(bytes + at, matches));  // NOLINT(cppcoreguidelines-pro-type-const-cast): memchr's contract
        }
    }
    for (; at < size; ++at) {
        if (bytes[at] == wanted) {
            return const_cast<unsigned char*>(bytes + at);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
        }
    }
    return nullptr;
}
