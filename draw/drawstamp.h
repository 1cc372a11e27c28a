// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drawing the date text onto a photo's raster, with fontconfig (the face), HarfBuzz (the glyphs'
// places) and FreeType (the glyphs' coverage). No toolkit.
//
// A StampPainter may be built and used on any thread; each one belongs to the thread using it and
// owns its font state, so painters on different threads share nothing that changes. Same inputs
// give the same pixels, on any thread, whatever the user's font preferences say: glyphs are
// smoothed in gray levels (no sub-pixel colours), hinted lightly (heights only), never taken
// from a face's embedded bitmaps.

#include "draw/stampcolor.h"
#include "draw/stampface.h"
#include "raster/pixelrect.h"
#include "raster/workingbitmap.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stampora {

// What sets the date off from the picture behind it (the setting StampEdge).
enum class StampEdge {
    None = 0,     // the text alone
    Outline = 1,  // a band of the edge colour all round the glyphs
    Shadow = 2,   // a soft copy of the glyphs in the edge colour, down and to the right
};

// The stored number of the setting; any other number counts as none.
StampEdge StampEdgeFromSetting(std::int32_t value);
// "none", "outline", "shadow" (exactly); nothing for any other word.
std::optional<StampEdge> ParseStampEdge(std::string_view name);
const char* StampEdgeName(StampEdge edge);

struct StampStyle {
    std::string datePos;  // "lefttop", "rightbottom", "righttop", "leftbottom"; else nothing drawn
    std::int32_t colorDate = 255;
    std::string font;  // face; first 31 characters count; empty keeps the default face
    StampEdge edge = StampEdge::None;
    // What a system colour in colorDate stands for: Windows' defaults, or the window's palette.
    SystemColors systemColors = WindowsSystemColors();
    bool operator==(const StampStyle&) const = default;
};

// The edge's width for text `characterHeight` pixels high: a twelfth of it, rounded, at least
// one pixel. The outline is that wide; the shadow lies that far down and right.
int StampEdgeWidth(int characterHeight);

// ceil(imageHeight / 50): the stamp's margin in pixels and its size in points.
int StampMarginFor(int imageHeight);

// The character height in pixels (the em height: the cell height less its internal leading) of a
// font of `points` points on a screen of `pixelsPerInch`: points * pixelsPerInch / 72 with halves
// rounded up, kept within 1..32767. A pixelsPerInch of 0 or less counts as 96.
int StampCharacterHeight(int points, int pixelsPerInch);

// Top-left corner of the text's character cell for a corner word, on a picture of
// imageWidth x imageHeight with margin m and measured text width textWidth. Nothing for a
// word other than the four (compared exactly, with case).
struct StampPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const StampPoint&) const = default;
};
std::optional<StampPoint> StampOrigin(const std::string& datePos, int imageWidth, int imageHeight,
                                      int stampMargin, int textWidth);

// How far past the glyphs the edge reaches: its width for an outline, the shadow's softening
// (half its width, rounded up) for a shadow, nothing without an edge. A coverage mask made for
// EdgeFromGlyphs needs this much room round the glyphs.
int StampEdgeReach(StampEdge edge, int edgeWidth);

// Coverage of a picture's pixels, 0 (none) to 255 (full), row after row.
struct CoverageMask {
    int width = 0, height = 0;
    std::vector<std::uint8_t> values;
    CoverageMask() = default;
    CoverageMask(int maskWidth, int maskHeight);  // all zero; throws std::bad_alloc when too large
    std::uint8_t* Row(int y) { return values.data() + std::size_t(y) * std::size_t(width); }
    const std::uint8_t* Row(int y) const { return values.data() + std::size_t(y) * std::size_t(width); }
};

// Turns the glyphs' coverage into the edge's, in place: widened by `edgeWidth` pixels all round
// for an outline (the smoothed rim kept), softened for a shadow (whose glyphs the caller drew
// `edgeWidth` pixels down and to the right). Nothing changes without an edge.
void EdgeFromGlyphs(CoverageMask& mask, StampEdge edge, int edgeWidth);

// The stamp's colour and font, set up once for one photo (size from the stamp margin and the
// resolution, face from the settings, always regular and upright); measures and draws the date
// text.
//
// The text is shaped by HarfBuzz; its width is the sum of the glyphs' advances at the pixel size,
// rounded to whole pixels. The character cell's top lies the face's ascent above the baseline:
// the font's ascender (hhea, or OS/2's typographic ascender when the face asks for that), scaled
// to the pixel size and rounded to a whole pixel; its bottom the descent (likewise) below.
class StampPainter {
public:
    // The colour is resolved here by ResolveColor with the style's system colours. Throws
    // std::runtime_error when no face can be found or read.
    StampPainter(const StampStyle& style, int stampMargin, int pixelsPerInch);
    ~StampPainter();
    StampPainter(const StampPainter&) = delete;
    StampPainter& operator=(const StampPainter&) = delete;

    // Width of `text` (UTF-8) in pixels in the stamp font.
    int Measure(const std::string& text) const;
    // Draws `text` at the corner the style names (StampOrigin), `textWidth` from Measure. Glyphs past
    // the raster's edges are cut off; only glyph pixels change. On an 8-bit raster the glyphs take
    // the palette entry nearest to the colour (an 8-bit raster without a palette is read as
    // gray levels 0..255). Throws std::runtime_error for a malformed raster.
    // With an edge, the edge is drawn first, then the glyphs over it; it blends with the picture
    // as the glyphs' smoothing does (on an 8-bit raster, into the palette entry nearest to the
    // blend).
    void Draw(WorkingBitmap& surface, const std::string& text, int textWidth) const;
    // The same on a part of an imageWidth x imageHeight picture whose top-left pixel is the
    // picture's (left, top). The part must hold the whole Box: the pixels come out as Draw would
    // give them on the whole picture.
    void DrawPart(WorkingBitmap& surface, int left, int top, int imageWidth, int imageHeight,
                  const std::string& text, int textWidth) const;

    // The part of an imageWidth x imageHeight picture that Draw may change: the text's box at its
    // corner, widened by the edge's reach, cut to the picture. Empty when nothing is drawn.
    PixelRect Box(int imageWidth, int imageHeight, const std::string& text, int textWidth) const;

    // The glyphs' coverage of `text` with the baseline's start at (x, baseline) of `mask`; what
    // lies outside the mask is cut off. Coverage already there is kept under the glyphs'.
    void Cover(CoverageMask& mask, int x, int baseline, const std::string& text) const;

    // The edge's width in pixels (StampEdgeWidth of the character height) and its colour, also
    // when the style has no edge.
    int EdgeWidth() const;
    Rgb EdgeColor() const;

    // The face in use, the character height in pixels (the font's pixel size), the cell's ascent
    // and descent, and the colour.
    const StampFace& Face() const;
    int PixelSize() const;
    int Ascent() const;
    int Descent() const;
    Rgb Color() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace stampora
