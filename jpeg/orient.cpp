// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/jpegpicture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace stampora {
namespace {

// Where the upright picture's pixel (x, y) comes from in the stored one:
// source x = xx * x + xy * y + x0, source y = yx * x + yy * y + y0.
struct SourceMap {
    int xx, xy, x0;
    int yx, yy, y0;
    bool swapsSides;
};

// `w` and `h` are the sides of the stored picture, not of the upright one. An axis that runs
// backwards starts from w - 1 or h - 1, so coordinates inside the upright picture stay inside the
// stored one.
SourceMap MapFor(int orientation, int w, int h) {
    switch (orientation) {
    case 2:
        return {-1, 0, w - 1, 0, 1, 0, false};  // mirror horizontal
    case 3:
        return {-1, 0, w - 1, 0, -1, h - 1, false};  // rotate 180
    case 4:
        return {1, 0, 0, 0, -1, h - 1, false};  // mirror vertical
    case 5:
        return {0, 1, 0, 1, 0, 0, true};  // transpose
    case 6:
        // For a stored 4 x 3 picture the upright one is 3 x 4: its pixel (0, 0) comes from (0, 2),
        // the stored bottom left, and its (2, 0) from (0, 0), the stored top left.
        return {0, 1, 0, -1, 0, h - 1, true};  // rotate 90 clockwise
    case 7:
        return {0, -1, w - 1, -1, 0, h - 1, true};  // transverse
    case 8:
        return {0, -1, w - 1, 1, 0, 0, true};  // rotate 90 counter-clockwise
    default:
        return {1, 0, 0, 0, 1, 0, false};
    }
}

}  // namespace

// Takes upright coordinates with the stored width and height. Nothing is clamped: a point outside
// the upright picture gives one outside the stored picture.
PixelPlace StoredPixel(int orientation, int width, int height, int x, int y) {
    const SourceMap map = MapFor(orientation, width, height);
    return {map.xx * x + map.xy * y + map.x0, map.yx * x + map.yy * y + map.y0};
}

// Only the two quarter turns undo each other; mirrors, the half turn, transpose and transverse are
// each their own inverse.
int InverseOrientation(int orientation) {
    if (orientation == 6)
        return 8;
    if (orientation == 8)
        return 6;
    return orientation;
}

WorkingBitmap OrientUpright(const WorkingBitmap& stored, int orientation) {
    if (orientation < 2 || orientation > 8 || stored.Empty())
        return stored;
    const std::size_t rowBytes = static_cast<std::size_t>(stored.width) * (stored.bitsPerPixel / 8);
    // The order matters: for a width of at least 1, a stride of zero fails the comparison with
    // rowBytes before it is used as a divisor. Dividing the size by the stride also avoids a
    // product of stride and height that could overflow.
    if ((stored.bitsPerPixel != 8 && stored.bitsPerPixel != 24) || stored.stride < rowBytes ||
        stored.pixels.size() / stored.stride < static_cast<std::size_t>(stored.height)) {
        throw std::invalid_argument("Raster fields do not describe its pixels");
    }

    const SourceMap map = MapFor(orientation, stored.width, stored.height);
    const int bytesPerPixel = stored.bitsPerPixel / 8;
    WorkingBitmap upright;
    upright.Allocate(map.swapsSides ? stored.height : stored.width,
                     map.swapsSides ? stored.width : stored.height, stored.bitsPerPixel);
    // Pixels are copied as raw values, so 8-bit ones keep their meaning only with the same
    // palette.
    upright.palette = stored.palette;

    // Tiles keep both the rows read and the rows written in cache when the sides swap.
    constexpr int kTile = 64;
    for (int tileY = 0; tileY < upright.height; tileY += kTile) {
        const int endY = std::min(tileY + kTile, upright.height);
        for (int tileX = 0; tileX < upright.width; tileX += kTile) {
            const int endX = std::min(tileX + kTile, upright.width);
            for (int y = tileY; y < endY; ++y) {
                std::uint8_t* out = upright.Row(y) + static_cast<std::size_t>(tileX) * bytesPerPixel;
                for (int x = tileX; x < endX; ++x, out += bytesPerPixel) {
                    // This is the mapping of StoredPixel with the map built once for the whole
                    // picture; the two must stay in step.
                    const int sx = map.xx * x + map.xy * y + map.x0;
                    const int sy = map.yx * x + map.yy * y + map.y0;
                    std::memcpy(out, stored.Row(sy) + static_cast<std::size_t>(sx) * bytesPerPixel,
                                static_cast<std::size_t>(bytesPerPixel));
                }
            }
        }
    }
    return upright;
}

}  // namespace stampora
