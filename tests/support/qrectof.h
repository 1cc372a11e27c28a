// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tests compare the core's rectangles with boxes they work out as QRects.

#include "raster/pixelrect.h"

#include <QRect>

namespace stampora {

inline QRect QRectOf(const PixelRect& r) {
    return r.Empty() ? QRect() : QRect(r.left, r.top, r.width, r.height);
}

}  // namespace stampora
