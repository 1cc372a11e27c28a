// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The raster a photo is decoded into, drawn on and encoded from. No window toolkit here.

#include "raster/pixelstore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace stampora {

struct PaletteEntry {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const PaletteEntry&) const = default;
};

using PixelBytes = std::vector<std::uint8_t, pixelstore::Allocator<std::uint8_t>>;

struct WorkingBitmap {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24;              // 24: bytes blue, green, red; 8: palette index
    std::size_t stride = 0;             // bytes per row, a multiple of 4; row 0 is the top
    PixelBytes pixels;                  // height * stride bytes
    std::vector<PaletteEntry> palette;  // 8-bit rasters only, at most 256 entries

    static std::size_t StrideFor(int width, int bitsPerPixel) {
        return ((static_cast<std::size_t>(width) * (bitsPerPixel / 8)) + 3) & ~std::size_t{3};
    }
    // Allocates a zeroed raster of the given size and depth.
    void Allocate(int w, int h, int bpp) {
        width = w;
        height = h;
        bitsPerPixel = bpp;
        stride = StrideFor(w, bpp);
        pixels.assign(stride * static_cast<std::size_t>(h), 0);
        palette.clear();
    }
    // The same for a caller that writes every pixel (a decoder): the pixel bytes are left unset,
    // only the padding at the end of each row is zeroed, so that equal pictures compare equal.
    void AllocateForOverwrite(int w, int h, int bpp) {
        width = w;
        height = h;
        bitsPerPixel = bpp;
        stride = StrideFor(w, bpp);
        pixels.clear();
        pixels.resize(stride * static_cast<std::size_t>(h));
        palette.clear();
        const std::size_t used = static_cast<std::size_t>(w) * (bpp / 8);
        if (stride > used) {
            for (int y = 0; y < h; ++y) std::memset(Row(y) + used, 0, stride - used);
        }
    }
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const WorkingBitmap&) const = default;
};

}  // namespace stampora
