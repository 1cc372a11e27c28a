// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The copy of a photo that the window's 400 x 300 preview frame shows: the size the frame draws
// it at, made from the full raster without touching every pixel of it.

#include "raster/workingbitmap.h"

#include <QImage>
#include <QRect>
#include <QSize>

namespace stampora {

inline constexpr int kPreviewFrameWidth = 400;
inline constexpr int kPreviewFrameHeight = 300;

// Where a w x h picture is drawn in a frame of frameW x frameH: a picture larger than the frame
// (in either direction) is scaled down keeping its proportions (the lengths truncated), a smaller
// one keeps its size; the rectangle is centred. An empty picture gives an empty rectangle at the
// frame's centre.
QRect FrameRect(int w, int h, int frameW = kPreviewFrameWidth, int frameH = kPreviewFrameHeight);

// `bitmap` resampled to `size` (an empty image for an empty bitmap or size): each pixel of the
// result is a smooth mix of samples from its area of the raster. A bitmap of that very size is
// copied as it is.
QImage FrameCopy(const WorkingBitmap& bitmap, QSize size);

// The frame copy of a picture drawn in the preview frame: FrameCopy at FrameRect's size.
QImage FrameCopy(const WorkingBitmap& bitmap);

}  // namespace stampora
