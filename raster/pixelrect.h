// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A rectangle of a picture's pixels, without a window toolkit.

namespace stampora {

// `width` x `height` pixels whose top-left pixel is (left, top); right and bottom are exclusive.
struct PixelRect {
    int left = 0, top = 0, width = 0, height = 0;

    bool Empty() const { return width <= 0 || height <= 0; }
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    // Whether every pixel of `other` is one of this rectangle's (an empty `other` lies in any).
    bool Contains(const PixelRect& other) const {
        return other.Empty() || (!Empty() && other.left >= left && other.top >= top &&
                                 other.Right() <= Right() && other.Bottom() <= Bottom());
    }
    bool operator==(const PixelRect&) const = default;
};

}  // namespace stampora
