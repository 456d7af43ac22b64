// The arithmetic helpers of pc/types.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pc/types.h"

namespace {

TEST(FloorDiv, RoundsTowardMinusInfinity) {
    EXPECT_EQ(FloorDiv(7, 2), 3);
    // C++ gives -3 with remainder -1; the signs differ, so the quotient steps down to -4.
    EXPECT_EQ(FloorDiv(-7, 2), -4);
    EXPECT_EQ(FloorDiv(7, -2), -4);
    // A zero remainder must leave the quotient alone, though the signs differ.
    EXPECT_EQ(FloorDiv(-8, 2), -4);
    EXPECT_EQ(FloorDiv(0, 5), 0);
}

TEST(FixedDivisor, TruncatesLikeDivisionForEverySixteenBitNumerator) {
    // The rotozoomer's divisors (110..257), span widths, and a few far from them.
    std::vector<LongInt> divisors = {2, 3, 7, 100, 1000, 4096, 65535};
    // Divisor 1 has the largest reciprocal, 2^32, which needs the 64-bit field.
    for (LongInt d = 1; d <= 64; ++d) divisors.push_back(d);
    for (LongInt d = 110; d <= 257; ++d) divisors.push_back(d);
    for (const LongInt d : divisors) {
        const FixedDivisor fixed = MakeFixedDivisor(d);
        for (LongInt n = -65535; n <= 65535; ++n)
            if (Divide(n, fixed) != n / d)
                FAIL() << n << " / " << d << " gives " << Divide(n, fixed);
    }
}

TEST(FixedDivisor, ByteDivisorsDivideEverySixteenBitValue) {
    // Starts at 1 because n / 0 is undefined.
    for (LongInt d = 1; d < 256; ++d)
        for (LongInt n = -32768; n <= 32767; ++n)
            if (Divide(n, ByteDivisors[std::size_t(d)]) != n / d) FAIL() << n << " / " << d;
}

// Every numerator and divisor inside the stated bound, including the
// rotozoomer's |n| <= 9900 over 110..257.
TEST(SmallDivisor, TruncatesLikeDivisionInsideItsBound) {
    // At 64 the reciprocal would be 65536, which wraps to 0 in a Word; at 65 it is 64528.
    for (LongInt d = 65; d <= 1024; ++d) {
        const SmallDivisor small = MakeSmallDivisor(d);
        // Keeps n inside Integer and n (d - 1) below 2^22: 32767 is the limit up to d = 129, then
        // the quotient, falling to 4100 at d = 1024.
        const LongInt bound = std::min<LongInt>(32767, ((1 << 22) - 1) / (d - 1));
        for (LongInt n = -bound; n <= bound; ++n)
            if (Divide(Integer(n), small) != n / d)
                FAIL() << n << " / " << d << " gives " << Divide(Integer(n), small);
    }
}

}  // namespace
