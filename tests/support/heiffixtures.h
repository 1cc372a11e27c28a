// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HEIF photos made by the tests with libheif's encoder (x265 for HEIC, aom for AVIF): a picture
// whose every corner differs, so that a wrong turn or mirror shows.

#include <cstdint>
#include <string>
#include <vector>

namespace stampora::testing {

struct HeifSpec {
    int width = 96;  // of the stored picture, before the container's transforms
    int height = 64;
    int orientation = 1;              // as EXIF numbers them: stored as the container's irot/imir
    bool avif = false;                // AV1 in place of HEVC
    int bitDepth = 8;                 // 8 or 10
    bool alpha = false;               // the left half transparent, the right half opaque
    std::string dateTimeOriginal{};   // non-empty: an EXIF item with this date
    int exifOrientation = 0;          // the EXIF item's Orientation tag; 0: none
    std::vector<std::uint8_t> icc{};  // an ICC profile (prof)
    int nclxPrimaries = 0;            // non-zero: an nclx colour description with these primaries
    int nclxTransfer = 13;            // and this transfer
    int thumbnail = 0;                // non-zero: a thumbnail of this longest side
    bool lossless = false;
};

// The colour of the stored picture at (x, y) in RGB: red grows to the right, green downwards,
// blue high in the top-left quarter only.
void HeifTestColour(int x, int y, int width, int height, std::uint8_t rgb[3]);

// The file's bytes. Throws std::runtime_error when libheif refuses.
std::vector<std::uint8_t> MakeHeif(const HeifSpec& spec);

}  // namespace stampora::testing
