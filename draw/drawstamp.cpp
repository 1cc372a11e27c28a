// SPDX-License-Identifier: GPL-3.0-or-later
#include "draw/drawstamp.h"

#include "draw/stampfont.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace stampora {

namespace {

// ---- Rasters ----------------------------------------------------------------------------------

void CheckRaster(const WorkingBitmap& bitmap) {
    bool sound = (bitmap.bitsPerPixel == 8 || bitmap.bitsPerPixel == 24) && bitmap.width >= 0 &&
                 bitmap.height >= 0 && bitmap.palette.size() <= 256;
    if (sound && !bitmap.Empty()) {
        const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * (bitmap.bitsPerPixel / 8);
        sound = bitmap.stride >= rowBytes && bitmap.stride % 4 == 0 &&
                bitmap.pixels.size() / bitmap.stride >= static_cast<std::size_t>(bitmap.height);
    }
    if (!sound)
        throw std::runtime_error("Invalid picture raster");
}

// Colour of each index of an 8-bit raster: its palette, or gray levels when it has none.
std::array<Rgb, 256> ColorTableOf(const WorkingBitmap& bitmap) {
    std::array<Rgb, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(bitmap.palette.empty() ? i : 0);
        table[static_cast<std::size_t>(i)] = Rgb{level, level, level};
    }
    for (std::size_t i = 0; i < bitmap.palette.size(); ++i)
        table[i] = Rgb{bitmap.palette[i].red, bitmap.palette[i].green, bitmap.palette[i].blue};
    return table;
}

std::uint8_t NearestIndex(const std::array<Rgb, 256>& table, int entries, Rgb color) {
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 0; i < entries; ++i) {
        const Rgb entry = table[static_cast<std::size_t>(i)];
        const long dr = entry.red - color.red, dg = entry.green - color.green, db = entry.blue - color.blue;
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {  // ties keep the lowest index
            best = i;
            bestDistance = distance;
        }
    }
    return static_cast<std::uint8_t>(best);
}

int EntryCount(const WorkingBitmap& bitmap) {
    return bitmap.palette.empty() ? 256 : static_cast<int>(bitmap.palette.size());
}

// One channel of `over` laid on `under` with coverage `alpha` (0..255), rounded.
int Blend(int over, int under, int alpha) { return (over * alpha + under * (255 - alpha) + 127) / 255; }

Rgb Blend(Rgb over, Rgb under, int alpha) {
    return Rgb{static_cast<std::uint8_t>(Blend(over.red, under.red, alpha)),
               static_cast<std::uint8_t>(Blend(over.green, under.green, alpha)),
               static_cast<std::uint8_t>(Blend(over.blue, under.blue, alpha))};
}

// A glyph pixel of an 8-bit raster takes the text's palette entry when the glyph covers at least
// half of it; palette rasters cannot blend, and half coverage keeps the strokes' apparent weight.
constexpr int kCoverageThreshold = 128;

// ---- Edge masks -------------------------------------------------------------------------------

// A box blur of `radius` pixels across and then down, the result doubled (up to full cover) so that
// thin strokes keep a solid core and only the rim fades; pixels outside the mask count as 0.
void SoftenedSpread(CoverageMask& mask, int radius) {
    const int width = mask.width, height = mask.height, window = 2 * radius + 1;
    int gain = 1;  // across the plain mean; down the doubled one
    std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
    const auto blurLine = [&](auto at, int length) {
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(i);
        int sum = 0;
        for (int i = 0; i < std::min(radius, length); ++i) sum += line[static_cast<std::size_t>(i)];
        for (int i = 0; i < length; ++i) {
            if (i + radius < length)
                sum += line[static_cast<std::size_t>(i + radius)];
            if (i - radius - 1 >= 0)
                sum -= line[static_cast<std::size_t>(i - radius - 1)];
            at(i) = static_cast<std::uint8_t>(std::min(255, (gain * sum + window / 2) / window));
        }
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = mask.Row(y);
        blurLine([row](int x) -> std::uint8_t& { return row[x]; }, width);
    }
    gain = 2;
    for (int x = 0; x < width; ++x)
        blurLine([&mask, x](int y) -> std::uint8_t& { return mask.Row(y)[x]; }, height);
}

