// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One face at one pixel size on FreeType and HarfBuzz: the glyphs of a text, their places and
// their coverage. Each StampFont owns its FreeType library, face and HarfBuzz font, so fonts on
// different threads share no state; one StampFont belongs to one thread at a time.

#include "draw/stampface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stampora {

struct CoverageMask;

class StampFont {
public:
    // Opens `face` at `pixelSize` pixels to the em. Throws std::runtime_error when the face's file
    // cannot be read.
    StampFont(const StampFace& face, int pixelSize);
    ~StampFont();
    StampFont(const StampFont&) = delete;
    StampFont& operator=(const StampFont&) = delete;

    // The cell above and below the baseline in whole pixels: the face's ascender and descender
    // (hhea, or OS/2's typographic ones when the face asks for them) scaled and rounded.
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }

    // A shaped text: each glyph and its place from the baseline's start, in 64ths of a pixel
    // (x to the right, y up), and the sum of the advances.
    struct Glyph {
        unsigned index = 0;
        std::int64_t x = 0, y = 0;
    };
    struct Run {
        std::vector<Glyph> glyphs;
        std::int64_t advance = 0;
        int Width() const { return static_cast<int>((advance + 32) >> 6); }  // rounded to pixels
    };
    Run Shape(const std::string& text) const;

    // The pixels the run's glyphs may cover, relative to the baseline's start (y down; right and
    // bottom exclusive). All zero for a run without ink.
    struct Ink {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool Empty() const { return right <= left || bottom <= top; }
    };
    Ink InkOf(const Run& run) const;

    // Adds the run's coverage to `mask` with the baseline's start at pixel (x, baseline); what
    // lies outside the mask is cut off.
    void Cover(CoverageMask& mask, std::int64_t x, std::int64_t baseline, const Run& run) const;

private:
    struct State;
    State* state_;
    int ascent_ = 0, descent_ = 0;
};

}  // namespace stampora
