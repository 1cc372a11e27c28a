// SPDX-License-Identifier: GPL-3.0-or-later
// The ICC profile made for a HEIF photo's nclx colour description, with lcms2.
#include "heif/heifpicture.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace stampora {

namespace {

// H.273 TransferCharacteristics.
enum Transfer {
    kBt709 = 1,
    kUnspecified = 2,
    kGamma22 = 4,
    kGamma28 = 5,
    kBt601 = 6,
    kSmpte240 = 7,
    kLinear = 8,
    kXvycc = 11,
    kBt1361 = 12,
    kSrgb = 13,
    kBt2020Ten = 14,
    kBt2020Twelve = 15,
    kPq = 16,
    // The list has gaps: a code without a name here, such as 17, falls to CurveFor's sRGB default.
    kHlg = 18,
};

struct ProfileDeleter {
    // An lcms2 profile handle is a plain void pointer, so a unique_ptr can hold it only with a
    // deleter that names the closing call.
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct CurveDeleter {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using CurvePtr = std::unique_ptr<cmsToneCurve, CurveDeleter>;

// ICC parametric curve 4: Y = (aX + b)^g for X >= d, cX below.
CurvePtr Parametric(double g, double a, double b, double c, double d) {
    // lcms2 takes the five values in this order: exponent first, breakpoint last. A null result is
    // passed on for NclxIccProfile to check.
    const cmsFloat64Number params[5] = {g, a, b, c, d};
    return CurvePtr(cmsBuildParametricToneCurve(nullptr, 4, params));
}

// The display light of a PQ signal with 203 cd/m² (the reference white of BT.2408) at 1.
double PqToLinear(double signal) {
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096,
                     c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(signal, 1 / m2);
    // Near signal 0, p is below c1; without the max, a negative base under a fractional exponent
    // would give NaN.
    const double light = std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
    // Light 1 stands for 10000 cd/m², about 49 times the reference white, so full signal clips to
    // 1 like everything above 203 cd/m².
    return std::min(1.0, light * 10000 / 203);
}

// The scene light of an HLG signal, its reference white (75 %) at 1.
double HlgToLinear(double signal) {
    constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.55991073;
    const auto light = [&](double e) { return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12; };
    // light(0.75) is about 0.265, so a signal of 0.5 gives 0.0833 / 0.265, or about 0.31; signals
    // above 0.75 clip to 1.
    return std::min(1.0, light(signal) / light(0.75));
}

CurvePtr Tabulated(double (*toLinear)(double)) {
    constexpr int kPoints = 1024;
    cmsFloat32Number values[kPoints];
    // Dividing by 1023 rather than 1024 puts the first sample at signal 0 and the last at exactly
    // 1.
    for (int i = 0; i < kPoints; ++i)
        values[i] = static_cast<cmsFloat32Number>(toLinear(i / double(kPoints - 1)));
    return CurvePtr(cmsBuildTabulatedToneCurveFloat(nullptr, kPoints, values));
}

CurvePtr CurveFor(int transfer) {
    switch (transfer) {
    case kBt709:
    case kBt601:
    case kSmpte240:
    case kXvycc:
    case kBt1361:
    case kBt2020Ten:
    case kBt2020Twelve:
        // The pieces meet at signal 0.081: the linear one gives 0.081 / 4.5 = 0.018, and the power
        // one about the same.
        return Parametric(1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081);
    case kGamma22:
        // With d at 0 the linear piece covers no valid signal, leaving a pure power curve.
        return Parametric(2.2, 1, 0, 0, 0);
    case kGamma28:
        return Parametric(2.8, 1, 0, 0, 0);
    case kLinear:
        return Parametric(1, 1, 0, 0, 0);
    case kPq:
        return Tabulated(PqToLinear);
    case kHlg:
        return Tabulated(HlgToLinear);
    default:  // sRGB, and the rest as sRGB
        return Parametric(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045);
    }
}

}  // namespace

std::vector<std::uint8_t> NclxIccProfile(int primaries, int transfer, const float primaryXy[8]) {
    const bool srgbPrimaries = primaries == 1 || primaries == 2;
    // Both conditions must hold: primaries 1 with transfer 1 still need a profile, because the
    // BT.709 curve differs from sRGB's.
    if (srgbPrimaries && (transfer == kSrgb || transfer == kUnspecified))
        return {};
    // sRGB's primaries for BT.709's, and for values libheif could not place.
    static constexpr double kSrgbXy[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
    // The odd entries are y coordinates, which become divisors when xyY turns into XYZ; one zero
    // discards the whole set.
    const bool usable = primaryXy[1] > 0 && primaryXy[3] > 0 && primaryXy[5] > 0 && primaryXy[7] > 0;
    double xy[8];
    for (int i = 0; i < 8; ++i) xy[i] = srgbPrimaries || !usable ? kSrgbXy[i] : double{primaryXy[i]};
    const cmsCIExyY white{xy[6], xy[7], 1.0};
    const cmsCIExyYTRIPLE rgb{{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
    const CurvePtr curve = CurveFor(transfer);
    if (!curve)
        throw std::runtime_error("Cannot make a colour profile for the HEIF photo");
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    const std::unique_ptr<void, ProfileDeleter> profile(cmsCreateRGBProfile(&white, &rgb, curves));
    if (!profile)
        throw std::runtime_error("Cannot make a colour profile for the HEIF photo");
    // This precedes the description because lcms2 picks that tag's storage type from the profile's
    // version.
    cmsSetProfileVersion(profile.get(), 2.1);
    const std::string description = "RGB from HEIF nclx (primaries " + std::to_string(primaries) +
                                    ", transfer " + std::to_string(transfer) + ")";
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description.c_str());
    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, text);
    // cmsWriteTag stored its own copy, so the text is freed here.
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only reports the size; the second writes into a buffer
    // of that size.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
        throw std::runtime_error("Cannot make a colour profile for the HEIF photo");
    std::vector<std::uint8_t> icc(size);
    if (!cmsSaveProfileToMem(profile.get(), icc.data(), &size))
        throw std::runtime_error("Cannot make a colour profile for the HEIF photo");
    icc.resize(size);
    return icc;
}

}  // namespace stampora