// Grayscale dilation by a disc of `radius` pixels: each pixel takes the highest coverage within
// that distance, so the band round the glyphs keeps their smoothed rim. Rows are widened one pixel
// at a time and each widening is taken into the rows whose distance from the centre allows it.
void Dilate(CoverageMask& mask, int radius) {
    const int width = mask.width, height = mask.height;
    const CoverageMask source = mask;
    CoverageMask widened = mask;
    for (int half = 0; half <= radius; ++half) {
        if (half > 0)
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* in = source.Row(y);
                std::uint8_t* row = widened.Row(y);
                for (int x = 0; x < width; ++x) {
                    if (x - half >= 0)
                        row[x] = std::max(row[x], in[x - half]);
                    if (x + half < width)
                        row[x] = std::max(row[x], in[x + half]);
                }
            }
        // Rows dy away take this widening when half is the widest that fits the disc there:
        // half² + dy² <= radius² + radius, and (half + 1)² + dy² does not.
        const int limit = radius * radius + radius;
        for (int dy = -radius; dy <= radius; ++dy) {
            const int room = limit - dy * dy;
            if (room < half * half || (half < radius && room >= (half + 1) * (half + 1)))
                continue;
            for (int y = std::max(0, -dy); y < height && y + dy < height; ++y) {
                const std::uint8_t* from = widened.Row(y + dy);
                std::uint8_t* out = mask.Row(y);
                for (int x = 0; x < width; ++x) out[x] = std::max(out[x], from[x]);
            }
        }
    }
}

// The shadow's softening: a box blur of half the edge's width.
int ShadowBlur(StampEdge edge, int edgeWidth) { return edge == StampEdge::Shadow ? (edgeWidth + 1) / 2 : 0; }

// ---- Areas ------------------------------------------------------------------------------------

// A rectangle in 64 bits (right and bottom exclusive): a stamp's origin may lie far outside.
struct Area {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    std::int64_t Width() const { return right - left; }
    std::int64_t Height() const { return bottom - top; }
    Area Widened(std::int64_t byLeft, std::int64_t byTop, std::int64_t byRight, std::int64_t byBottom) const {
        return Area{left - byLeft, top - byTop, right + byRight, bottom + byBottom};
    }
    Area Moved(std::int64_t x, std::int64_t y) const {
        return Area{left + x, top + y, right + x, bottom + y};
    }
    Area United(const Area& other) const {
        return Area{std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                    std::max(bottom, other.bottom)};
    }
    Area Cut(int width, int height) const {
        const Area cut{std::max<std::int64_t>(0, left), std::max<std::int64_t>(0, top),
                       std::min<std::int64_t>(width, right), std::min<std::int64_t>(height, bottom)};
        return cut.Empty() ? Area{} : cut;
    }
};

}  // namespace

namespace {

// Lays `over` on a 24-bit raster within `box`, as much as `mask` covers each pixel; the mask's
// point (spread, spread) lies on the box's top left corner.
void BlendOver24(WorkingBitmap& surface, const CoverageMask& mask, int spread, const Area& box, Rgb over) {
    const int left = static_cast<int>(box.left), width = static_cast<int>(box.Width());
    for (int y = static_cast<int>(box.top); y < box.bottom; ++y) {
        const std::uint8_t* coverage = mask.Row(y - static_cast<int>(box.top) + spread) + spread;
        std::uint8_t* pixel = surface.Row(y) + std::size_t(left) * 3;
        for (int x = 0; x < width; ++x, pixel += 3) {
            const int alpha = coverage[x];
            if (alpha == 0)
                continue;
            pixel[0] = static_cast<std::uint8_t>(Blend(over.blue, pixel[0], alpha));
            pixel[1] = static_cast<std::uint8_t>(Blend(over.green, pixel[1], alpha));
            pixel[2] = static_cast<std::uint8_t>(Blend(over.red, pixel[2], alpha));
        }
    }
}

}  // namespace

