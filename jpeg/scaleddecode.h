// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding a JPEG at a reduced size, for pictures that are only looked at (the window's preview):
// libjpeg's DCT scaling does most of the reduction while decoding, at a fraction of the cost of a
// full-size decode. No window toolkit here.

#include "raster/workingbitmap.h"

#include <cstddef>
#include <cstdint>

namespace stampora::jpegcodec {

// The smallest of libjpeg's scales n/8 (n = 1..8) at which a width x height picture is still at
// least minWidth x minHeight (ceil(width * n / 8), as libjpeg sizes its output); 8 when even the
// full size is smaller.
int ScaleEighths(int width, int height, int minWidth, int minHeight);

// Decodes the JPEG held in memory at ScaleEighths(...) of its size into a 24-bit raster (blue,
// green, red; a gray photo gives equal channels). The failures are those of the full-size decode:
// JpegError, "Image too large: ..." beyond `maxPixels` (counted at full size), a refused colour
// space or too many scans. `Precheck::Done` skips jpegprecheck::CheckBeforeDecode for bytes that
// have just passed it (JpegPicture::LoadFromMemory checks the bytes it keeps).
enum class Precheck { Run, Done };
WorkingBitmap DecodeScaled(const std::uint8_t* data, std::size_t size, int minWidth, int minHeight,
                           std::uint64_t maxPixels, Precheck precheck = Precheck::Run);

}  // namespace stampora::jpegcodec
