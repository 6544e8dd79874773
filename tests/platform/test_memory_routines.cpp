// The kernel's memmove and memcmp (kernel/dev/platform_pc.cpp, compiled with the
// kernel's flags and linked under kernel_* names) against plain byte-by-byte
// references: every overlap in both directions, sizes around the pieces a
// move up is split into, and every alignment of the source. The whole buffer
// is compared, so a byte written outside the destination is caught too.
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

extern "C" {
void *kernel_memmove(void *destination, const void *source, size_t count);
int kernel_memcmp(const void *a, const void *b, size_t count);
}

namespace {

// A pattern with no period short enough to hide a misplaced piece.
void scramble(std::vector<unsigned char> &bytes, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1;
    for (unsigned char &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
}

void reference_move(unsigned char *to, const unsigned char *from, size_t count) {
    std::vector<unsigned char> copy(from, from + count);
    for (size_t i = 0; i < count; ++i) to[i] = copy[i];
}

// Moves count bytes by distance (destination minus source) with the source
// at the given alignment; true when the buffer equals the reference's.
bool moves_like_reference(size_t count, long distance, size_t alignment, uint32_t seed) {
    const size_t margin = 64;
    const size_t reach = static_cast<size_t>(distance < 0 ? -distance : distance);
    std::vector<unsigned char> actual(margin + alignment + count + reach + margin);
    scramble(actual, seed);
    std::vector<unsigned char> expected = actual;
    const size_t source = margin + alignment + (distance < 0 ? reach : 0);
    const size_t destination = static_cast<size_t>(static_cast<long>(source) + distance);
    reference_move(expected.data() + destination, expected.data() + source, count);
    void *result = kernel_memmove(actual.data() + destination, actual.data() + source, count);
    return result == actual.data() + destination && actual == expected;
}

TEST(KernelMemmove, ShortMovesEveryOverlapAndAlignment) {
    for (size_t count = 0; count <= 160; ++count) {
        for (long distance = -70; distance <= 70; ++distance) {
            for (size_t alignment = 0; alignment < 4; ++alignment) {
                ASSERT_TRUE(moves_like_reference(count, distance, alignment, static_cast<uint32_t>(count)))
                    << "count " << count << " distance " << distance << " alignment " << alignment;
            }
        }
    }
}

// A move up over itself goes in 4 KiB pieces from the top, straight when the
// distance is at least a piece, else through a scratch buffer: sizes and
// distances on both sides of those bounds.
TEST(KernelMemmove, LongMovesAroundThePieceBounds) {
    const size_t counts[] = {4095, 4096, 4097, 8191, 8192, 8193, 12289, 65535, 65536};
    for (size_t count : counts) {
        const long distances[] = {0,    1,    2,    3,    4,    5,    15,   16,   17,    255,
                                  4095, 4096, 4097, 8191, 8192, 8193, static_cast<long>(count) - 1,
                                  static_cast<long>(count), static_cast<long>(count) + 1};
        for (long distance : distances) {
            for (long sign : {1L, -1L}) {
                for (size_t alignment : {0u, 1u, 3u}) {
                    ASSERT_TRUE(moves_like_reference(count, sign * distance, alignment, static_cast<uint32_t>(distance)))
                        << "count " << count << " distance " << sign * distance << " alignment " << alignment;
                }
            }
        }
    }
}

int reference_compare(const unsigned char *a, const unsigned char *b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

int sign(int v) { return (v > 0) - (v < 0); }

// Equal runs of every length and alignment with one byte changed at every
// place, up or down: the first difference decides, as an unsigned byte.
TEST(KernelMemcmp, FirstDifferingByteDecides) {
    std::vector<unsigned char> a(128), b(128);
    scramble(a, 7);
    for (size_t count = 0; count <= 80; ++count) {
        for (size_t alignment = 0; alignment < 4; ++alignment) {
            const unsigned char *x = a.data() + alignment;
            b = a;
            ASSERT_EQ(kernel_memcmp(x, b.data() + alignment, count), 0) << "count " << count;
            for (size_t at = 0; at < count; ++at) {
                for (int change : {1, -1, 0x80}) {
                    b = a;
                    unsigned char *y = b.data() + alignment;
                    y[at] = static_cast<unsigned char>(y[at] + change);
                    // A later difference the other way must not matter.
                    if (at + 1 < count) y[at + 1] = static_cast<unsigned char>(y[at + 1] - change);
                    ASSERT_EQ(sign(kernel_memcmp(x, y, count)), reference_compare(x, y, count))
                        << "count " << count << " at " << at << " alignment " << alignment;
                }
            }
        }
    }
}

}  // namespace