// ---- Sizes and places -------------------------------------------------------------------------

int StampMarginFor(int imageHeight) { return imageHeight / 50 + (imageHeight % 50 > 0 ? 1 : 0); }

int StampCharacterHeight(int points, int pixelsPerInch) {
    const std::int64_t ppi = pixelsPerInch > 0 ? pixelsPerInch : 96;
    const std::int64_t twice = 2 * std::int64_t{points} * ppi + 72;  // (p*ppi/72 + 1/2) * 144
    std::int64_t height = twice / 144;
    if (twice % 144 != 0 && twice < 0)
        --height;  // floor for negative sizes
    return static_cast<int>(std::clamp<std::int64_t>(height, 1, 32767));
}

std::optional<StampPoint> StampOrigin(const std::string& datePos, int imageWidth, int imageHeight,
                                      int stampMargin, int textWidth) {
    const std::int64_t m = stampMargin;
    const std::int64_t left = m;
    const std::int64_t right = std::int64_t{imageWidth} - textWidth - m;
    const std::int64_t top = m / 2;
    const std::int64_t bottom = std::int64_t{imageHeight} - 2 * m;
    if (datePos == "lefttop")
        return StampPoint{left, top};
    if (datePos == "rightbottom")
        return StampPoint{right, bottom};
    if (datePos == "righttop")
        return StampPoint{right, top};
    if (datePos == "leftbottom")
        return StampPoint{left, bottom};
    return std::nullopt;
}

// ---- The edge ---------------------------------------------------------------------------------

StampEdge StampEdgeFromSetting(std::int32_t value) {
    switch (value) {
    case 1:
        return StampEdge::Outline;
    case 2:
        return StampEdge::Shadow;
    default:
        return StampEdge::None;
    }
}

std::optional<StampEdge> ParseStampEdge(std::string_view name) {
    for (const StampEdge edge : {StampEdge::None, StampEdge::Outline, StampEdge::Shadow})
        if (name == StampEdgeName(edge))
            return edge;
    return std::nullopt;
}

const char* StampEdgeName(StampEdge edge) {
    switch (edge) {
    case StampEdge::Outline:
        return "outline";
    case StampEdge::Shadow:
        return "shadow";
    case StampEdge::None:
        break;
    }
    return "none";
}

int StampEdgeWidth(int characterHeight) { return std::max(1, (characterHeight + 6) / 12); }

int StampEdgeReach(StampEdge edge, int edgeWidth) {
    return edge == StampEdge::Outline ? edgeWidth : ShadowBlur(edge, edgeWidth);
}

CoverageMask::CoverageMask(int maskWidth, int maskHeight)
    : width(std::max(0, maskWidth)), height(std::max(0, maskHeight)) {
    values.assign(std::size_t(width) * std::size_t(height), 0);
}

void EdgeFromGlyphs(CoverageMask& mask, StampEdge edge, int edgeWidth) {
    if (edge == StampEdge::Outline)
        Dilate(mask, edgeWidth);
    else if (const int blur = ShadowBlur(edge, edgeWidth); blur > 0)
        SoftenedSpread(mask, blur);
}

// ---- The painter ------------------------------------------------------------------------------

struct StampPainter::Impl {
    std::string datePos;
    int margin = 0;
    StampFace face;
    int pixelSize;
    StampFont font;
    Rgb color;
    StampEdge edge;
    int edgeWidth;
    Rgb edgeColor;

