// Build settings: the hidden words, set at configure time
// (-DVELDRA_ACCESS_WORD=... and -DVELDRA_CREDITS_CODE=...; the defaults are
// in the top CMakeLists.txt).
#pragma once

#include <string_view>

#if !defined(VELDRA_ACCESS_WORD) || !defined(VELDRA_CREDITS_CODE)
#error "the build defines VELDRA_ACCESS_WORD and VELDRA_CREDITS_CODE"
#endif

// The word `secret` demands on its command line.
inline constexpr std::string_view AccessWord = VELDRA_ACCESS_WORD;
// Eleven characters typed during the credits show the hint.
inline constexpr std::string_view CreditsCode = VELDRA_CREDITS_CODE;
static_assert(CreditsCode.size() == 11, "the credits code has 11 characters");
