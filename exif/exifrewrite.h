// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rewrites an EXIF block for a picture that has been turned upright and re-encoded: the block is
// patched where it stands, so every other tag (a maker note with its offsets included) keeps its
// bytes and its place. No window toolkit here.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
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

// Replaces, where they stand, the texts of DateTime (IFD0), DateTimeOriginal and DateTimeDigitized
// (EXIF IFD) of the TIFF block `tiff` with `change(text)` when that gives a text of the same
// length; the text is the value up to its first null character. The GPS IFD and every other byte
// stay. A value that is not ASCII or lies outside the block, or a block that cannot be walked,
// is left as it is.
void ChangeExifDateTags(std::vector<std::uint8_t>& tiff,
                        const std::function<std::optional<std::string>(const std::string&)>& change);

// A TIFF block whose IFD0 holds nothing but the Orientation tag.
std::vector<std::uint8_t> OrientationOnlyExifBlock(std::uint16_t orientation);

}  // namespace stampora
