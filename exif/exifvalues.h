// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts that the EXIF reader makes from values: name tables and number forms. Internal to the exif
// library.

#include <cstdint>
#include <optional>
#include <string>

namespace stampora::exif_detail {

const char* OrientationName(std::uint8_t value);
const char* ExposureProgramName(std::uint32_t value);
const char* MeteringModeName(std::uint32_t value);
const char* LightSourceName(std::uint32_t value);
const char* FlashName(std::uint32_t value);

// The quotient with two decimals, rounded half up, and one trailing "0" dropped (28/10 gives
// "2.8", 4/1 gives "4.0"); empty for a zero denominator.
std::string TwoDecimalText(std::uint32_t numerator, std::uint32_t denominator);
// "numerator/denominator", not reduced; "0" when the denominator is exactly 1000000.
std::string FractionText(std::uint32_t numerator, std::uint32_t denominator);
// The quotient rounded to a 32-bit float; 0 for a zero denominator.
float RationalFloat(std::uint32_t numerator, std::uint32_t denominator);
// "1/N seconds" with N = 2^tv rounded half up, or "1 seconds" from tv 65535 up; nothing when
// 2^tv overflows.
std::optional<std::string> ShutterText(float tv);

}  // namespace stampora::exif_detail