    Impl(const StampStyle& style, int stampMargin, int pixelsPerInch)
        : datePos(style.datePos),
          margin(stampMargin),
          face(FindStampFace(style.font)),
          // A pixel size is an em height, which is the character height.
          pixelSize(StampCharacterHeight(stampMargin, pixelsPerInch)),
          font(face, pixelSize),
          color(ResolveColor(style.colorDate, style.systemColors)),
          edge(style.edge),
          edgeWidth(StampEdgeWidth(pixelSize)),
          edgeColor(StampEdgeColor(color)) {}

    int CellHeight() const { return font.Ascent() + font.Descent(); }

    // The rectangle the text can touch, relative to the top-left of its character cell: the cell
    // (as wide as the wider of the measured width and the run) and the glyphs' ink, with room
    // round it.
    Area TextArea(const StampFont::Run& run, int textWidth) const {
        const Area cell{0, 0, std::max(textWidth, run.Width()), CellHeight()};
        Area area = cell;
        if (const StampFont::Ink ink = font.InkOf(run); !ink.Empty())
            area =
                area.United(Area{ink.left, ink.top + font.Ascent(), ink.right, ink.bottom + font.Ascent()});
        const int pad = 2 + CellHeight() / 8;
        return area.Widened(pad, pad, pad, pad);
    }

    // How far past the text's area the edge can reach on each side.
    Area EdgeReach(const Area& area) const {
        switch (edge) {
        case StampEdge::Outline:
            return area.Widened(edgeWidth, edgeWidth, edgeWidth, edgeWidth);
        case StampEdge::Shadow:
            return area.Widened(0, 0, edgeWidth + ShadowBlur(edge, edgeWidth),
                                edgeWidth + ShadowBlur(edge, edgeWidth));
        case StampEdge::None:
            break;
        }
        return area;
    }

    // The coverage over `box` (on the raster) of the glyphs, their cell's top-left at `origin`,
    // moved by (shift, shift).
    CoverageMask GlyphMask(const StampFont::Run& run, const StampPoint& origin, const Area& box,
                           int shift) const {
        CoverageMask mask(static_cast<int>(box.Width()), static_cast<int>(box.Height()));
        font.Cover(mask, origin.x - box.left + shift, origin.y - box.top + font.Ascent() + shift, run);
        return mask;
    }

    // Lays the edge colour over the raster within `box`, as much as the edge covers each pixel.
    void DrawEdge(WorkingBitmap& surface, const StampFont::Run& run, const StampPoint& origin,
                  const Area& box) const {
        // Glyphs just outside the box still cast their outline or their shadow's softening into it.
        const int spread = StampEdgeReach(edge, edgeWidth);
        const Area around = box.Widened(spread, spread, spread, spread);
        CoverageMask mask = GlyphMask(run, origin, around, edge == StampEdge::Shadow ? edgeWidth : 0);
        EdgeFromGlyphs(mask, edge, edgeWidth);
        const int left = static_cast<int>(box.left), width = static_cast<int>(box.Width());
        if (surface.bitsPerPixel == 24) {
            BlendOver24(surface, mask, spread, box, edgeColor);
            return;
        }
        // 8 bits: the blend of the edge colour with each pixel's entry, as the nearest entry.
        const std::array<Rgb, 256> table = ColorTableOf(surface);
        const int entries = EntryCount(surface);
        std::vector<std::int16_t> nearest(256 * 256, -1);  // by entry and coverage
        for (int y = static_cast<int>(box.top); y < box.bottom; ++y) {
            const std::uint8_t* coverage = mask.Row(y - static_cast<int>(box.top) + spread) + spread;
            std::uint8_t* pixel = surface.Row(y) + left;
            for (int x = 0; x < width; ++x) {
                const int alpha = coverage[x];
                if (alpha == 0)
                    continue;
                std::int16_t& index = nearest[std::size_t(pixel[x]) * 256 + std::size_t(alpha)];
                if (index < 0)
                    index = NearestIndex(table, entries, Blend(edgeColor, table[pixel[x]], alpha));
                pixel[x] = static_cast<std::uint8_t>(index);
            }
        }
    }

