// Fixed-width names for every sized value of the demo. C++ promotes 16-bit
// operands to int, so a 16-bit result only wraps where it is converted back:
// Integer(a * b).
#pragma once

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
