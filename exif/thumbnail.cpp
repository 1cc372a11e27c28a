// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/thumbnail.h"

#include <algorithm>

namespace stampora {

namespace {

// The TIFF structure inside one APP1 segment, every read checked against its end.
class TiffReader {
public:
    // Borrows the bytes without copying, so they must outlive the reader.
    TiffReader(const std::uint8_t* tiff, std::size_t size) : tiff_(tiff), size_(size) {}

    // Call this before any other read: it sets the byte order that U16 and U32 depend on. The
    // check for 42 already uses that order, so it has to follow the mark.
    bool ReadByteOrder() {
        if (size_ < 8)
            return false;
        if (tiff_[0] == 'I' && tiff_[1] == 'I')
            little_ = true;
        else if (tiff_[0] == 'M' && tiff_[1] == 'M')
            little_ = false;
        else
            return false;
        return U16(2).value_or(0) == 42;
    }

    std::optional<std::uint32_t> U16(std::size_t at) const {
        // Testing at > size_ first keeps the subtraction from wrapping, and subtracting avoids an
        // overflow in at + 2.
        if (at > size_ || size_ - at < 2)
            return std::nullopt;
        const std::uint8_t* p = tiff_ + at;
        return little_ ? std::uint32_t(p[0] | p[1] << 8) : std::uint32_t(p[0] << 8 | p[1]);
    }

    std::optional<std::uint32_t> U32(std::size_t at) const {
        // Bytes 12 34 56 78 (hex) in "II" order give low 0x3412 and high 0x7856, hence 0x78563412.
        const auto low = U16(little_ ? at : at + 2);
        const auto high = U16(little_ ? at + 2 : at);
        if (!low || !high)
            return std::nullopt;
        return *high << 16 | *low;
    }

    std::size_t Size() const { return size_; }

private:
    const std::uint8_t* tiff_;
    std::size_t size_;
    bool little_ = false;
};

constexpr std::uint32_t kThumbnailOffsetTag = 0x0201;
constexpr std::uint32_t kThumbnailLengthTag = 0x0202;

// The thumbnail inside one TIFF structure: the range relative to its start.
std::optional<ByteRange> ThumbnailInTiff(const TiffReader& tiff) {
    const auto ifd0 = tiff.U32(4);
    if (!ifd0)
        return std::nullopt;
    const auto count0 = tiff.U16(*ifd0);
    if (!count0)
        return std::nullopt;
    // The link to the next IFD follows the 12-byte entries: IFD0 at 8 with 2 entries has it at 8 +
    // 2 + 24 = 34. A count that is too large leads past the end and yields nothing.
    const auto ifd1 = tiff.U32(std::size_t{*ifd0} + 2 + 12 * std::size_t{*count0});
    if (!ifd1 || *ifd1 == 0)
        return std::nullopt;
    const auto count1 = tiff.U16(*ifd1);
    if (!count1)
        return std::nullopt;
    std::optional<std::uint32_t> offset, length;
    // An entry cut off by the end abandons the search; of duplicate tags, the last one wins.
    for (std::size_t i = 0; i < *count1; ++i) {
        const std::size_t entry = std::size_t{*ifd1} + 2 + 12 * i;
        const auto tag = tiff.U16(entry);
        const auto value = tiff.U32(entry + 8);
        if (!tag || !value)
            return std::nullopt;
        if (*tag == kThumbnailOffsetTag)
            offset = value;
        else if (*tag == kThumbnailLengthTag)
            length = value;
    }
    // The offset is checked before the subtraction so that it cannot wrap. A thumbnail ending
    // exactly at the end of the block is accepted.
    if (!offset || !length || *length == 0 || *offset > tiff.Size() || tiff.Size() - *offset < *length)
        return std::nullopt;
    return ByteRange{*offset, *length};
}

}  // namespace

std::optional<ByteRange> FindExifThumbnail(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    // Marker segments up to the start of the image data.
    while (at + 4 <= size && data[at] == 0xFF) {
        // Stops at start of scan or end of image, since compressed data after a scan header is not
        // a chain of segments.
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xDA || marker == 0xD9)
            break;
        // The big-endian length counts its own two bytes but not the marker, so less than 2 is
        // invalid. The loop condition guarantees four bytes here, which keeps size - at - 2 from
        // wrapping.
        const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
        if (length < 2 || size - at - 2 < length)
            break;
        const std::uint8_t* body = data + at + 4;
        const std::size_t bodySize = length - 2;
        static constexpr std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && bodySize > sizeof kExif && std::equal(kExif, kExif + sizeof kExif, body)) {
            TiffReader tiff(body + sizeof kExif, bodySize - sizeof kExif);
            if (tiff.ReadByteOrder()) {
                // A segment without a usable thumbnail does not end the scan; a later APP1 may
                // still supply one.
                if (auto range = ThumbnailInTiff(tiff)) {
                    // Rebases the range from the TIFF block to the whole input: for a segment at 2
                    // the block starts at 12, so offset 100 becomes 112.
                    range->offset += static_cast<std::size_t>(body + sizeof kExif - data);
                    return range;
                }
            }
        }
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace stampora
