#pragma once
// Drawing the date text onto a photo's raster. Uses QtGui only.
//
// Fonts need a QGuiApplication (the command line creates one on the offscreen platform).
// A StampPainter may be built and used on any thread; each one belongs to the thread using it.
// Same inputs give the same pixels, on any thread.

#include "raster/pixelrect.h"
#include "raster/workingbitmap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QColor;
class QFont;
class QImage;
class QPainter;
class QPoint;
class QString;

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
    bool operator==(const StampStyle&) const = default;
};

// The edge's width for text `characterHeight` pixels high: a twelfth of it, rounded, at least
// one pixel. The outline is that wide; the shadow lies that far down and right.
int StampEdgeWidth(int characterHeight);

// The edge colour for a text colour: black for a light one, white for a dark one, by its luma
// (0.299 R + 0.587 G + 0.114 B at or above half counts as light).
QColor StampEdgeColor(const QColor& textColor);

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

// The stamp's colour and font, set up once for one photo (size from the stamp margin and the
// resolution, face and style from the settings); measures and draws the date text.
class StampPainter {
public:
    // The colour is resolved here by ResolveColor. Throws std::runtime_error when there is no
    // QGuiApplication.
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

    // The edge's width in pixels (StampEdgeWidth of the character height) and its colour, also
    // when the style has no edge.
    int EdgeWidth() const;
    QColor EdgeColor() const;

    // The font and colour in use (regular style, pixel-sized).
    QFont Font() const;
    QColor Color() const;

private:
    struct Impl;
    Impl* impl_;
};

// Draws `text` in `font` and `color` with its baseline starting at `baseline`, over the edge the
// stamp would give it (its width from the font's pixel size, its colour from `color`): how the
// window shows the stamp's look in its date strip.
void DrawEdgedText(QPainter& painter, QPoint baseline, const QString& text, const QFont& font,
                   const QColor& color, StampEdge edge);

// A plain colour 0x00BBGGRR, or a system colour (negative; its low byte is a Windows system
// colour index, e.g. 5 window, 8 window text) through the application palette.
// The palette is only read on the application's thread: there each call reads it afresh and keeps
// a copy of the system colours. Other threads use the copy last kept; call SnapshotSystemColors
// on the application's thread before stamping on workers. Without a QGuiApplication, or before
// any copy was kept, Windows' default colours stand in. Indexes above 30 give black.
QColor ResolveColor(std::int32_t color);

// Keeps a copy of the application palette's system colours for other threads. Does nothing
// off the application's thread or without a QGuiApplication.
void SnapshotSystemColors();

// A deep copy of a raster as a QImage (for showing it): Format_BGR888 for 24 bits, Format_Indexed8
// with a 256-entry colour table for 8 bits. A null QImage for an empty raster. Throws
// std::runtime_error for a malformed raster.
QImage ToQImage(const WorkingBitmap& bitmap);

}  // namespace stampora
