// SPDX-License-Identifier: GPL-3.0-or-later
#include "draw/stampfont.h"

#include "draw/drawstamp.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <stdexcept>

namespace stampora {

namespace {

// The one way glyphs are made, whatever fontconfig's preferences say: outlines only (no embedded
// bitmaps), hinted lightly (heights snap to the pixel grid, widths keep the design's), smoothed
// in 256 gray levels.
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
// The advances HarfBuzz places the glyphs by: the design's, scaled, never hinted.
constexpr int kAdvanceFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// A design measure in font units scaled to `pixelSize` pixels on an em of `unitsPerEm`, rounded
// (halves away from zero).
int Scaled(long units, int pixelSize, int unitsPerEm) {
    // 2LL comes first so that the product is formed in 64 bits. An em of zero or less falls back
    // to 2048, which keeps the divisor positive.
    const long long twice = 2LL * units * pixelSize;
    const long long em = unitsPerEm > 0 ? unitsPerEm : 2048;
    // Adding half the divisor rounds, and division cuts towards zero, so a negative measure is
    // mirrored first. At 50 pixels on a 2048 em, 1854 units give 187448 / 4096 = 45, and -434 give
    // -(45448 / 4096) = -11.
    return static_cast<int>(twice >= 0 ? (twice + em) / (2 * em) : -((-twice + em) / (2 * em)));
}

// Rounds down for negative positions too, so that v is 64 * FloorDiv64(v) + (v & 63): -10 splits
// into pixel -1 and fraction 54. Plain division would give pixel 0.
std::int64_t FloorDiv64(std::int64_t v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
std::int64_t CeilDiv64(std::int64_t v) { return -FloorDiv64(-v); }

}  // namespace

// The face's one glyph slot and the buffer are reused by Shape, InkOf and Cover, const though
// these are; calls on one StampFont must not overlap.
struct StampFont::State {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = nullptr;

