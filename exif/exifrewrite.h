// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rewrites an EXIF block for a picture that has been turned upright and re-encoded: the block is
// patched where it stands, so every other tag (a maker note with its offsets included) keeps its
// bytes and its place. No window toolkit here.

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace stampora {

// The block cannot be rewritten without risk (not a TIFF block, an IFD or a value outside the
// block, IFDs that loop, an IFD pointer of an unexpected type); the message says which.
class ExifRewriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `tiff` is the TIFF block of an EXIF APP1 segment (from its byte-order mark on). Returns it with
// - Orientation (IFD0) set to 1;
// - ImageWidth and ImageLength (IFD0), PixelXDimension and PixelYDimension (EXIF IFD) set to
//   `width` and `height` where they are present;
// - any of these five that is not one SHORT or LONG value (two values, a RATIONAL) made one:
//   Orientation a SHORT, a size a SHORT where it was one and the size fits, else a LONG;
// - the thumbnail's IFD (IFD1) unlinked, its bytes cleared, and cut off when they end the block.
// IFD0, the EXIF, GPS and interoperability IFDs and every value they point to are checked to lie
// inside the block. Throws ExifRewriteError.
std::vector<std::uint8_t> UprightExifBlock(std::vector<std::uint8_t> tiff, std::uint32_t width,
                                           std::uint32_t height);

// The same checks and thumbnail removal for a picture whose pixels keep their stored orientation
// and size: Orientation and the size tags stay as they are.
std::vector<std::uint8_t> ExifBlockWithoutThumbnail(std::vector<std::uint8_t> tiff);

// A TIFF block whose IFD0 holds nothing but the Orientation tag.
std::vector<std::uint8_t> OrientationOnlyExifBlock(std::uint16_t orientation);

}  // namespace stampora
