// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small JPEG picture that cameras store in a photo's EXIF block (IFD1's JPEGInterchangeFormat
// and JPEGInterchangeFormatLength). No window toolkit here.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace stampora {

struct ByteRange {
    std::size_t offset = 0;  // from the start of the file
    std::size_t size = 0;
};

// Where the EXIF thumbnail lies in a JPEG file held in memory: the APP1 "Exif" segments before the
// image data are searched for IFD1's two tags. None when there is no EXIF block, no IFD1, no JPEG
// thumbnail, or when anything on the way points outside its segment; never throws.
std::optional<ByteRange> FindExifThumbnail(const std::uint8_t* data, std::size_t size);

}  // namespace stampora
