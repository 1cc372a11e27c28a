// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/framecopy.h"

#include "app/drawqt.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace stampora {

// Fits a picture into a frame and makes the small copy shown there. FrameRect works out place and
// size; the one-argument FrameCopy hands that size to the other overload, which picks source
// columns and rows with SampleCentres, gathers those pixels into a BGR image and lets Qt shrink
// it. No state is kept between calls, and when the size differs from the raster's, the number of
// pixels read follows the result, not the raster.
QRect FrameRect(int w, int h, int frameW, int frameH) {
    if (w <= 0 || h <= 0)
        return QRect(frameW / 2, frameH / 2, 0, 0);
    int width = w, height = h;
    if (w > frameW || h > frameH) {
        const double aspect = static_cast<double>(w) / h;
        // The longer side is fitted first; if the other then overflows the frame, that one decides
        // instead. A 1000 x 800 picture in 400 x 300 has aspect 1.25: width 400 gives height 320,
        // too tall, so the height becomes 300 and the width 375.
        if (w > h) {
            width = frameW;
            height = static_cast<int>(frameW / aspect);
            if (height > frameH) {
                height = frameH;
                width = static_cast<int>(frameH * aspect);
            }
        } else {
            height = frameH;
            width = static_cast<int>(frameH * aspect);
            if (width > frameW) {
                width = frameW;
                height = static_cast<int>(frameW / aspect);
            }
        }
    }
    return QRect((frameW - width) / 2, (frameH - height) / 2, width, height);
}

namespace {

// The centres of `count` equal parts of [0, length).
std::vector<int> SampleCentres(int length, int count) {
    std::vector<int> centres(static_cast<std::size_t>(count));
    // Each index is the middle of its part, rounded down: length 10 and count 4 give 1, 3, 6 and
    // 8. Equal length and count give each index once. The long long product keeps a large raster
    // from overflowing int.
    for (int i = 0; i < count; ++i)
        centres[static_cast<std::size_t>(i)] = static_cast<int>((2 * static_cast<long long>(i) + 1) * length /
                                                                (2 * static_cast<long long>(count)));
    return centres;
}

}  // namespace

QImage FrameCopy(const WorkingBitmap& bitmap, QSize size) {
    if (bitmap.Empty() || size.isEmpty())
        return QImage();
    if (size == QSize(bitmap.width, bitmap.height))
        return toQImage(bitmap);
    // Point samples on a grid twice as fine as the result, mixed down by Qt's smooth scaling: four
    // samples per pixel at the cost of reading a few hundred thousand of the raster's pixels.
    const int w = std::min(bitmap.width, 2 * size.width());
    const int h = std::min(bitmap.height, 2 * size.height());
    QImage sampled(w, h, QImage::Format_BGR888);
    if (sampled.isNull())
        throw std::runtime_error("Not enough memory to show the picture");
    const std::vector<int> xs = SampleCentres(bitmap.width, w);
    const std::vector<int> ys = SampleCentres(bitmap.height, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = bitmap.Row(ys[static_cast<std::size_t>(y)]);
        std::uint8_t* to = sampled.scanLine(y);
        for (int x = 0; x < w; ++x, to += 3) {
            const int sx = xs[static_cast<std::size_t>(x)];
            if (bitmap.bitsPerPixel == 8) {
                const PaletteEntry& entry = bitmap.palette.at(from[sx]);
                to[0] = entry.blue;
                to[1] = entry.green;
                to[2] = entry.red;
            } else {
                std::copy_n(from + 3 * sx, 3, to);
            }
        }
    }
    if (sampled.size() == size)
        return sampled;
    return sampled.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage FrameCopy(const WorkingBitmap& bitmap) {
    return FrameCopy(bitmap, FrameRect(bitmap.width, bitmap.height).size());
}

}  // namespace stampora
