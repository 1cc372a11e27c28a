// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/bandedstamp.h"

#include "jpeg/jpegcodec.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace stampora {

namespace {

// Rows passed through between the decoder and the encoder at a time.
constexpr int kChunkRows = 16;

// Swaps whole pixels from both ends inward, in place, so the bytes within a pixel keep their
// order. The middle pixel of an odd width stays put, and a width of 0 or 1 changes nothing.
void MirrorRow(std::uint8_t* row, int width, int bytesPerPixel) {
    for (int left = 0, right = width - 1; left < right; ++left, --right) {
        std::uint8_t* a = row + static_cast<std::size_t>(left) * bytesPerPixel;
        std::uint8_t* b = row + static_cast<std::size_t>(right) * bytesPerPixel;
        std::swap_ranges(a, a + bytesPerPixel, b);
    }
}

}  // namespace

bool OrientationAllowsBands(int orientation) {
    // Orientations 3 to 8 reverse the rows or swap the sides, so the first row to write would need
    // rows that are decoded later.
    return orientation == 2 || orientation < 2 || orientation > 8;
}

std::optional<StampBand> BandForStamp(const std::string& datePos, int width, int height, int stampMargin,
                                      int textWidth, const PixelRect& box) {
    if (box.Empty())
        return StampBand{};
    const std::optional<StampPoint> whole = StampOrigin(datePos, width, height, stampMargin, textWidth);
    if (!whole)
        return std::nullopt;
    // The band as a picture of its own: the origin must lie where it lies on the whole picture,
    // moved up by the band's top.
    const auto drawsAlike = [&](int top, int rows) {
        // For example, with a height of 3000 and a band from row 2800, the band is 200 rows high;
        // an origin at y 2900 on the whole picture must come out at 100 here, with the same x.
        const std::optional<StampPoint> own = StampOrigin(datePos, width, rows, stampMargin, textWidth);
        return own && own->x == whole->x && own->y == whole->y - top;
    };
    const int bottomTop = box.top;
    if (drawsAlike(bottomTop, height - bottomTop))
        return StampBand{bottomTop, height - bottomTop};
    const int topRows = box.Bottom();
    if (drawsAlike(0, topRows))
        return StampBand{0, topRows};
    return std::nullopt;
}

void StampInBands(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, int orientation,
                  const StampBand& band, const std::function<void(WorkingBitmap&)>& draw,
                  std::uint8_t quality, bool progressive, const std::vector<JpegSegment>& segments,
                  PixelBytes& out) {
    if (!OrientationAllowsBands(orientation))
        throw std::logic_error("StampInBands for a picture that must be turned");
    jpegcodec::RowDecoder decoder(data, size, maxPixels);
    const int width = decoder.Width(), height = decoder.Height(), bitsPerPixel = decoder.BitsPerPixel();
    // The band was worked out before this decoder opened the data, so it is checked against the
    // decoded height. A band of 0 rows passes.
    if (band.rows < 0 || band.top < 0 || band.top + band.rows > height)
        throw std::logic_error("StampInBands with a band outside the picture");
    const bool mirror = orientation == 2;
    const int bytesPerPixel = bitsPerPixel / 8;

    // The band, and a few rows for the rest: each sized as a raster of the picture's width.
    WorkingBitmap stampRows, passing;
    if (band.rows > 0) {
        stampRows.AllocateForOverwrite(width, band.rows, bitsPerPixel);
        stampRows.palette = decoder.Palette();
    }
    passing.AllocateForOverwrite(width, std::min(kChunkRows, height), bitsPerPixel);
    // Both rasters share this list of row pointers, so it has room for the taller one. Each `take`
    // refills it, and the `Write` after it uses the same pointers.
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(std::max(band.rows, passing.height)));

    jpegcodec::RowEncoder encoder(width, height, bitsPerPixel, decoder.Palette(), quality, progressive, out,
                                  segments);
    // Decodes `count` rows into `into` from its first row on, mirrored when asked.
    const auto take = [&](WorkingBitmap& into, int count) {
        for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = into.Row(i);
        decoder.Read(rows.data(), count);
        // Mirroring comes before `draw`, so the stamp goes onto upright pixels and its text is not
        // reversed.
        if (mirror)
            for (int i = 0; i < count; ++i) MirrorRow(into.Row(i), width, bytesPerPixel);
    };
    while (decoder.NextRow() < height) {
        const int y = decoder.NextRow();
        if (band.rows > 0 && y == band.top) {
            take(stampRows, band.rows);
            // `draw` must paint in place: `rows` still points into this raster when it is encoded
            // next.
            draw(stampRows);
            encoder.Write(rows.data(), band.rows);
            continue;
        }
        int count = std::min(passing.height, height - y);
        // Stops the chunk at the band's first row; otherwise `y` could step over `band.top` and
        // the stamp would never be drawn. With height 100 and a band from row 70, the chunk at row
        // 64 takes 6 rows, not 16.
        if (band.rows > 0 && y < band.top)
            count = std::min(count, band.top - y);
        take(passing, count);
        encoder.Write(rows.data(), count);
    }
    decoder.Finish();
    encoder.Finish();
}

}  // namespace stampora
