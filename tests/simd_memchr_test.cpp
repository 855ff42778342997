// SPDX-License-Identifier: MIT
// The browser module's memchr (web/simd_memchr.cpp), which this build links
// in place of the C library's, held to a byte-by-byte search: every place
// of the byte sought, every alignment, in and around each loop's stride.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

const void* first_by_bytes(const unsigned char* bytes, unsigned char wanted, std::size_t size)
{
    for (std::size_t at = 0; at < size; ++at) {
        if (bytes[at] == wanted) {
            return bytes + at;
        }
    }
    return nullptr;
}

TEST(SimdMemchr, FindsTheFirstMatchWhereverItStands)
{
    std::vector<unsigned char> block(300, 'S');
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t size = 0; size <= 160; ++size) {
            const unsigned char* bytes = block.data() + offset;
            for (std::size_t place = 0; place <= size + 1 && offset + place < block.size(); ++place) {
                block[offset + place] = 0x1A;  // a Ctrl-Z, at `size` or behind it not to be found
                if (place + 1 < size) {
                    block[offset + place + 1] = 0x1A;  // a second one, which must not be taken
                }
                EXPECT_EQ(std::memchr(bytes, 0x1A, size), first_by_bytes(bytes, 0x1A, size))
                    << "offset " << offset << ", size " << size << ", place " << place;
                block[offset + place] = 'S';
                if (place + 1 < size) {
                    block[offset + place + 1] = 'S';
                }
            }
        }
    }
}

TEST(SimdMemchr, TakesTheValueAsAnUnsignedChar)
{
    // In a vector, so that no search is worked out at compile time.
    const std::vector<unsigned char> text = {'a', 0x80, 0xFF, 'b'};
    const unsigned char* bytes = text.data();
    EXPECT_EQ(std::memchr(bytes, 0xFF, text.size()), bytes + 2);
    EXPECT_EQ(std::memchr(bytes, -1, text.size()), bytes + 2);
    EXPECT_EQ(std::memchr(bytes, 0x180, text.size()), bytes + 1);
    EXPECT_EQ(std::memchr(bytes, 'c', text.size()), nullptr);
}

}  // namespace
