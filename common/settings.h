// Build settings: the hidden words. Override with -DVELDRA_ACCESS_WORD=... and
// -DVELDRA_CREDITS_CODE=... at configure time.
#pragma once

#include <string_view>

#ifndef VELDRA_ACCESS_WORD
#define VELDRA_ACCESS_WORD "dudo"
#endif
#ifndef VELDRA_CREDITS_CODE
#define VELDRA_CREDITS_CODE "BLUEBOTTLES"
#endif

// The word `secret` demands on its command line.
inline constexpr std::string_view AccessWord = VELDRA_ACCESS_WORD;
// Eleven characters typed during the credits show the hint.
inline constexpr std::string_view CreditsCode = VELDRA_CREDITS_CODE;
static_assert(CreditsCode.size() == 11, "the credits code has 11 characters");
