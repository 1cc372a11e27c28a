// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stamping a photo by changing only the blocks under the date: the stamp's box is worked out on
// the upright picture as for a full encode, mapped to the stored picture, widened to whole iMCUs;
// that region is decoded, turned upright, drawn on, turned back and put back into its blocks.
// The stored orientation stays (the date reads upright where a viewer turns the picture).

#include "draw/drawstamp.h"
#include "jpeg/jpegsegment.h"
#include "lossless/losslessjpeg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stampora {

struct LosslessOutcome {
    bool done = false;
    std::string reason;          // why not, when not done
    lossless::PixelRect region;  // the stored picture's pixels whose blocks were decoded
    int changedBlocks = 0;
};

// Throws what jpegprecheck::CheckBeforeDecode throws for `original`, before anything is read.
// `painter` is set up for the upright picture of `uprightWidth` x `uprightHeight`; `text` and
// `textWidth` as for StampPainter::Draw. On success `out` holds the stamped JPEG with `metadata`
// after its JFIF segment.
LosslessOutcome StampLosslessly(const std::vector<std::uint8_t>& original, int orientation, int uprightWidth,
                                int uprightHeight, const StampPainter& painter, const std::string& text,
                                int textWidth, const std::vector<JpegSegment>& metadata,
                                std::vector<std::uint8_t>& out, std::uint64_t maxPixels, int maxScans);

}  // namespace stampora