    // Also runs on a half-built state, hence the null checks. Users go before what they use: font,
    // face, then library.
    ~State() {
        if (buffer != nullptr)
            hb_buffer_destroy(buffer);
        if (font != nullptr)
            hb_font_destroy(font);  // releases its reference to the face
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    // Loads glyph `index` with its outline moved by the fractions (64ths) of its place; false for
    // a glyph without an outline.
    bool LoadOutline(unsigned index, std::int64_t x, std::int64_t y) const {
        if (FT_Load_Glyph(face, index, kLoadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;
        // Only the fraction goes into the outline, so the smoothing shows the sub-pixel place;
        // callers add the whole pixels with FloorDiv64.
        FT_Outline_Translate(&face->glyph->outline, static_cast<FT_Pos>(x & 63), static_cast<FT_Pos>(y & 63));
        return true;
    }
};

StampFont::StampFont(const StampFace& face, int pixelSize) : state_(new State) {
    // The destructor does not run for an object whose constructor throws, so the catch below must
    // free the state.
    try {
        const auto fail = [&face] {
            throw std::runtime_error("Cannot read the font \"" + face.family + "\" (" + face.file + ")");
        };
        if (FT_Init_FreeType(&state_->library) != 0)
            throw std::runtime_error("Cannot start the font renderer");
        if (FT_New_Face(state_->library, face.file.c_str(), face.index, &state_->face) != 0)
            fail();
        FT_Face ft = state_->face;
        if (FT_IS_SCALABLE(ft)) {
            if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(std::max(1, pixelSize))) != 0)
                fail();
            long ascender = ft->ascender, descender = ft->descender;
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
            // FreeType marks a missing OS/2 table with version 0xFFFF; its other fields count only
            // when it is present.
            if (os2 != nullptr && os2->version != 0xFFFFu && (os2->fsSelection & (1u << 7)) != 0) {
                ascender = os2->sTypoAscender;  // USE_TYPO_METRICS
                descender = os2->sTypoDescender;
            }
            ascent_ = Scaled(ascender, pixelSize, ft->units_per_EM);
            // Font units count upwards, so the descender is normally negative; the sign turns to
            // give a distance below the baseline.
            descent_ = -Scaled(descender, pixelSize, ft->units_per_EM);
        } else {
            // A face of fixed sizes only takes its first one, whatever pixelSize says. Its metrics
            // are 64ths of a pixel, and the shift rounds them down.
            if (ft->num_fixed_sizes < 1 || FT_Select_Size(ft, 0) != 0)
                fail();
            ascent_ = static_cast<int>(ft->size->metrics.ascender >> 6);
            descent_ = static_cast<int>(-(ft->size->metrics.descender >> 6));
        }
        // Must follow the size selection: HarfBuzz takes its scale from the face's current size,
        // which makes its positions 64ths of a pixel.
        state_->font = hb_ft_font_create_referenced(ft);
        hb_ft_font_set_load_flags(state_->font, kAdvanceFlags);
        state_->buffer = hb_buffer_create();
        // hb_buffer_create never returns null; a failed allocation shows only here.
        if (!hb_buffer_allocation_successful(state_->buffer))
            throw std::bad_alloc();
    } catch (...) {
        delete state_;
        throw;
    }
}

StampFont::~StampFont() { delete state_; }

StampFont::Run StampFont::Shape(const std::string& text) const {
    Run run;
    if (text.empty())
        return run;
    hb_buffer_t* buffer = state_->buffer;
    // Clearing also drops the script, direction and language of the last text, so they are guessed
    // anew below.
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30)), 0,
                       -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(state_->font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    run.glyphs.reserve(count);
    std::int64_t penX = 0, penY = 0;
    for (unsigned i = 0; i < count; ++i) {
        // After shaping, codepoint holds a glyph index, not a character. Offsets shift this glyph
        // alone, while advances move the pen: after advances of 640 and 650 the third glyph starts
        // at 1290, pixel 20 and 10/64.
        run.glyphs.push_back(
            Glyph{info[i].codepoint, penX + position[i].x_offset, penY + position[i].y_offset});
        penX += position[i].x_advance;
        penY += position[i].y_advance;
    }
    run.advance = penX;
    return run;
}

StampFont::Ink StampFont::InkOf(const Run& run) const {
    Ink ink;
    bool any = false;
    for (const Glyph& glyph : run.glyphs) {
        if (!state_->LoadOutline(glyph.index, glyph.x, glyph.y))
            continue;
        FT_BBox box;
        // The control box takes in the curves' control points, so it may exceed the ink but never
        // cuts it.
        FT_Outline_Get_CBox(&state_->face->glyph->outline, &box);
        if (box.xMax <= box.xMin || box.yMax <= box.yMin)
            continue;
        const std::int64_t baseX = FloorDiv64(glyph.x), baseY = FloorDiv64(glyph.y);
        const int left = static_cast<int>(baseX + FloorDiv64(box.xMin));
        const int right = static_cast<int>(baseX + CeilDiv64(box.xMax));
        // Outlines count upwards and Ink downwards from the baseline, so yMax gives the top. With
        // glyph.y 0, yMax 2240 and yMin -20 give top -35 and bottom 1; right and bottom lie just
        // past the box.
        const int top = static_cast<int>(-(baseY + CeilDiv64(box.yMax)));
        const int bottom = static_cast<int>(-(baseY + FloorDiv64(box.yMin)));
        // The first box replaces the initial one, which would otherwise pull the union towards the
        // origin.
        if (!any) {
            ink = Ink{left, top, right, bottom};
            any = true;
        } else {
            ink = Ink{std::min(ink.left, left), std::min(ink.top, top), std::max(ink.right, right),
                      std::max(ink.bottom, bottom)};
        }
    }
    return ink;
}

void StampFont::Cover(CoverageMask& mask, std::int64_t x, std::int64_t baseline, const Run& run) const {
    // Each load refills this same slot, so the pointer holds for the whole loop, but a glyph's
    // bitmap must be used before the next load.
    FT_GlyphSlot slot = state_->face->glyph;
    for (const Glyph& glyph : run.glyphs) {
        if (!state_->LoadOutline(glyph.index, glyph.x, glyph.y) ||
            FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < 0 || bitmap.buffer == nullptr)
            continue;
        const std::int64_t left = x + FloorDiv64(glyph.x) + slot->bitmap_left;
        // bitmap_top counts upwards from the baseline to the first row, hence the minus: baseline
        // 100 and bitmap_top 35 start at row 65.
        const std::int64_t top = baseline - FloorDiv64(glyph.y) - slot->bitmap_top;
        // At least 2, so the division by levels - 1 below cannot be by zero.
        const int levels = std::max(2, static_cast<int>(bitmap.num_grays));
        // Limits are in bitmap coordinates. With left -3, a bitmap 20 wide and a mask 10 wide,
        // columns 3 to 12 land on 0 to 9; a glyph wholly outside gives an empty range.
        const std::int64_t fromRow = std::max<std::int64_t>(0, -top);
        const std::int64_t toRow = std::min<std::int64_t>(bitmap.rows, mask.height - top);
        const std::int64_t fromColumn = std::max<std::int64_t>(0, -left);
        const std::int64_t toColumn = std::min<std::int64_t>(bitmap.width, mask.width - left);
        for (std::int64_t row = fromRow; row < toRow; ++row) {
            const unsigned char* in = bitmap.buffer + row * bitmap.pitch;
            std::uint8_t* out = mask.Row(static_cast<int>(top + row));
            for (std::int64_t column = fromColumn; column < toColumn; ++column) {
                int cover = in[column];
                if (levels != 256)
                    cover = cover * 255 / (levels - 1);
                if (cover == 0)
                    continue;
                // Glyphs that overlap cover as one laid over the other.
                std::uint8_t& pixel = out[left + column];
                const int under = pixel;
                // Covers a share of what is still bare, so the value never falls or passes 255:
                // 128 over 128 gives 128 + 16383 / 255 = 192.
                pixel = static_cast<std::uint8_t>(under + ((255 - under) * cover + 127) / 255);
            }
        }
    }
}

}  // namespace stampora
