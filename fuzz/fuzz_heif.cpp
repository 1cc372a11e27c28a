// SPDX-License-Identifier: GPL-3.0-or-later
// The HEIF path on hostile bytes: the container read with our size limit, the metadata items turned
// into JPEG segments and the EXIF item read as bare TIFF, the thumbnail and the picture decoded.
// Any outcome is fine but a crash, a sanitizer report, a picture of another size than declared,
// or a segment longer than a JPEG file holds.

#include "exif/exif.h"
#include "heif/heifpicture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A small limit keeps each input's decode short; the limit's own check is exercised as well.
    constexpr std::uint64_t kMaxPixels = 4'000'000;
    stampora::HeifPicture heif;
    try {
        heif.Load(std::vector<std::uint8_t>(data, data + size), kMaxPixels);
    } catch (const std::exception&) {
        return 0;
    }
    if (static_cast<std::uint64_t>(heif.Width()) * static_cast<std::uint64_t>(heif.Height()) > kMaxPixels)
        std::abort();
    std::vector<std::string> leftOut;
    for (const stampora::JpegSegment& segment : heif.Segments(leftOut))
        if (segment.data.size() > stampora::kMaxSegmentData)
            std::abort();
    if (!heif.ExifTiff().empty()) {
        stampora::TExif exif;
        try {
            exif.ReadExifFromTiff(heif.ExifTiff().data(), heif.ExifTiff().size());
        } catch (const std::exception&) {}
    }
    (void)heif.DecodeThumbnail(1, 1);
    try {
        const stampora::WorkingBitmap bitmap = heif.Decode();
        if (bitmap.width != heif.Width() || bitmap.height != heif.Height() ||
            bitmap.pixels.size() != bitmap.stride * static_cast<std::size_t>(bitmap.height))
            std::abort();
    } catch (const std::exception&) {}
    return 0;
}
