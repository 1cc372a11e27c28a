// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/losslessstamp.h"

#include "jpeg/jpegpicture.h"
#include "jpeg/jpegprecheck.h"

#include <algorithm>

namespace stampora {

namespace {

bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The rectangle that `rect` of a picture becomes in the picture turned by `orientation`, where
// `width` x `height` is the size of the turned picture.
lossless::PixelRect Mapped(const lossless::PixelRect& rect, int orientation, int width, int height) {
    const PixelPlace a = StoredPixel(orientation, width, height, rect.left, rect.top);
    const PixelPlace b =
        StoredPixel(orientation, width, height, rect.left + rect.width - 1, rect.top + rect.height - 1);
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    return {left, top, std::max(a.x, b.x) - left + 1, std::max(a.y, b.y) - top + 1};
}

// StampLosslessly, with the photo's data spliced where `splice` (which may throw SpliceDeclined).
LosslessOutcome Stamp(const std::vector<std::uint8_t>& original, int orientation, int uprightWidth,
                      int uprightHeight, const StampPainter& painter, const std::string& text, int textWidth,
                      const std::vector<JpegSegment>& metadata, std::vector<std::uint8_t>& out,
                      std::uint64_t maxPixels, int maxScans, bool splice) {
    LosslessOutcome outcome;
    lossless::CoefficientPicture picture;
    if (!picture.Read(original.data(), original.size(), maxPixels, maxScans, outcome.reason, splice))
        return outcome;
    const int storedWidth = picture.Width(), storedHeight = picture.Height();
    const bool swaps = SwapsSides(orientation);
    if ((swaps ? storedHeight : storedWidth) != uprightWidth ||
        (swaps ? storedWidth : storedHeight) != uprightHeight) {
        outcome.reason = "its size differs from its header's";
        return outcome;
    }

    const PixelRect box = painter.Box(uprightWidth, uprightHeight, text, textWidth);
    if (!box.Empty()) {
        // Upright -> stored, widened to whole iMCUs; that region, stored -> upright.
        outcome.region = picture.Widened(Mapped(box, orientation, storedWidth, storedHeight));
        const lossless::PixelRect uprightRegion =
            Mapped(outcome.region, InverseOrientation(orientation), uprightWidth, uprightHeight);

        const WorkingBitmap before = picture.DecodeRegion(outcome.region);
        WorkingBitmap drawn = OrientUpright(before, orientation);
        painter.DrawPart(drawn, uprightRegion.left, uprightRegion.top, uprightWidth, uprightHeight, text,
                         textWidth);
        const WorkingBitmap after = OrientUpright(drawn, InverseOrientation(orientation));
        outcome.changedBlocks = picture.ApplyChanges(before, after);
    }
    outcome.done = picture.Write(metadata, out, outcome.reason);
    return outcome;
}

}  // namespace

LosslessOutcome StampLosslessly(const std::vector<std::uint8_t>& original, int orientation, int uprightWidth,
                                int uprightHeight, const StampPainter& painter, const std::string& text,
                                int textWidth, const std::vector<JpegSegment>& metadata,
                                std::vector<std::uint8_t>& out, std::uint64_t maxPixels, int maxScans) {
    if (orientation < 1 || orientation > 8)
        orientation = 1;
    // The photo's bytes came through JpegPicture's load, which ran this already; bytes from anywhere
    // else meet the same refusals before a coefficient is read.
    jpegprecheck::CheckBeforeDecode(original.data(), original.size(), maxPixels);
    try {
        return Stamp(original, orientation, uprightWidth, uprightHeight, painter, text, textWidth, metadata,
                     out, maxPixels, maxScans, true);
    } catch (const lossless::SpliceDeclined&) {
        // The data cannot be spliced: every coefficient read and written.
        return Stamp(original, orientation, uprightWidth, uprightHeight, painter, text, textWidth, metadata,
                     out, maxPixels, maxScans, false);
    }
}

}  // namespace stampora