    // Lays the text colour over the raster within `box`, as much as the glyphs cover each pixel.
    void DrawText(WorkingBitmap& surface, const StampFont::Run& run, const StampPoint& origin,
                  const Area& box) const {
        const CoverageMask mask = GlyphMask(run, origin, box, 0);
        const int left = static_cast<int>(box.left), width = static_cast<int>(box.Width());
        if (surface.bitsPerPixel == 24) {
            BlendOver24(surface, mask, 0, box, color);
            return;
        }
        // 8 bits: the covered pixels take one entry.
        const std::uint8_t index = NearestIndex(ColorTableOf(surface), EntryCount(surface), color);
        for (int y = static_cast<int>(box.top); y < box.bottom; ++y) {
            const std::uint8_t* coverage = mask.Row(y - static_cast<int>(box.top));
            std::uint8_t* pixel = surface.Row(y) + left;
            for (int x = 0; x < width; ++x)
                if (coverage[x] >= kCoverageThreshold)
                    pixel[x] = index;
        }
    }
};

StampPainter::StampPainter(const StampStyle& style, int stampMargin, int pixelsPerInch)
    : impl_(std::make_unique<Impl>(style, stampMargin, pixelsPerInch)) {}

StampPainter::~StampPainter() = default;

int StampPainter::Measure(const std::string& text) const { return impl_->font.Shape(text).Width(); }

const StampFace& StampPainter::Face() const { return impl_->face; }

int StampPainter::PixelSize() const { return impl_->pixelSize; }

int StampPainter::Ascent() const { return impl_->font.Ascent(); }

int StampPainter::Descent() const { return impl_->font.Descent(); }

Rgb StampPainter::Color() const { return impl_->color; }

int StampPainter::EdgeWidth() const { return impl_->edgeWidth; }

Rgb StampPainter::EdgeColor() const { return impl_->edgeColor; }

void StampPainter::Cover(CoverageMask& mask, int x, int baseline, const std::string& text) const {
    impl_->font.Cover(mask, x, baseline, impl_->font.Shape(text));
}

PixelRect StampPainter::Box(int imageWidth, int imageHeight, const std::string& text, int textWidth) const {
    const std::optional<StampPoint> origin =
        StampOrigin(impl_->datePos, imageWidth, imageHeight, impl_->margin, textWidth);
    if (!origin || text.empty())
        return PixelRect();
    const Area box = impl_->EdgeReach(impl_->TextArea(impl_->font.Shape(text), textWidth))
                         .Moved(origin->x, origin->y)
                         .Cut(imageWidth, imageHeight);
    return box.Empty() ? PixelRect()
                       : PixelRect{static_cast<int>(box.left), static_cast<int>(box.top),
                                   static_cast<int>(box.Width()), static_cast<int>(box.Height())};
}

void StampPainter::Draw(WorkingBitmap& surface, const std::string& text, int textWidth) const {
    DrawPart(surface, 0, 0, surface.width, surface.height, text, textWidth);
}

void StampPainter::DrawPart(WorkingBitmap& surface, int partLeft, int partTop, int imageWidth,
                            int imageHeight, const std::string& text, int textWidth) const {
    CheckRaster(surface);
    std::optional<StampPoint> origin =
        StampOrigin(impl_->datePos, imageWidth, imageHeight, impl_->margin, textWidth);
    if (!origin || text.empty() || surface.Empty())
        return;
    origin->x -= partLeft;
    origin->y -= partTop;

    const StampFont::Run run = impl_->font.Shape(text);
    const Area area = impl_->TextArea(run, textWidth).Moved(origin->x, origin->y);
    if (impl_->edge != StampEdge::None) {
        const Area box = impl_->EdgeReach(area).Cut(surface.width, surface.height);
        if (!box.Empty())
            impl_->DrawEdge(surface, run, *origin, box);
    }
    const Area box = area.Cut(surface.width, surface.height);
    if (!box.Empty())
        impl_->DrawText(surface, run, *origin, box);
}

}  // namespace stampora
