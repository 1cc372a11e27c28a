// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/exifvalues.h"

#include <cmath>
#include <cstdio>

namespace stampora::exif_detail {

namespace {

// Turns numbers read from EXIF data into display text, by looking up names and by formatting
// fractions and exposure times. The functions share no state and do not call each other, so any of
// them can be used alone and in any order. The name lookups return pointers to string literals,
// which callers must not free, and give a fallback name for a number without one of its own. The
// number forms build new strings; each handles its own special inputs before formatting.
constexpr const char* kOrientationNames[9] = {
    "Normal",
    "Mirrored",
    "Rotated 180",
    "Rotated 180, mirrored",
    "Rotated 90 left, mirrored",
    "Rotated 90 right",
    "Rotated 90 right, mirrored",
    "Rotated 90 left",
    "Unknown",
};

constexpr const char* kExposureProgramNames[9] = {
    "Unknown",          "Manual Control", "Normal Program", "Aperture Priority", "Shutter Priority",
    "Creative Program", "Action Program", "Portrait Mode",  "Landscape Mode",
};

// Entries 0 to 6 by value; entry 7 stands for the value 255.
constexpr const char* kMeteringModeNames[8] = {
    "Unknown", "Average", "Center Weighted Average", "Spot", "Multi Spot", "Pattern", "Partial", "Other",
};

}  // namespace

// Values count from 1 but the table from 0, so 6 picks index 5, "Rotated 90 right"; 0 and anything
// above 8 take the extra last entry.
const char* OrientationName(std::uint8_t value) {
    return value >= 1 && value <= 8 ? kOrientationNames[value - 1] : kOrientationNames[8];
}

const char* ExposureProgramName(std::uint32_t value) {
    return value <= 8 ? kExposureProgramNames[value] : kExposureProgramNames[0];
}

// The gap from 7 to 254 gives "Unknown"; 255 must be mapped by hand because it would index far
// past the table.
const char* MeteringModeName(std::uint32_t value) {
    if (value <= 6)
        return kMeteringModeNames[value];
    return value == 255 ? kMeteringModeNames[7] : kMeteringModeNames[0];
}

const char* LightSourceName(std::uint32_t value) {
    switch (value) {
    case 1:
        return "Daylight";
    case 2:
        return "Flourescent";  // sic: the name as the program has always shown it
    case 3:
        return "Tungsten";
    case 10:
        return "Flash";
    case 17:
        return "Standard Light A";
    case 18:
        return "Standard Light B";
    case 19:
        return "Standard Light C";
    case 20:
        return "D55";
    case 21:
        return "D65";
    case 22:
        return "D75";
    case 255:
        return "Other";
    default:
        return "Unknown";
    }
}

// Compares the whole number, not its separate bits, so a combination that is not listed falls to
// the default.
const char* FlashName(std::uint32_t value) {
    switch (value) {
    case 1:
        return "Flash";
    case 5:
        return "Flash No Strobe";
    case 7:
        return "Flash Strobe";
    case 25:
        return "Flash (Auto)";
    default:
        return "No Flash";
    }
}

std::string TwoDecimalText(std::uint32_t numerator, std::uint32_t denominator) {
    if (denominator == 0)
        return {};
    // Exact integer rounding. Extended precision followed by decimal rounding gives the same
    // digits: with 32-bit terms a quotient is never closer than about 1e-12 (relative) to a
    // rounding boundary it does not sit on, far above the 64-bit mantissa's error.
    const std::uint64_t scaled = std::uint64_t{numerator} * 100;
    // For 2/3, scaled is 200: the quotient is 66 with remainder 2, and 4 >= 3 rounds it up to 67,
    // giving "0.67". The 64-bit terms cannot overflow with 32-bit inputs.
    std::uint64_t hundredths = scaled / denominator;
    if (2 * (scaled % denominator) >= denominator)
        ++hundredths;
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    std::string result(text);
    if (result.back() == '0')
        result.pop_back();
    return result;
}

// Nothing is divided here, so a zero denominator is simply printed: 5 and 0 give "5/0".
std::string FractionText(std::uint32_t numerator, std::uint32_t denominator) {
    if (denominator == 1000000)
        return "0";
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

float RationalFloat(std::uint32_t numerator, std::uint32_t denominator) {
    if (denominator == 0)
        return 0.0f;
    return static_cast<float>(static_cast<long double>(numerator) / denominator);
}

std::optional<std::string> ShutterText(float tv) {
    // Must come before the power, which would overflow for such a large tv and return nothing
    // instead of this text. A NaN fails this comparison and is caught by the finite check below.
    if (tv >= 65535.0f)
        return std::string("1 seconds");
    const long double n = std::pow(2.0L, static_cast<long double>(tv));
    if (!std::isfinite(n))
        return std::nullopt;
    char digits[64];
    if (n < 9223372036854775808.0L) {  // 2^63: below it, adding one half is exact
        const auto whole = static_cast<unsigned long long>(std::floor(n + 0.5L));
        std::snprintf(digits, sizeof digits, "%llu", whole);
    } else if (n < 1e36L) {
        // Below 1e36 the plain form needs at most 37 digits, so it fits the buffer; larger numbers
        // switch to exponent form to stay short.
        std::snprintf(digits, sizeof digits, "%.0Lf", n);
    } else {
        std::snprintf(digits, sizeof digits, "%.17LE", n);
    }
    return "1/" + std::string(digits) + " seconds";
}

}  // namespace stampora::exif_detail
