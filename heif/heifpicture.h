// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A HEIF photo (HEIC, HEIF or AVIF) read with libheif: the primary image's facts before anything is
// decoded, its metadata items, and its picture decoded upright to 8-bit RGB. No window toolkit here.
// Every failure is a std::runtime_error carrying the user's message.

#include "jpeg/jpegsegment.h"
#include "raster/workingbitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stampora {

// How many of a file's first bytes LooksLikeHeif needs.
inline constexpr std::size_t kHeifHeadSize = 12;

// Whether `head` begins with the file-type box of an ISO base media file whose major brand is one
// of HEIF's or AVIF's ("heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif",
// "avis"): the test that sends a photo to this reader rather than to the JPEG one.
bool LooksLikeHeif(const std::uint8_t* head, std::size_t size);

// Whether the file at `path` begins as LooksLikeHeif says; false when it cannot be read.
bool FileLooksLikeHeif(const std::string& path);

class HeifPicture {
public:
    HeifPicture() = default;
    HeifPicture(const HeifPicture&) = delete;
    HeifPicture& operator=(const HeifPicture&) = delete;
    HeifPicture(HeifPicture&&) = default;
    HeifPicture& operator=(HeifPicture&&) = default;
    ~HeifPicture() { Release(); }

    // The size limit of a preview's decode, as JpegPicture's default.
    static constexpr std::uint64_t kPreviewMaxPixels = 500'000'000;

    // Reads the container of `bytes` (held from now on) and its primary image's facts and
    // metadata; nothing is decoded. Refuses, before any decoding, a primary image of more than
    // `maxPixels` pixels or a side longer than a JPEG file can hold ("Image too large: <w> x <h>
    // pixels") and a damaged container ("HEIF error: <libheif's reason>").
    void Load(std::vector<std::uint8_t> bytes, std::uint64_t maxPixels);

    // The upright picture's size: the container's rotation and mirroring (irot, imir) and
    // cropping (clap) applied.
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Bits per sample of the stored picture (8, 10 or 12) and whether it has an alpha plane.
    int BitDepth() const { return bitDepth_; }
    bool HasAlpha() const { return hasAlpha_; }
    std::size_t FileBytes() const { return fileBytes_; }
    // The file's bytes as Load took them; empty after Release.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    // The TIFF data of the primary image's EXIF item (after its 4-byte offset); empty: none.
    const std::vector<std::uint8_t>& ExifTiff() const { return exifTiff_; }
    // The XMP item's text; empty: none.
    const std::vector<std::uint8_t>& Xmp() const { return xmp_; }
    // The colour profile the output carries: the file's own ICC profile (prof), or one made for its
    // nclx colour description when that is anything but sRGB (NclxIccProfile); empty: sRGB.
    const std::vector<std::uint8_t>& IccProfile() const { return icc_; }

    // The metadata as a JPEG file would hold it, for MetadataForOutput: the EXIF block (APP1
    // "Exif"), the XMP block (APP1), the colour profile (APP2 "ICC_PROFILE" chunks). A block that
    // cannot go into a JPEG file (an EXIF or XMP block longer than one segment, a profile of more
    // than 255 chunks) is left out and named in `leftOut`.
    std::vector<JpegSegment> Segments(std::vector<std::string>& leftOut) const;

    // Decodes the primary image: 8 bits per sample (10 and 12 bits reduced), upright, an alpha
    // channel composed onto white. "HEIF error: <reason>" for a damaged picture.
    WorkingBitmap Decode() const;
    // The container's thumbnail of the primary image, decoded upright, when it has the picture's
    // proportions and covers at least `minWidth` x `minHeight`; nothing otherwise (a damaged
    // thumbnail included).
    std::optional<WorkingBitmap> DecodeThumbnail(int minWidth, int minHeight) const;

    // Drops the bytes and libheif's context; the facts and metadata stay.
    void Release();

private:
    struct Handle;
    std::vector<std::uint8_t> bytes_;  // libheif's context reads them in place: it goes first
    std::shared_ptr<Handle> handle_;
    std::size_t fileBytes_ = 0;
    int width_ = 0, height_ = 0;
    int bitDepth_ = 8;
    bool hasAlpha_ = false;
    std::vector<std::uint8_t> exifTiff_, xmp_, icc_;
};

// An ICC profile (version 2.1, RGB, D65) for an nclx colour description: its primaries (H.273
// ColourPrimaries, as libheif gives them in x,y) and transfer characteristics. sRGB (primaries 1 or
// 2 with the sRGB or an unspecified transfer) needs none: empty. PQ (16) and HLG (18) pictures,
// reduced to 8 bits as they are, get a curve that puts their reference white at full scale.
std::vector<std::uint8_t> NclxIccProfile(int primaries, int transfer, const float primaryXy[8]);

}  // namespace stampora
