// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JPEG photo held as its DCT coefficients (libjpeg's transcoding interface), of which the blocks
// of one region can be decoded to pixels, changed and put back, while every other block keeps its
// coefficients. Written back with the photo's own quantisation tables, sampling, colour space,
// baseline or progressive mode, Huffman or arithmetic coding and restart interval.
// No window toolkit here; no libjpeg type appears in this header.

#include "jpeg/jpegsegment.h"
#include "raster/pixelrect.h"
#include "raster/workingbitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace stampora::lossless {

// A rectangle of pixels of the stored picture.
using PixelRect = stampora::PixelRect;

// The photo's entropy-coded data cannot be spliced (the reason says why).
class SpliceDeclined : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CoefficientPicture {
public:
    CoefficientPicture();
    ~CoefficientPicture();
    CoefficientPicture(const CoefficientPicture&) = delete;
    CoefficientPicture& operator=(const CoefficientPicture&) = delete;

    // Reads every coefficient of the JPEG in memory (which must outlive this object). False, with
    // the reason in `reason`, when the photo cannot be handled so: not one-component gray or
    // three-component YCbCr, not 8 bits per sample, more than `maxPixels` pixels or `maxScans`
    // scans, damaged data (anything libjpeg would have to repair), or any libjpeg error.
    //
    // With `splice`, a one-scan baseline photo is not read whole: DecodeRegion Huffman-decodes its
    // data only as far as the region needs, and Write splices the changed blocks into the data
    // (EntropySplice). Where that cannot be done, DecodeRegion or Write throws SpliceDeclined; the
    // photo is then to be read anew without `splice`.
    bool Read(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, int maxScans,
              std::string& reason, bool splice = false);
    // Whether the photo is being spliced.
    bool Spliced() const;

    // The stored picture's size.
    int Width() const;
    int Height() const;
    int Components() const;
    // The iMCU's size in pixels (8 x 8 times the largest sampling factors).
    int McuWidth() const;
    int McuHeight() const;

    // `rect` widened to whole iMCUs, then cut to the picture.
    PixelRect Widened(const PixelRect& rect) const;

    // The pixels of `region` (from Widened), decoded from its blocks: 24 bits (blue, green, red)
    // for a colour photo, 8 bits with a palette of the 256 gray levels for a gray one. Chroma is
    // upsampled by repeating its samples. Remembers the region's samples for ApplyChanges.
    WorkingBitmap DecodeRegion(const PixelRect& region);

    // Puts the change from `before` (DecodeRegion's raster) to `after` (the same raster drawn on)
    // into the region's blocks: each changed pixel's new value replaces its decoded one, the
    // difference is transformed and quantised with the photo's own tables and added to the block's
    // coefficients. Blocks without a changed pixel keep theirs exactly. Returns how many blocks
    // changed.
    int ApplyChanges(const WorkingBitmap& before, const WorkingBitmap& after);

    // Encodes the coefficients into `out` (replaced), with `segments` written after the JFIF
    // segment in their order. False, with the reason, on a libjpeg error.
    bool Write(const std::vector<JpegSegment>& segments, std::vector<std::uint8_t>& out, std::string& reason);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace stampora::lossless
