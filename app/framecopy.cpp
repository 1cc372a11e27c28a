// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/framecopy.h"

#include "app/drawqt.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace stampora {

QRect FrameRect(int w, int h, int frameW, int frameH) {
    if (w <= 0 || h <= 0)
        return QRect(frameW / 2, frameH / 2, 0, 0);
    int width = w, height = h;
    if (w > frameW || h > frameH) {
        const double aspect = static_cast<double>(w) / h;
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
    for (int i = 0; i < count; ++i)
        centres[static_cast<std::size_t>(i)] = static_cast<int>((2 * static_cast<long long>(i) + 1) * length /
                                                                (2 * static_cast<long long>(count)));
    return centres;
}

// The weights of a reduction from `length` pixels to `count` (count <= length): result pixel d
// covers [d * length, (d + 1) * length) and source pixel s covers [s * count, (s + 1) * count), in
// units of 1/count of a source pixel; its weight is the overlap, scaled so that each result
// pixel's weights add up to kWhole exactly.
constexpr std::uint32_t kWhole = 1u << 12;

struct AreaTaps {
    std::vector<int> first;  // per result pixel: its first source pixel
    std::vector<int> begin;  // per result pixel and one past the last: where its weights start
    std::vector<std::uint32_t> weights;
};

AreaTaps TapsFor(int length, int count) {
    AreaTaps taps;
    taps.first.resize(static_cast<std::size_t>(count));
    taps.begin.resize(static_cast<std::size_t>(count) + 1);
    for (int d = 0; d < count; ++d) {
        const long long low = static_cast<long long>(d) * length, high = low + length;
        const int s0 = static_cast<int>(low / count), s1 = static_cast<int>((high - 1) / count);
        taps.first[static_cast<std::size_t>(d)] = s0;
        taps.begin[static_cast<std::size_t>(d)] = static_cast<int>(taps.weights.size());
        const std::size_t start = taps.weights.size();
        std::size_t largest = start;
        std::uint32_t sum = 0;
        for (int s = s0; s <= s1; ++s) {
            const long long overlap =
                std::min(high, (s + 1LL) * count) - std::max(low, static_cast<long long>(s) * count);
            const auto weight = static_cast<std::uint32_t>((overlap * kWhole + length / 2) / length);
            taps.weights.push_back(weight);
            sum += weight;
            if (weight > taps.weights[largest])
                largest = taps.weights.size() - 1;
        }
        taps.weights[largest] += kWhole - sum;  // the rounding's remainder (a few units at most)
    }
    taps.begin[static_cast<std::size_t>(count)] = static_cast<int>(taps.weights.size());
    return taps;
}

}  // namespace

WorkingBitmap AreaAverage(const WorkingBitmap& bitmap, int width, int height) {
    if (bitmap.bitsPerPixel != 24 || width <= 0 || height <= 0 || width > bitmap.width ||
        height > bitmap.height)
        throw std::invalid_argument("AreaAverage: a 24-bit raster reduced to a non-empty size");
    const AreaTaps across = TapsFor(bitmap.width, width), down = TapsFor(bitmap.height, height);
    WorkingBitmap result;
    result.AllocateForOverwrite(width, height, 24);
    const std::size_t values = static_cast<std::size_t>(width) * 3;
    // A source row reduced across (weights summing to kWhole: at most 255 * 2^12 per value), kept
    // while the next result row starts on it; the result row's sums (at most 255 * 2^24).
    std::vector<std::uint32_t> reduced(values), sums(values);
    int rowInAcross = -1;
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int firstRow = down.first[static_cast<std::size_t>(y)];
        for (int k = down.begin[static_cast<std::size_t>(y)]; k < down.begin[static_cast<std::size_t>(y) + 1];
             ++k) {
            const int row = firstRow + (k - down.begin[static_cast<std::size_t>(y)]);
            if (row != rowInAcross) {
                const std::uint8_t* from = bitmap.Row(row);
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* pixel = from + 3 * across.first[static_cast<std::size_t>(x)];
                    std::uint32_t b = 0, g = 0, r = 0;
                    for (int t = across.begin[static_cast<std::size_t>(x)];
                         t < across.begin[static_cast<std::size_t>(x) + 1]; ++t, pixel += 3) {
                        const std::uint32_t w = across.weights[static_cast<std::size_t>(t)];
                        b += w * pixel[0];
                        g += w * pixel[1];
                        r += w * pixel[2];
                    }
                    reduced[3 * static_cast<std::size_t>(x)] = b;
                    reduced[3 * static_cast<std::size_t>(x) + 1] = g;
                    reduced[3 * static_cast<std::size_t>(x) + 2] = r;
                }
                rowInAcross = row;
            }
            const std::uint32_t w = down.weights[static_cast<std::size_t>(k)];
            for (std::size_t i = 0; i < values; ++i) sums[i] += w * reduced[i];
        }
        std::uint8_t* to = result.Row(y);
        for (std::size_t i = 0; i < values; ++i)
            to[i] = static_cast<std::uint8_t>((sums[i] + (1u << 23)) >> 24);
    }
    return result;
}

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
