// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stamping a photo a band of rows at a time: decode, draw and encode without ever holding the
// whole raster. The stamp lies in the first or the last rows of the picture; those rows are
// collected into a band, drawn as a picture of their own and passed on, and every other row goes
// straight from the decoder to the encoder. The bytes are those of decoding the whole raster,
// drawing on it and encoding it. No window toolkit.

#include "draw/drawstamp.h"
#include "jpeg/jpegsegment.h"
#include "raster/pixelrect.h"
#include "raster/workingbitmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stampora {

// The rows of an upright picture that the stamp is drawn on.
struct StampBand {
    int top = 0;
    int rows = 0;  // 0: nothing is drawn
    bool operator==(const StampBand&) const = default;
};

// The band for a stamp whose box (StampPainter::Box) is `box` on a width x height picture: its rows
// from the box's top to the picture's bottom, or from the picture's top to the box's bottom, the
// first of the two on which StampOrigin puts the text where it lies on the whole picture. Nothing
// when neither does. An empty box needs no band (rows 0).
std::optional<StampBand> BandForStamp(const std::string& datePos, int width, int height, int stampMargin,
                                      int textWidth, const PixelRect& box);

// Whether a picture stored with an EXIF `orientation` can be stamped in bands: it needs no turn
// and no flip from top to bottom (1, a value outside 1..8, or 2: mirrored left to right).
bool OrientationAllowsBands(int orientation);

// Decodes `data` (a JPEG of the size the band was made for), mirrors each row when `orientation`
// is 2, lets `draw` draw on the band's rows (a raster of the picture's width, with the decoder's
// palette for grayscale), and encodes every row at `quality` into `out`, with `segments` after the
// JFIF segment. Throws as decoding and encoding the whole raster do; nothing is written anywhere.
void StampInBands(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, int orientation,
                  const StampBand& band, const std::function<void(WorkingBitmap&)>& draw,
                  std::uint8_t quality, bool progressive, const std::vector<JpegSegment>& segments,
                  PixelBytes& out);

}  // namespace stampora
