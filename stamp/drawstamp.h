#pragma once
// Drawing the date text onto a photo's raster. Uses QtGui only.

#include "workingbitmap.h"

#include <cstdint>
#include <string>

class QColor;
class QImage;

namespace stampora {

struct StampStyle {
    std::string datePos;        // "lefttop", "rightbottom", "righttop", "leftbottom"; else nothing drawn
    std::int32_t colorDate = 255;
    std::string font;           // face; first 31 characters count; empty keeps the default face
};

// ceil(imageHeight / 50): the stamp's margin in pixels and its size in points.
int StampMarginFor(int imageHeight);

// The stamp's font set up for one photo (steps 1 to 5 of drawing): colour, size, face,
// and the measured width of the text.
class StampPainter {
public:
    StampPainter(const StampStyle& style, int stampMargin, int pixelsPerInch);
    ~StampPainter();
    StampPainter(const StampPainter&) = delete;
    StampPainter& operator=(const StampPainter&) = delete;

    // Width of `text` in pixels in the stamp font.
    int Measure(const std::string& text) const;
    // Draws `text` at the corner the style names (step 6), `textWidth` from Measure.
    void Draw(WorkingBitmap& surface, const std::string& text, int textWidth) const;

private:
    struct Impl;
    Impl* impl_;
};

// A plain colour 0x00BBGGRR, or a system colour (negative) through the application palette.
QColor ResolveColor(std::int32_t color);

// A deep copy of a raster as a QImage (for showing it).
QImage ToQImage(const WorkingBitmap& bitmap);

}  // namespace stampora
