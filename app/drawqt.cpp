// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/drawqt.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRect>

#include <array>
#include <cstring>
#include <stdexcept>

namespace stampora {

namespace {

// One row of the table below: the element of SystemColors to overwrite, and the palette colour
// that goes there.
struct PaletteSlot {
    int index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The palette role that answers each system colour index.
constexpr PaletteSlot kPaletteSlots[] = {
    {4, QPalette::Active, QPalette::Window},            // menu
    {5, QPalette::Active, QPalette::Base},              // window
    {7, QPalette::Active, QPalette::WindowText},        // menu text
    {8, QPalette::Active, QPalette::WindowText},        // window text
    {13, QPalette::Active, QPalette::Highlight},        // highlight
    {14, QPalette::Active, QPalette::HighlightedText},  // highlight text
    {15, QPalette::Active, QPalette::Button},           // button face
    {16, QPalette::Active, QPalette::Dark},             // button shadow
    {17, QPalette::Disabled, QPalette::Text},           // gray text
    {18, QPalette::Active, QPalette::ButtonText},       // button text
    {20, QPalette::Active, QPalette::Light},            // button highlight
    {21, QPalette::Active, QPalette::Shadow},           // 3-D dark shadow
    {22, QPalette::Active, QPalette::Midlight},         // 3-D light
    {23, QPalette::Active, QPalette::ToolTipText},      // tooltip text
    {24, QPalette::Active, QPalette::ToolTipBase},      // tooltip background
    {26, QPalette::Active, QPalette::Link},             // hot-tracked item
    {29, QPalette::Active, QPalette::Highlight},        // menu highlight
    {30, QPalette::Active, QPalette::Window},           // menu bar
};

// Drops the alpha: a half-transparent colour comes out as its plain red, green and blue.
Rgb rgbOf(const QColor& color) {
    const QRgb rgb = color.rgb();
    return Rgb{static_cast<std::uint8_t>(qRed(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
               static_cast<std::uint8_t>(qBlue(rgb))};
}

}  // namespace

SystemColors systemColorsOf(const QPalette& palette) {
    SystemColors colors = WindowsSystemColors();
    for (const PaletteSlot& slot : kPaletteSlots)
        colors[static_cast<std::size_t>(slot.index)] = rgbOf(palette.color(slot.group, slot.role));
    return colors;
}

// Reads the palette anew at each call and keeps nothing, so a changed palette shows at the next
// drawing.
SystemColors applicationSystemColors() { return systemColorsOf(QGuiApplication::palette()); }

QColor stampColor(std::int32_t color) { return toQColor(ResolveColor(color, applicationSystemColors())); }

QString stampFamily(const std::string& face) { return QString::fromStdString(FindStampFace(face).family); }

// The edge is made from the text's own glyphs: they are drawn into a coverage mask, the mask is
// turned into the edge, and that is coloured and painted under the text. The painter is left with
// `font` and `color` set.
void drawEdgedText(QPainter& painter, QPoint baseline, const QString& text, const QFont& font,
                   const QColor& color, StampEdge edge) {
    if (edge != StampEdge::None && !text.isEmpty()) {
        // QFontInfo gives the pixel size of the font really used, also for a font set in points,
        // where QFont::pixelSize() is -1.
        const int width = StampEdgeWidth(QFontInfo(font).pixelSize());
        // Room on every side for the edge, which would otherwise be cut off at the image's border.
        // With a width of 2 and a StampEdgeReach of 3 it is 2 + 3 + 2 = 7 pixels, making the area
        // 14 wider and higher than the text's bounds.
        const int reach = width + StampEdgeReach(edge, width) + 2;  // and the smoothing's pixel
        const QRect area =
            QFontMetrics(font).boundingRect(text).translated(baseline).adjusted(-reach, -reach, reach, reach);
        QImage glyphs(area.size(), QImage::Format_Alpha8);
        // A new QImage holds undefined bytes, which would show up as stray coverage.
        glyphs.fill(0u);
        {
            QPainter drawing(&glyphs);
            drawing.setFont(font);
            // Format_Alpha8 keeps the alpha only, so with an opaque pen each byte is the glyph's
            // coverage, 0 to 255.
            drawing.setPen(QColor(0, 0, 0, 255));
            const QPoint shift = edge == StampEdge::Shadow ? QPoint(width, width) : QPoint();
            // Moves the baseline from the painter's coordinates to the image's: with the baseline
            // at (10, 30) and the area's corner at (3, 5), the text starts at (7, 25).
            drawing.drawText(baseline - area.topLeft() + shift, text);
        }
        CoverageMask mask(area.width(), area.height());
        // Copied row by row because QImage pads its lines to 4 bytes: a mask 13 pixels wide has
        // 16-byte lines in the image.
        for (int y = 0; y < mask.height; ++y)
            std::memcpy(mask.Row(y), glyphs.constScanLine(y), std::size_t(mask.width));
        EdgeFromGlyphs(mask, edge, width);
        const QColor edgeColor = toQColor(StampEdgeColor(rgbOf(color)));
        QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < mask.height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
            for (int x = 0; x < mask.width; ++x) {
                const int alpha = mask.Row(y)[x];
                // The layer's format wants channels already multiplied by alpha: a red of 255 at
                // alpha 128 is stored as 128. Every pixel is written, so the layer needs no fill
                // beforehand.
                row[x] = qPremultiply(qRgba(edgeColor.red(), edgeColor.green(), edgeColor.blue(), alpha));
            }
        }
        // Painted before the text, so that the glyphs cover the inner part of the edge.
        painter.drawImage(area.topLeft(), layer);
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(baseline, text);
}

QImage toQImage(const WorkingBitmap& bitmap) {
    // Everything the copying below relies on is checked here. Dividing the buffer's size by the
    // stride avoids a product that could overflow: 10 rows of 5 pixels at 24 bits need 15 bytes
    // each, so a stride of 16 and 160 bytes pass, while 159 bytes give 9 whole rows and are
    // refused.
    const bool sound =
        (bitmap.bitsPerPixel == 8 || bitmap.bitsPerPixel == 24) && bitmap.width >= 0 && bitmap.height >= 0 &&
        bitmap.palette.size() <= 256 &&
        (bitmap.Empty() ||
         (bitmap.stride >= std::size_t(bitmap.width) * (bitmap.bitsPerPixel / 8) && bitmap.stride % 4 == 0 &&
          bitmap.pixels.size() / bitmap.stride >= std::size_t(bitmap.height)));
    if (!sound)
        throw std::runtime_error("Invalid picture raster");
    if (bitmap.Empty())
        return QImage();
    const bool indexed = bitmap.bitsPerPixel == 8;
    QImage image(bitmap.width, bitmap.height, indexed ? QImage::Format_Indexed8 : QImage::Format_BGR888);
    if (image.isNull())
        throw std::runtime_error("Not enough memory to show the picture");
    if (indexed) {
        QList<QRgb> table(256);
        // All 256 entries are filled, so any pixel value has a colour. Without a palette they are
        // a grey ramp; with one of 16 colours, entries 16 to 255 stay black.
        for (int i = 0; i < 256; ++i) table[i] = bitmap.palette.empty() ? qRgb(i, i, i) : qRgb(0, 0, 0);
        for (std::size_t i = 0; i < bitmap.palette.size(); ++i)
            table[qsizetype(i)] =
                qRgb(bitmap.palette[i].red, bitmap.palette[i].green, bitmap.palette[i].blue);
        image.setColorTable(table);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * (bitmap.bitsPerPixel / 8);
    // Only the pixels' bytes are copied, and each side steps by its own stride, so the two
    // paddings need not agree.
    for (int y = 0; y < bitmap.height; ++y) std::memcpy(image.scanLine(y), bitmap.Row(y), rowBytes);
    return image;
}

}  // namespace stampora
