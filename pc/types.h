// Fixed-width names for every sized value of the demo. C++ promotes 16-bit
// operands to int, so a 16-bit result only wraps where it is converted back:
// Integer(a * b).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using Byte = std::uint8_t;
using ShortInt = std::int8_t;
using Word = std::uint16_t;
using Integer = std::int16_t;
using LongInt = std::int32_t;
using LongWord = std::uint32_t;

// Division rounding toward minus infinity (C++ `/` truncates toward zero).
constexpr LongInt FloorDiv(LongInt a, LongInt b) {
    LongInt q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Division by a divisor fixed in advance, truncating toward zero like `/`,
// done as a multiplication by the divisor's reciprocal 2^32 / d rounded up.
// Exact for |n| < 65536 and 1 <= d < 65536: the reciprocal's excess over
// 2^32 / d is below 1, so |n| times it adds less than 1 / d to the quotient.
struct FixedDivisor {
    std::uint64_t reciprocal;  // ceil(2^32 / d)
};

constexpr FixedDivisor MakeFixedDivisor(LongInt d) {
    return {((std::uint64_t(1) << 32) + LongWord(d) - 1) / LongWord(d)};
}

constexpr LongInt Divide(LongInt n, FixedDivisor d) {
    const std::uint64_t q = (std::uint64_t(n < 0 ? -n : n) * d.reciprocal) >> 32;
    return n < 0 ? -LongInt(q) : LongInt(q);
}

// The same for small numerators in 16-bit steps, so that a loop of them
// runs many lanes at once: |n| times the reciprocal ceil(2^22 / d), shifted
// down 22 bits, truncating toward zero. Exact while |n| (d - 1) < 2^22 (the
// reciprocal's excess over 2^22 / d then adds less than 1 / d) and for
// 65 <= d < 65536 (the reciprocal fits 16 bits): the rotozoomer divides
// |n| <= 9900 by 110..257.
struct SmallDivisor {
    Word reciprocal;  // ceil(2^22 / d)
};

constexpr SmallDivisor MakeSmallDivisor(LongInt d) {
    return {Word(((LongWord(1) << 22) + LongWord(d) - 1) / LongWord(d))};
}

constexpr Integer Divide(Integer n, SmallDivisor d) {
    const Word magnitude = Word(n < 0 ? -n : n);
    const Word q = Word((LongWord(magnitude) * d.reciprocal) >> 22);
    return n < 0 ? Integer(-q) : Integer(q);
}

// The divisors 1..255 of a Byte, fixed in advance (entry 0 is unused).
inline constexpr auto ByteDivisors = [] {
    std::array<FixedDivisor, 256> divisors{};
    for (LongInt d = 1; d < 256; ++d) divisors[std::size_t(d)] = MakeFixedDivisor(d);
    return divisors;
}();
