// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stamp's drawing as the windows need it from Qt: colours as QColor, the system colours of
// the application's palette, a raster as a QImage, the stamp's look in a widget, and the face the
// stamp's own matching finds. QtGui only.

#include "draw/drawstamp.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <string>

namespace stampora {

inline QColor toQColor(Rgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// The system colours as `palette` answers them. This is the inverse of the mapping Qt's own
// Windows theme uses to build its palette from the system colours (COLOR_WINDOW fills Base, the
// background of text fields; COLOR_BTNFACE fills Window and Button); indexes without a
// counterpart (captions, borders, desktop, ...) keep Windows' defaults.
SystemColors systemColorsOf(const QPalette& palette);

// The same for the application's palette as it is now. Only on the application's thread.
SystemColors applicationSystemColors();

// A colour setting (ResolveColor) with the application palette's system colours. Only on the
// application's thread.
QColor stampColor(std::int32_t color);

// The family of the face the stamp is drawn in for the face setting `face` (FindStampFace).
QString stampFamily(const std::string& face);

// Draws `text` in `font` and `color` with its baseline starting at `baseline`, over the edge the
// stamp would give it (its width from the font's pixel size, its colour from `color`): how the
// window shows the stamp's look in its date strip.
void drawEdgedText(QPainter& painter, QPoint baseline, const QString& text, const QFont& font,
                   const QColor& color, StampEdge edge);

// A deep copy of a raster as a QImage (for showing it): Format_BGR888 for 24 bits, Format_Indexed8
// with a 256-entry colour table for 8 bits. A null QImage for an empty raster. Throws
// std::runtime_error for a malformed raster.
QImage toQImage(const WorkingBitmap& bitmap);

}  // namespace stampora
