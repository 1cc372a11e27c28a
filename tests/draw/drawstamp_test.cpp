// SPDX-License-Identifier: GPL-3.0-or-later
// Stamp drawing: placement, size, colour and cut-off, measured from the drawn pixels.
// Text is drawn in DejaVu Sans (fonts-dejavu-core), whose design numbers on a 2048-unit em are:
// ascent 1901, "H" advance 1540 with 201 units of side bearing each side, cap height 1493.
// Qt's painter, which drew the stamp before, serves as the reference for the glyphs' coverage.

#include "app/drawqt.h"
#include "draw/drawstamp.h"
#include "qrectof.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRect>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace stampora {
namespace {

const char* const kFace = "DejaVu Sans";
constexpr double kAscent = 1901.0 / 2048;
constexpr double kAdvanceH = 1540.0 / 2048;
constexpr double kBearingH = 201.0 / 2048;
constexpr double kCapHeight = 1493.0 / 2048;
constexpr std::uint8_t kPadding = 0xAB;  // row padding bytes must never be written

// A 24-bit raster of one gray level, with marked row padding.
WorkingBitmap Gray24(int width, int height, std::uint8_t level = 128) {
    WorkingBitmap bitmap;
    bitmap.Allocate(width, height, 24);
    for (int y = 0; y < height; ++y) {
        std::fill_n(bitmap.Row(y), width * 3, level);
        std::fill(bitmap.Row(y) + width * 3, bitmap.Row(y) + bitmap.stride, kPadding);
    }
    return bitmap;
}

std::vector<PaletteEntry> GrayPalette() {
    std::vector<PaletteEntry> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    return palette;
}

// An 8-bit raster filled with one index, with marked row padding.
WorkingBitmap Indexed8(int width, int height, std::vector<PaletteEntry> palette, std::uint8_t fill) {
    WorkingBitmap bitmap;
    bitmap.Allocate(width, height, 8);
    bitmap.palette = std::move(palette);
    for (int y = 0; y < height; ++y) {
        std::fill_n(bitmap.Row(y), width, fill);
        std::fill(bitmap.Row(y) + width, bitmap.Row(y) + bitmap.stride, kPadding);
    }
    return bitmap;
}

bool PaddingIntact(const WorkingBitmap& bitmap) {
    const std::size_t rowBytes = std::size_t(bitmap.width) * (bitmap.bitsPerPixel / 8);
    for (int y = 0; y < bitmap.height; ++y)
        for (std::size_t i = rowBytes; i < bitmap.stride; ++i)
            if (bitmap.Row(y)[i] != kPadding)
                return false;
    return true;
}

// Bounding box (right and bottom exclusive) and number of the pixels that differ from `before`.
struct Ink {
    int left = 0, top = 0, right = 0, bottom = 0;
    int count = 0;
    bool Empty() const { return count == 0; }
};

Ink ChangedPixels(const WorkingBitmap& before, const WorkingBitmap& after) {
    Ink ink;
    ink.left = before.width;
    ink.top = before.height;
    const int bytes = before.bitsPerPixel / 8;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (!std::equal(before.Row(y) + x * bytes, before.Row(y) + (x + 1) * bytes,
                            after.Row(y) + x * bytes)) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
    return ink;
}

StampStyle Style(const std::string& datePos, std::int32_t color = 0x000000FF, const std::string& face = kFace,
                 StampEdge edge = StampEdge::None) {
    return StampStyle{datePos, color, face, edge};
}

// Steps 1 to 6 for one photo; returns the measured width.
int Stamp(WorkingBitmap& surface, const StampStyle& style, const std::string& text, int pixelsPerInch = 96) {
    StampPainter painter(style, StampMarginFor(surface.height), pixelsPerInch);
    const int width = painter.Measure(text);
    painter.Draw(surface, text, width);
    return width;
}

// ---- Sizes and places -----------------------------------------------------------------------

TEST(StampMarginFor, IsHeightOverFiftyRoundedUp) {
    const std::pair<int, int> cases[] = {{3000, 60}, {3001, 61}, {100, 2}, {101, 3}, {1, 1},
                                         {49, 1},    {50, 1},    {51, 2},  {0, 0},   {2147483647, 42949673}};
    for (const auto& [height, margin] : cases)
        EXPECT_EQ(StampMarginFor(height), margin) << "height " << height;
}

TEST(StampCharacterHeight, IsPointsAtScreenResolutionWithHalvesUp) {
    struct Case {
        int points, ppi, pixels;
    };
    const Case cases[] = {
        {60, 96, 80},
        {60, 120, 100},
        {60, 144, 120},
        {61, 96, 81},  // 81.33
        {3, 96, 4},
        {1, 96, 1},
        {1, 108, 2},  // 1.5 rounds up
        {5, 90, 6},   // 6.25
        {60, 0, 80},
        {60, -5, 80},             // no screen: 96
        {0, 96, 1},               // never below one pixel
        {2147483647, 96, 32767},  // nor absurdly large
    };
    for (const Case& c : cases)
        EXPECT_EQ(StampCharacterHeight(c.points, c.ppi), c.pixels) << c.points << " pt at " << c.ppi;
}

TEST(StampOrigin, PlacesTheCellAtTheNamedCorner) {
    struct Case {
        const char* pos;
        int w, h, m, tw;
        std::int64_t x, y;
    };
    const Case cases[] = {
        {"lefttop", 4000, 3000, 60, 500, 60, 30},
        {"rightbottom", 4000, 3000, 60, 500, 3440, 2880},
        {"righttop", 4000, 3000, 60, 500, 3440, 30},
        {"leftbottom", 4000, 3000, 60, 500, 60, 2880},
        {"lefttop", 4000, 3001, 61, 500, 61, 30},  // m div 2 rounds down
        {"leftbottom", 10, 1, 1, 5, 1, -1},        // 1 pixel high
        {"righttop", 10, 1, 1, 5, 4, 0},
        {"righttop", 100, 500, 10, 300, -210, 5},  // text wider than the photo
    };
    for (const Case& c : cases) {
        const auto origin = StampOrigin(c.pos, c.w, c.h, c.m, c.tw);
        ASSERT_TRUE(origin.has_value()) << c.pos;
        EXPECT_EQ(*origin, (StampPoint{c.x, c.y})) << c.pos << " " << c.w << "x" << c.h;
    }
    for (const char* word : {"LeftTop", "RIGHTBOTTOM", "Righttop", "leftBottom", "center", "", " lefttop",
                             "lefttop ", "left top"})
        EXPECT_FALSE(StampOrigin(word, 4000, 3000, 60, 500).has_value()) << '"' << word << '"';
}

// ---- Corners, measured from the pixels --------------------------------------------------------

struct CornerCase {
    const char* datePos;
    int width, height, ppi;
    bool rightAligned;
    int anchorX;  // left corners: cell's left edge; right corners: the measured text's right end
    int cellTop;
    int em;  // expected character height
};

void PrintTo(const CornerCase& c, std::ostream* out) {
    *out << c.datePos << " on " << c.width << "x" << c.height << " at " << c.ppi << " dpi";
}

class CornerTest : public testing::TestWithParam<CornerCase> {};

TEST_P(CornerTest, InkSitsInTheCellAtTheCorner) {
    const CornerCase& c = GetParam();
    const WorkingBitmap before = Gray24(c.width, c.height);
    WorkingBitmap after = before;
    const int tw = Stamp(after, Style(c.datePos), "HHHH", c.ppi);
    EXPECT_NEAR(tw, 4 * kAdvanceH * c.em, 2.0);

    const Ink ink = ChangedPixels(before, after);
    ASSERT_FALSE(ink.Empty());
    const double bearing = kBearingH * c.em;
    if (c.rightAligned)
        EXPECT_NEAR(ink.right, c.anchorX - bearing, 1.5);
    else
        EXPECT_NEAR(ink.left, c.anchorX + bearing, 1.5);
    EXPECT_NEAR(ink.right - ink.left, tw - 2 * bearing, 2.0);
    // The cell's top is at the corner's y; "H" stands on the baseline, one ascent lower.
    const double baseline = c.cellTop + kAscent * c.em;
    EXPECT_NEAR(ink.bottom, baseline, 1.5);
    EXPECT_NEAR(ink.bottom - ink.top, kCapHeight * c.em, 1.5);
    EXPECT_TRUE(PaddingIntact(after));
}

INSTANTIATE_TEST_SUITE_P(
    Corners, CornerTest,
    testing::Values(
        // 3000 pixels high: m = 60, text 80 pixels at 96 dpi and 120 at 144 dpi, same places.
        CornerCase{"lefttop", 600, 3000, 96, false, 60, 30, 80},
        CornerCase{"rightbottom", 600, 3000, 96, true, 540, 2880, 80},
        CornerCase{"righttop", 600, 3000, 96, true, 540, 30, 80},
        CornerCase{"leftbottom", 600, 3000, 96, false, 60, 2880, 80},
        CornerCase{"lefttop", 600, 3000, 144, false, 60, 30, 120},
        CornerCase{"rightbottom", 600, 3000, 144, true, 540, 2880, 120},
        CornerCase{"righttop", 600, 3000, 144, true, 540, 30, 120},
        CornerCase{"leftbottom", 600, 3000, 144, false, 60, 2880, 120},
        // 1501 pixels high: m = 31 (odd, so the top is at 15), text 41 pixels.
        CornerCase{"lefttop", 301, 1501, 96, false, 31, 15, 41},
        CornerCase{"rightbottom", 301, 1501, 96, true, 270, 1439, 41},
        CornerCase{"righttop", 301, 1501, 96, true, 270, 15, 41},
        CornerCase{"leftbottom", 301, 1501, 96, false, 31, 1439, 41}),
    [](const testing::TestParamInfo<CornerCase>& info) {
        return std::string(info.param.datePos) + "_" + std::to_string(info.param.height) + "_" +
               std::to_string(info.param.ppi) + "dpi";
    });

// ---- Geometry against the drawing before ------------------------------------------------------

// The measured width and the box the stamp may change, over photo heights, resolutions, corners,
// faces and edges, against the stamp as Qt's painter drew it before (its text area: the cell and
// the ink, padded; the photo 4:3, the text "12.05.2024 10:30", red). The expected values were
// printed by a small program over StampPainter::Measure and Box before the drawing moved to
// FreeType and HarfBuzz; each may move by a pixel, or 1 % of the text's width.
TEST(StampGeometry, BoxesStayWhereTheyWere) {
    struct Case {
        int height, ppi;
        const char* datePos;
        const char* face;
        StampEdge edge;
        int textWidth;
        PixelRect box;
    };
    const Case cases[] = {
        {300, 96, "lefttop", "DejaVu Sans", StampEdge::None, 71, {3, 0, 78, 15}},
        {300, 96, "lefttop", "Arial", StampEdge::Shadow, 62, {3, 0, 71, 17}},
        {300, 96, "rightbottom", "DejaVu Serif", StampEdge::Shadow, 71, {320, 285, 80, 15}},
        {300, 96, "righttop", "Liberation Sans", StampEdge::Outline, 62, {328, 0, 71, 16}},
        {300, 96, "leftbottom", "MS Sans Serif", StampEdge::None, 71, {3, 285, 78, 15}},
        {300, 144, "lefttop", "MS Sans Serif", StampEdge::Outline, 107, {2, 0, 115, 21}},
        {300, 144, "rightbottom", "DejaVu Sans", StampEdge::Outline, 107, {283, 284, 115, 16}},
        {300, 144, "rightbottom", "Arial", StampEdge::None, 93, {298, 285, 100, 15}},
        {300, 144, "righttop", "DejaVu Serif", StampEdge::None, 107, {284, 0, 113, 20}},
        {300, 144, "leftbottom", "Liberation Sans", StampEdge::Shadow, 93, {3, 285, 102, 15}},
        {1501, 96, "lefttop", "Liberation Sans", StampEdge::None, 319, {24, 8, 333, 60}},
        {1501, 96, "rightbottom", "MS Sans Serif", StampEdge::Shadow, 366, {1596, 1431, 387, 69}},
        {1501, 96, "righttop", "DejaVu Sans", StampEdge::Shadow, 366, {1596, 7, 387, 69}},
        {1501, 96, "righttop", "Arial", StampEdge::Outline, 319, {1641, 5, 339, 66}},
        {1501, 96, "leftbottom", "DejaVu Serif", StampEdge::Outline, 366, {20, 1428, 388, 70}},
        {1501, 144, "lefttop", "DejaVu Serif", StampEdge::Shadow, 553, {20, 4, 583, 103}},
        {1501, 144, "rightbottom", "Liberation Sans", StampEdge::Outline, 483, {1472, 1424, 513, 77}},
        {1501, 144, "righttop", "MS Sans Serif", StampEdge::None, 553, {1406, 4, 575, 95}},
        {1501, 144, "leftbottom", "DejaVu Sans", StampEdge::None, 553, {20, 1428, 575, 73}},
        {1501, 144, "leftbottom", "Arial", StampEdge::Shadow, 483, {21, 1429, 511, 72}},
        {3000, 96, "lefttop", "DejaVu Sans", StampEdge::None, 714, {47, 17, 740, 119}},
        {3000, 96, "lefttop", "DejaVu Sans", StampEdge::Outline, 714, {40, 10, 754, 133}},
        {3000, 96, "lefttop", "DejaVu Sans", StampEdge::Shadow, 714, {47, 17, 751, 130}},
        {3000, 96, "lefttop", "Arial", StampEdge::None, 623, {47, 17, 649, 115}},
        {3000, 96, "rightbottom", "DejaVu Sans", StampEdge::None, 714, {3213, 2867, 740, 119}},
        {3000, 96, "rightbottom", "DejaVu Sans", StampEdge::Outline, 714, {3206, 2860, 754, 133}},
        {3000, 96, "rightbottom", "DejaVu Sans", StampEdge::Shadow, 714, {3213, 2867, 751, 130}},
        {3000, 96, "rightbottom", "DejaVu Serif", StampEdge::None, 714, {3213, 2867, 740, 119}},
        {3000, 96, "righttop", "DejaVu Sans", StampEdge::None, 714, {3213, 17, 740, 119}},
        {3000, 96, "righttop", "DejaVu Sans", StampEdge::Outline, 714, {3206, 10, 754, 133}},
        {3000, 96, "righttop", "DejaVu Sans", StampEdge::Shadow, 714, {3213, 17, 751, 130}},
        {3000, 96, "righttop", "Liberation Sans", StampEdge::Shadow, 623, {3304, 17, 660, 126}},
        {3000, 96, "leftbottom", "DejaVu Sans", StampEdge::None, 714, {47, 2867, 740, 119}},
        {3000, 96, "leftbottom", "DejaVu Sans", StampEdge::Outline, 714, {40, 2860, 754, 133}},
        {3000, 96, "leftbottom", "DejaVu Sans", StampEdge::Shadow, 714, {47, 2867, 751, 130}},
        {3000, 96, "leftbottom", "MS Sans Serif", StampEdge::Outline, 714, {40, 2860, 754, 133}},
        {3000, 144, "lefttop", "MS Sans Serif", StampEdge::Shadow, 1071, {41, 11, 1124, 193}},
        {3000, 144, "rightbottom", "DejaVu Sans", StampEdge::Shadow, 1071, {2850, 2861, 1124, 139}},
        {3000, 144, "rightbottom", "Arial", StampEdge::Outline, 934, {2978, 2852, 990, 148}},
        {3000, 144, "righttop", "DejaVu Serif", StampEdge::Outline, 1071, {2840, 1, 1129, 198}},
        {3000, 144, "leftbottom", "Liberation Sans", StampEdge::None, 934, {42, 2862, 970, 138}},
    };
    const std::string text = "12.05.2024 10:30";
    for (const Case& c : cases) {
        const int width = c.height * 4 / 3;
        const StampPainter painter(Style(c.datePos, 255, c.face, c.edge), StampMarginFor(c.height), c.ppi);
        const int tw = painter.Measure(text);
        const double slack = std::max(1.0, 0.01 * c.textWidth);
        const std::string what = std::to_string(c.height) + " at " + std::to_string(c.ppi) + " dpi, " +
                                 c.datePos + ", " + c.face + ", " + StampEdgeName(c.edge);
        EXPECT_NEAR(tw, c.textWidth, slack) << what;
        // Placed by today's width, so that only the box's own change counts.
        const PixelRect box = painter.Box(width, c.height, text, c.textWidth);
        EXPECT_NEAR(box.left, c.box.left, slack) << what;
        EXPECT_NEAR(box.top, c.box.top, slack) << what;
        EXPECT_NEAR(box.Right(), c.box.Right(), slack) << what;
        EXPECT_NEAR(box.Bottom(), c.box.Bottom(), slack) << what;

        // The drawing stays inside the box.
        const WorkingBitmap before = Gray24(width, c.height);
        WorkingBitmap after = before;
        painter.Draw(after, text, c.textWidth);
        const Ink ink = ChangedPixels(before, after);
        ASSERT_FALSE(ink.Empty()) << what;
        EXPECT_TRUE(box.Contains(PixelRect{ink.left, ink.top, ink.right - ink.left, ink.bottom - ink.top}))
            << what;
    }
}

// ---- What is not drawn ------------------------------------------------------------------------

TEST(StampDraw, OtherWordsDrawNothingButStillMeasure) {
    for (const char* word : {"LeftTop", "RIGHTBOTTOM", "Righttop", "leftBottom", "center", "", " lefttop"}) {
        const WorkingBitmap before = Gray24(600, 1500);
        WorkingBitmap after = before;
        EXPECT_GT(Stamp(after, Style(word), "12.05.2024 10:30"), 0) << '"' << word << '"';
        EXPECT_EQ(after, before) << '"' << word << '"';
    }
}

TEST(StampDraw, EmptyTextDrawsNothing) {
    for (const char* word : {"lefttop", "rightbottom", "righttop", "leftbottom"}) {
        const WorkingBitmap before = Gray24(600, 1500);
        WorkingBitmap after = before;
        EXPECT_EQ(Stamp(after, Style(word), ""), 0) << word;
        EXPECT_EQ(after, before) << word;
    }
}

// ---- Cut off at the edges ---------------------------------------------------------------------

TEST(StampDraw, TextWiderThanThePhotoLosesItsLeftPart) {
    const WorkingBitmap before = Gray24(201, 500);  // m = 10, text 13 pixels
    WorkingBitmap after = before;
    const int tw = Stamp(after, Style("righttop"), std::string(60, 'H'));
    ASSERT_GT(tw, 201);
    const Ink ink = ChangedPixels(before, after);
    EXPECT_EQ(ink.left, 0);
    EXPECT_NEAR(ink.right, 201 - 10 - kBearingH * 13, 1.5);
    EXPECT_TRUE(PaddingIntact(after));
}

TEST(StampDraw, LargerResolutionPushesBottomTextPastTheEdge) {
    // 300 high: m = 6, the cell starts at 288; at 144 dpi the text is 12 pixels and the
    // descender of "g" reaches below row 299.
    const WorkingBitmap before = Gray24(300, 300);
    WorkingBitmap after = before;
    Stamp(after, Style("leftbottom"), "Hg", 144);
    const Ink ink = ChangedPixels(before, after);
    ASSERT_FALSE(ink.Empty());
    EXPECT_EQ(ink.bottom, 300);
    EXPECT_NEAR(ink.top, 288 + (kAscent - kCapHeight) * 12, 1.5);
}

TEST(StampDraw, OnePixelHighPhotoIsSafeAtEveryCorner) {
    for (int ppi : {96, 144})
        for (const char* word : {"lefttop", "rightbottom", "righttop", "leftbottom"})
            for (int bpp : {24, 8}) {
                WorkingBitmap bitmap = bpp == 24 ? Gray24(7, 1) : Indexed8(7, 1, GrayPalette(), 128);
                Stamp(bitmap, Style(word), "12.05.2024 10:30", ppi);
                EXPECT_EQ(bitmap.pixels.size(), bitmap.stride);
                EXPECT_TRUE(PaddingIntact(bitmap)) << word << " " << ppi << " " << bpp;
            }
}

// ---- Colour and transparency ------------------------------------------------------------------

TEST(StampDraw, OnlyGlyphPixelsChangeAndFullCoverageIsTheColour) {
    struct Case {
        std::int32_t color;
        std::uint8_t blue, green, red;
    };
    for (const Case& c : {Case{0x000000FF, 0, 0, 255}, Case{0x00336699, 0x33, 0x66, 0x99}}) {
        const WorkingBitmap before = Gray24(600, 1500);  // m = 30, text 40 pixels, cell at (30, 15)
        WorkingBitmap after = before;
        const int tw = Stamp(after, Style("lefttop", c.color), "H H");
        const Ink ink = ChangedPixels(before, after);
        ASSERT_FALSE(ink.Empty());

        // The background stays: the cell's corner and the space between the letters are untouched,
        // and far fewer pixels change than the cell holds.
        const int cellHeight = 46;  // ascent 37 + descent 9 at 40 pixels
        EXPECT_EQ(after.Row(15)[30 * 3], 128);
        EXPECT_LT(ink.count, tw * cellHeight / 2);
        const int gapX = 30 + static_cast<int>(kAdvanceH * 40 + 4);  // inside the blank
        for (int y = 15; y < 15 + cellHeight; ++y) EXPECT_EQ(after.Row(y)[gapX * 3 + 1], 128) << "row " << y;

        // Every changed pixel lies between the gray and the colour; inside the stems it is the colour.
        int full = 0;
        for (int y = ink.top; y < ink.bottom; ++y)
            for (int x = ink.left; x < ink.right; ++x) {
                const std::uint8_t* p = after.Row(y) + x * 3;
                const auto between = [](int v, int a, int b) {
                    return v >= std::min(a, b) && v <= std::max(a, b);
                };
                EXPECT_TRUE(between(p[0], 128, c.blue) && between(p[1], 128, c.green) &&
                            between(p[2], 128, c.red))
                    << x << "," << y;
                full += p[0] == c.blue && p[1] == c.green && p[2] == c.red;
            }
        EXPECT_GT(full, ink.count / 3);
    }
}

TEST(StampDraw, EightBitRasterTakesTheNearestPaletteEntry) {
    struct Case {
        const char* name;
        std::vector<PaletteEntry> palette;
        std::uint8_t background;
        std::int32_t color;
        std::uint8_t expected;
    };
    const std::vector<PaletteEntry> four = {{0, 0, 0}, {255, 255, 255}, {250, 10, 0}, {0, 200, 0}};
    const Case cases[] = {
        {"red on grays", GrayPalette(), 128, 0x000000FF, 85},  // 255²+… least at gray 85
        {"white on grays", GrayPalette(), 0, 0x00FFFFFF, 255},
        {"dark on grays", GrayPalette(), 200, 0x00030303, 3},
        {"blue, no palette: gray levels", {}, 128, 0x00FF0000, 85},
        {"reddish on four entries", four, 1, 0x000000F0, 2},
        {"greenish on four entries", four, 1, 0x0000A010, 3},
    };
    for (const Case& c : cases) {
        const WorkingBitmap before = Indexed8(301, 1500, c.palette, c.background);
        WorkingBitmap after = before;
        Stamp(after, Style("lefttop", c.color), "HHHH");
        const Ink ink = ChangedPixels(before, after);
        ASSERT_FALSE(ink.Empty()) << c.name;
        for (int y = ink.top; y < ink.bottom; ++y)
            for (int x = ink.left; x < ink.right; ++x) {
                const std::uint8_t v = after.Row(y)[x];
                ASSERT_TRUE(v == c.background || v == c.expected) << c.name << " at " << x << "," << y;
            }
        EXPECT_EQ(after.palette, before.palette) << c.name;
        EXPECT_TRUE(PaddingIntact(after)) << c.name;

        // Same place and size as on a 24-bit raster, where the glyphs blend: the pixels set here
        // are those at least half covered (red on gray 128 blends its red byte from 128 to 255).
        const WorkingBitmap before24 = Gray24(301, 1500);
        WorkingBitmap after24 = before24;
        Stamp(after24, Style("lefttop", 0x000000FF), "HHHH");
        const Ink ink24 = ChangedPixels(before24, after24);
        EXPECT_NEAR(ink.left, ink24.left, 1) << c.name;
        EXPECT_NEAR(ink.right, ink24.right, 1) << c.name;
        EXPECT_NEAR(ink.top, ink24.top, 1) << c.name;
        EXPECT_NEAR(ink.bottom, ink24.bottom, 1) << c.name;
        int halfCovered = 0;
        for (int y = 0; y < after24.height; ++y)
            for (int x = 0; x < after24.width; ++x) halfCovered += after24.Row(y)[x * 3 + 2] >= 128 + 64;
        EXPECT_NEAR(ink.count, halfCovered, halfCovered / 20) << c.name;
    }
}

// ---- System colours ---------------------------------------------------------------------------

class SystemColorTest : public testing::Test {
protected:
    void SetUp() override { saved_ = QGuiApplication::palette(); }
    void TearDown() override { QGuiApplication::setPalette(saved_); }

    static void UsePalette(QColor windowText, QColor base, QColor grayText) {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::All, QPalette::WindowText, windowText);
        palette.setColor(QPalette::All, QPalette::Base, base);
        palette.setColor(QPalette::Disabled, QPalette::Text, grayText);
        QGuiApplication::setPalette(palette);
    }

    QPalette saved_;
};

TEST_F(SystemColorTest, PlainColoursAreBlueGreenRed) {
    EXPECT_EQ(ResolveColor(0x00336699), (Rgb{0x99, 0x66, 0x33}));
    EXPECT_EQ(ResolveColor(255), (Rgb{255, 0, 0}));
    EXPECT_EQ(ResolveColor(0), (Rgb{0, 0, 0}));
}

// Without a window, Windows' default system colours.
TEST_F(SystemColorTest, SystemColoursWithoutAPaletteAreWindowsDefaults) {
    EXPECT_EQ(ResolveColor(std::int32_t(0xFF000008)), (Rgb{0, 0, 0}));           // window text
    EXPECT_EQ(ResolveColor(std::int32_t(0xFF000005)), (Rgb{255, 255, 255}));     // window
    EXPECT_EQ(ResolveColor(std::int32_t(0xFF00000D)), (Rgb{0x00, 0x78, 0xd7}));  // highlight
    EXPECT_EQ(ResolveColor(std::int32_t(0xFF000018)), (Rgb{0xff, 0xff, 0xe1}));  // tooltip background
    EXPECT_EQ(ResolveColor(std::int32_t(0xFF0000FF)), (Rgb{0, 0, 0}));           // no such index
    const StampPainter painter(Style("lefttop", std::int32_t(0xFF00000D)), 30, 96);
    EXPECT_EQ(painter.Color(), (Rgb{0x00, 0x78, 0xd7}));
}

TEST_F(SystemColorTest, SystemColoursComeFromTheCurrentPalette) {
    UsePalette(QColor(1, 2, 3), QColor(4, 5, 6), QColor(7, 8, 9));
    EXPECT_EQ(stampColor(std::int32_t(0xFF000008)), QColor(1, 2, 3));  // window text
    EXPECT_EQ(stampColor(std::int32_t(0xFF000005)), QColor(4, 5, 6));  // window
    EXPECT_EQ(stampColor(std::int32_t(0xFF000011)), QColor(7, 8, 9));  // gray text
    EXPECT_EQ(stampColor(std::int32_t(0x80000008)), QColor(1, 2, 3));  // only the low byte counts
    EXPECT_EQ(stampColor(std::int32_t(0xFF0000FF)), QColor(0, 0, 0));  // no such index
    EXPECT_EQ(stampColor(0x00336699), QColor(0x99, 0x66, 0x33));

    // Changed palette, changed colour: the stamp takes the colour of the moment.
    UsePalette(QColor(200, 30, 40), QColor(4, 5, 6), QColor(7, 8, 9));
    const WorkingBitmap before = Gray24(301, 1500);
    WorkingBitmap after = before;
    StampStyle style = Style("lefttop", std::int32_t(0xFF000008));
    style.systemColors = applicationSystemColors();
    Stamp(after, style, "HHHH");
    const Ink ink = ChangedPixels(before, after);
    int full = 0;
    for (int y = ink.top; y < ink.bottom; ++y)
        for (int x = ink.left; x < ink.right; ++x) {
            const std::uint8_t* p = after.Row(y) + x * 3;
            full += p[0] == 40 && p[1] == 30 && p[2] == 200;
        }
    EXPECT_GT(full, 0);
}

// The palette is read on the application's thread; a worker gets its colours with the style.
TEST_F(SystemColorTest, WorkerThreadsUseTheColoursOfTheStyle) {
    UsePalette(QColor(11, 22, 33), QColor(4, 5, 6), QColor(7, 8, 9));
    StampStyle style = Style("lefttop", std::int32_t(0xFF000008));
    style.systemColors = applicationSystemColors();
    Rgb painterColor;
    std::thread worker([&] { painterColor = StampPainter(style, 30, 96).Color(); });
    worker.join();
    EXPECT_EQ(painterColor, (Rgb{11, 22, 33}));
}

// ---- Font -------------------------------------------------------------------------------------

TEST(StampFont, FaceKeepsItsFirst31Characters) {
    const std::string cyrillic35 = [] {
        std::string s;
        for (int i = 0; i < 35; ++i) s += "Ж";
        return s;
    }();
    const std::pair<std::string, std::string> cases[] = {
        {kFace, kFace},
        {"", ""},  // the default face
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        {cyrillic35, cyrillic35.substr(0, 31 * 2)},  // characters, not bytes
    };
    for (const auto& [face, requested] : cases) {
        EXPECT_EQ(StampFaceName(face), requested) << face;
        StampPainter painter(Style("lefttop", 255, face), 60, 96);
        EXPECT_EQ(painter.Face().requested, requested) << face;
    }
}

// The face each name finds with the fonts tools/install-deps.sh installs (DejaVu, Liberation), and
// whether the command line would warn. The Windows faces go to their documented stand-ins.
TEST(StampFont, NamesFindTheirFaceOrAStandInOrAreToldAbout) {
    struct Case {
        const char* name;
        const char* family;
        bool substituted;
    };
    const Case cases[] = {
        {"DejaVu Sans", "DejaVu Sans", false},
        {"dejavusans", "DejaVu Sans", false},  // case and blanks do not count
        {"DejaVu Serif", "DejaVu Serif", false},
        {"Liberation Mono", "Liberation Mono", false},
        {"", "DejaVu Sans", false},               // the default face
        {"MS Sans Serif", "DejaVu Sans", false},  // the settings' default: the default sans face
        {"Arial", "Liberation Sans", false},      // metric-compatible aliases
        {"Times New Roman", "Liberation Serif", false},
        {"Courier New", "Liberation Mono", false},
        {"Tahoma", "DejaVu Sans", false},
        {"Dejavu Sanz", "DejaVu Sans", true},  // a misspelt face
        {"No Such Face Stampora", "DejaVu Sans", true},
    };
    for (const Case& c : cases) {
        const StampFace face = FindStampFace(c.name);
        EXPECT_EQ(face.family, c.family) << c.name;
        EXPECT_EQ(face.substituted, c.substituted) << c.name;
        EXPECT_FALSE(face.file.empty()) << c.name;
        EXPECT_EQ(FindStampFace(c.name), face) << c.name;  // kept, the same each time
    }
    // The regular, upright face of the family, whatever style the name's other faces have.
    EXPECT_NE(FindStampFace("DejaVu Sans").file.find("DejaVuSans.ttf"), std::string::npos);
    EXPECT_NE(FindStampFace("Liberation Serif").file.find("LiberationSerif-Regular"), std::string::npos);
}

TEST(StampFont, SizeFollowsTheMarginAndTheResolution) {
    for (const char* face : {kFace, "", "No Such Face Stampora"}) {
        const StampPainter painter(Style("lefttop", 255, face), 60, 120);
        EXPECT_EQ(painter.PixelSize(), 100) << face;  // a substitute face keeps the asked height
    }
    // DejaVu Sans: ascender 1901, descender 483 on 2048 units, rounded at the pixel size.
    const StampPainter painter(Style("lefttop"), 60, 96);
    EXPECT_EQ(painter.Ascent(), 74);   // 74.26
    EXPECT_EQ(painter.Descent(), 19);  // 18.87
}

// The glyphs cover the picture as Qt's painter covered it, which drew the stamp before: the same
// ink box (within a pixel) and about the same coverage in all. The bytes differ: the rasterisers
// smooth differently.
TEST(StampFont, GlyphsCoverAsQtsPainterDid) {
    struct Case {
        const char* face;
        int points, ppi;
        const char* text;
    };
    const Case cases[] = {
        {kFace, 60, 96, "12.05.2024 10:30"},
        {kFace, 31, 96, "HHHH"},
        {kFace, 10, 96, "12.05.2024"},
        {kFace, 60, 144, "12 января 2024 15:30"},
        {"DejaVu Serif", 41, 96, "24.12.2019"},
        {"Liberation Sans", 60, 120, "Dec 24, 2019 7:05 PM"},
        {"DejaVu Sans Mono", 20, 96, "10:30:59"},
    };
    for (const Case& c : cases) {
        const StampPainter painter(Style("lefttop", 255, c.face), c.points, c.ppi);
        const int size = painter.PixelSize();
        const int width = painter.Measure(c.text) + 2 * size, height = 3 * size;
        const int x = size, baseline = 2 * size;
        CoverageMask ours(width, height);
        painter.Cover(ours, x, baseline, c.text);

        QFont font(QString::fromStdString(painter.Face().family));
        font.setPixelSize(size);
        font.setStyleStrategy(QFont::NoSubpixelAntialias);
        QImage qt(width, height, QImage::Format_Alpha8);
        qt.fill(0u);
        {
            QPainter drawing(&qt);
            drawing.setFont(font);
            drawing.setPen(QColor(0, 0, 0, 255));
            drawing.drawText(QPoint(x, baseline), QString::fromUtf8(c.text));
        }
        const std::string what = std::string(c.face) + " " + std::to_string(size) + " px " + c.text;
        EXPECT_NEAR(painter.Measure(c.text), QFontMetrics(font).horizontalAdvance(QString::fromUtf8(c.text)),
                    std::max(1.0, 0.01 * painter.Measure(c.text)))
            << what;
        Ink inkOurs, inkQt;
        inkOurs.left = inkQt.left = width;
        inkOurs.top = inkQt.top = height;
        long sumOurs = 0, sumQt = 0;
        for (int y = 0; y < height; ++y)
            for (int px = 0; px < width; ++px)
                for (auto [cover, ink, sum] : {std::tuple{int(ours.Row(y)[px]), &inkOurs, &sumOurs},
                                               std::tuple{int(qt.constScanLine(y)[px]), &inkQt, &sumQt}}) {
                    *sum += cover;
                    if (cover >= 64) {  // faint smoothing at the rim does not count as ink
                        ++ink->count;
                        ink->left = std::min(ink->left, px);
                        ink->right = std::max(ink->right, px + 1);
                        ink->top = std::min(ink->top, y);
                        ink->bottom = std::max(ink->bottom, y + 1);
                    }
                }
        ASSERT_GT(inkQt.count, 0) << what;
        EXPECT_NEAR(inkOurs.left, inkQt.left, 1) << what;
        EXPECT_NEAR(inkOurs.right, inkQt.right, 1) << what;
        EXPECT_NEAR(inkOurs.top, inkQt.top, 1) << what;
        EXPECT_NEAR(inkOurs.bottom, inkQt.bottom, 1) << what;
        EXPECT_NEAR(double(sumOurs) / double(sumQt), 1.0, 0.06) << what;
    }
}

// ---- Repeatable results -----------------------------------------------------------------------

TEST(StampDraw, SameInputsGiveSameBytesOnAnyThread) {
    const std::string text = "12 января 2024 15:30";
    const WorkingBitmap sources[] = {Gray24(500, 1500), Indexed8(500, 1500, GrayPalette(), 90)};
    for (const StampEdge edge : {StampEdge::None, StampEdge::Outline, StampEdge::Shadow})
        for (const WorkingBitmap& source : sources) {
            const StampStyle style = Style("rightbottom", 0x0000C0FF, kFace, edge);
            WorkingBitmap first = source;
            Stamp(first, style, text);
            ASSERT_NE(first, source);
            WorkingBitmap second = source;
            Stamp(second, style, text);
            EXPECT_EQ(second, first);

            std::vector<WorkingBitmap> results(4, source);
            std::vector<std::thread> workers;
            for (WorkingBitmap& result : results)
                workers.emplace_back([&result, &text, &style] {
                    for (int i = 0; i < 3; ++i) {
                        WorkingBitmap copy = result;
                        Stamp(copy, style, text);
                        if (i == 2)
                            result = std::move(copy);
                    }
                });
            for (std::thread& worker : workers) worker.join();
            for (const WorkingBitmap& result : results)
                EXPECT_EQ(result, first) << source.bitsPerPixel << " bits, " << StampEdgeName(edge);
        }
}

// Photos of different heights (so different sizes of the font) stamped at once on two threads,
// in either order, come out as they do one at a time: no renderer state is shared.
TEST(StampDraw, DifferentHeightsOnTwoThreadsGiveTheSameBytes) {
    const std::string text = "12.05.2024 10:30";
    const StampStyle style = Style("rightbottom", 0x0000C0FF, kFace, StampEdge::Shadow);
    const WorkingBitmap sources[] = {Gray24(400, 300), Gray24(900, 1200), Gray24(1500, 2000)};
    std::vector<WorkingBitmap> expected;
    for (const WorkingBitmap& source : sources) {
        expected.push_back(source);
        Stamp(expected.back(), style, text);
    }
    std::atomic<int> differing{0};
    const auto work = [&](int first) {
        for (int i = 0; i < 12; ++i) {
            const std::size_t which = std::size_t(first + i) % std::size(sources);
            WorkingBitmap copy = sources[which];
            Stamp(copy, style, text);
            differing += copy != expected[which];
        }
    };
    std::thread one(work, 0), two(work, 1);
    one.join();
    two.join();
    EXPECT_EQ(differing.load(), 0);
}

// ---- The edge ---------------------------------------------------------------------------------

TEST(StampEdgeSetting, NumbersAndNames) {
    EXPECT_EQ(StampEdgeFromSetting(0), StampEdge::None);
    EXPECT_EQ(StampEdgeFromSetting(1), StampEdge::Outline);
    EXPECT_EQ(StampEdgeFromSetting(2), StampEdge::Shadow);
    for (const std::int32_t unknown : {-1, 3, 255, 65537})
        EXPECT_EQ(StampEdgeFromSetting(unknown), StampEdge::None) << unknown;
    for (const StampEdge edge : {StampEdge::None, StampEdge::Outline, StampEdge::Shadow})
        EXPECT_EQ(ParseStampEdge(StampEdgeName(edge)), edge);
    EXPECT_STREQ(StampEdgeName(StampEdge::Shadow), "shadow");
    for (const char* word : {"", "Outline", "SHADOW", "1", " none"})
        EXPECT_EQ(ParseStampEdge(word), std::nullopt) << '"' << word << '"';
}

TEST(StampEdgeSetting, WidthIsATwelfthOfTheTextAtLeastOnePixel) {
    const std::pair<int, int> cases[] = {{80, 7}, {120, 10}, {40, 3}, {41, 3}, {18, 2},
                                         {17, 1}, {12, 1},   {5, 1},  {1, 1}};
    for (const auto& [height, width] : cases) EXPECT_EQ(StampEdgeWidth(height), width) << height;
    EXPECT_EQ(StampPainter(Style("lefttop"), 60, 96).EdgeWidth(), 7);  // text 80 pixels high
}

TEST(StampEdgeSetting, ColourIsBlackForLightTextAndWhiteForDark) {
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    const std::pair<Rgb, Rgb> cases[] = {
        {Rgb{255, 255, 0}, black},   {Rgb{255, 255, 255}, black}, {Rgb{0, 255, 0}, black},
        {Rgb{128, 128, 128}, black}, {Rgb{127, 127, 127}, white}, {Rgb{255, 0, 0}, white},
        {Rgb{0, 0, 255}, white},     {Rgb{0, 0, 0}, white},
    };
    for (const auto& [text, edge] : cases)
        EXPECT_EQ(StampEdgeColor(text), edge)
            << int(text.red) << "," << int(text.green) << "," << int(text.blue);
    EXPECT_EQ(StampPainter(Style("lefttop", 0x0000FFFF), 10, 96).EdgeColor(), black);  // yellow
}

// Without an edge the stamp is the text's colour laid over the picture as much as the glyphs cover
// each pixel, the glyphs' cell at the corner: nothing else changes.
TEST(StampEdgeDraw, NoEdgeIsThePlainTextAlone) {
    for (const char* corner : {"lefttop", "rightbottom", "righttop", "leftbottom"}) {
        WorkingBitmap drawn = Gray24(700, 1500);
        const StampStyle style = Style(corner, 0x0000C0FF, kFace, StampEdge::None);
        const std::string text = "12.05.2024 10:30";
        const int tw = Stamp(drawn, style, text);

        const StampPainter painter(style, StampMarginFor(1500), 96);
        const auto origin = StampOrigin(corner, 700, 1500, StampMarginFor(1500), tw);
        CoverageMask coverage(700, 1500);
        painter.Cover(coverage, int(origin->x), int(origin->y) + painter.Ascent(), text);
        int mismatched = 0, covered = 0;
        for (int y = 0; y < 1500; ++y)
            for (int x = 0; x < 700; ++x) {
                const int alpha = coverage.Row(y)[x];
                const std::uint8_t* p = drawn.Row(y) + x * 3;
                const auto blend = [alpha](int over) {
                    return (over * alpha + 128 * (255 - alpha) + 127) / 255;
                };
                covered += alpha > 0;
                mismatched += p[0] != blend(0x00) || p[1] != blend(0xC0) || p[2] != blend(0xFF);
            }
        EXPECT_GT(covered, 0) << corner;
        EXPECT_EQ(mismatched, 0) << corner;
        EXPECT_TRUE(PaddingIntact(drawn)) << corner;
    }
}

struct EdgeCase {
    const char* datePos;
    StampEdge edge;
    int bitsPerPixel;
};

void PrintTo(const EdgeCase& c, std::ostream* out) {
    *out << c.datePos << " " << StampEdgeName(c.edge) << " " << c.bitsPerPixel << " bits";
}

class EdgeTest : public testing::TestWithParam<EdgeCase> {
protected:
    // 700 x 1500: m = 30, text 40 pixels high, edge 3 pixels wide; red text, white edge.
    static constexpr int kWidth = 700, kHeight = 1500, kEdge = 3;
    static constexpr std::int32_t kRed = 0x000000FF;

    WorkingBitmap Background() const {
        return GetParam().bitsPerPixel == 24 ? Gray24(kWidth, kHeight, 100)
                                             : Indexed8(kWidth, kHeight, GrayPalette(), 100);
    }
    // The pixel's bytes, one for 8 bits.
    static std::vector<std::uint8_t> PixelAt(const WorkingBitmap& bitmap, int x, int y) {
        const int bytes = bitmap.bitsPerPixel / 8;
        return {bitmap.Row(y) + x * bytes, bitmap.Row(y) + (x + 1) * bytes};
    }
    // The edge colour, white, as this raster holds it.
    std::vector<std::uint8_t> White() const {
        return std::vector<std::uint8_t>(std::size_t(GetParam().bitsPerPixel / 8), 255);
    }
};

TEST_P(EdgeTest, EdgeLiesRoundTheGlyphsInsideTheWidenedBox) {
    const EdgeCase& c = GetParam();
    const WorkingBitmap before = Background();
    const std::string text = "12.05.2024 10:30";
    WorkingBitmap plain = before;
    Stamp(plain, Style(c.datePos, kRed), text);
    WorkingBitmap edged = before;
    const int tw = Stamp(edged, Style(c.datePos, kRed, kFace, c.edge), text);
    const StampPainter painter(Style(c.datePos, kRed, kFace, c.edge), StampMarginFor(kHeight), 96);
    ASSERT_EQ(painter.EdgeWidth(), kEdge);
    ASSERT_EQ(painter.EdgeColor(), (Rgb{255, 255, 255}));

    const Ink glyphs = ChangedPixels(before, plain);
    const Ink all = ChangedPixels(before, edged);
    ASSERT_FALSE(glyphs.Empty());

    // Nothing changes outside the box the painter names; the box holds no more than the edge's reach.
    const QRect box = QRectOf(painter.Box(kWidth, kHeight, text, tw));
    EXPECT_TRUE(QRect(0, 0, kWidth, kHeight).contains(box));
    EXPECT_TRUE(box.contains(QRect(all.left, all.top, all.right - all.left, all.bottom - all.top)))
        << "box " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    EXPECT_EQ(box, QRectOf(painter.Box(kWidth, kHeight, text, tw)));  // the same whatever was drawn before
    const StampPainter noEdge(Style(c.datePos, kRed), StampMarginFor(kHeight), 96);
    const QRect textBox = QRectOf(noEdge.Box(kWidth, kHeight, text, tw));
    const int blur = (kEdge + 1) / 2;
    if (c.edge == StampEdge::Outline)
        EXPECT_EQ(box, textBox.adjusted(-kEdge, -kEdge, kEdge, kEdge));
    else
        EXPECT_EQ(box, textBox.adjusted(0, 0, kEdge + blur, kEdge + blur));

    // The edge reaches its width past the glyphs: every way for an outline, down and right for a
    // shadow (whose softening fades out a little further).
    if (c.edge == StampEdge::Outline) {
        EXPECT_NEAR(all.left, glyphs.left - kEdge, 1);
        EXPECT_NEAR(all.top, glyphs.top - kEdge, 1);
        EXPECT_NEAR(all.right, glyphs.right + kEdge, 1);
        EXPECT_NEAR(all.bottom, glyphs.bottom + kEdge, 1);
    } else {
        EXPECT_NEAR(all.left, glyphs.left, 1);
        EXPECT_NEAR(all.top, glyphs.top, 1);
        EXPECT_GE(all.right, glyphs.right + kEdge);
        EXPECT_LE(all.right, glyphs.right + kEdge + blur + 1);
        EXPECT_GE(all.bottom, glyphs.bottom + kEdge);
        EXPECT_LE(all.bottom, glyphs.bottom + kEdge + blur + 1);
    }

    // The glyphs are drawn over the edge: where the plain text is fully red, the edged one is too.
    // Round them, the edge colour: many pixels turn white, and a shadow also gives softer grays.
    int fullText = 0, textKept = 0, white = 0, soft = 0;
    for (int y = all.top; y < all.bottom; ++y)
        for (int x = all.left; x < all.right; ++x) {
            const auto original = PixelAt(before, x, y), red = PixelAt(plain, x, y),
                       pixel = PixelAt(edged, x, y);
            const bool glyph = red != original;
            if (!glyph) {
                white += pixel == White();
                soft += pixel != original && pixel != White();
            }
            if (glyph && (c.bitsPerPixel == 8 || (red[2] == 255 && red[1] == 0))) {
                ++fullText;
                textKept += pixel == red;
            }
        }
    ASSERT_GT(fullText, 0);
    EXPECT_EQ(textKept, fullText);
    EXPECT_GT(white, glyphs.count / 3);
    if (c.edge == StampEdge::Shadow) {
        EXPECT_GT(soft, glyphs.count / 10);
    }
    EXPECT_TRUE(PaddingIntact(edged));
    if (c.bitsPerPixel == 8) {
        EXPECT_EQ(edged.palette, before.palette);
    }
}

INSTANTIATE_TEST_SUITE_P(Corners, EdgeTest,
                         testing::Values(EdgeCase{"lefttop", StampEdge::Outline, 24},
                                         EdgeCase{"rightbottom", StampEdge::Outline, 24},
                                         EdgeCase{"righttop", StampEdge::Outline, 24},
                                         EdgeCase{"leftbottom", StampEdge::Outline, 24},
                                         EdgeCase{"lefttop", StampEdge::Shadow, 24},
                                         EdgeCase{"rightbottom", StampEdge::Shadow, 24},
                                         EdgeCase{"righttop", StampEdge::Shadow, 24},
                                         EdgeCase{"leftbottom", StampEdge::Shadow, 24},
                                         EdgeCase{"rightbottom", StampEdge::Outline, 8},
                                         EdgeCase{"lefttop", StampEdge::Shadow, 8}),
                         [](const testing::TestParamInfo<EdgeCase>& info) {
                             return std::string(info.param.datePos) + "_" + StampEdgeName(info.param.edge) +
                                    "_" + std::to_string(info.param.bitsPerPixel);
                         });

TEST(StampEdgeDraw, EdgeStopsAtThePicturesEdges) {
    for (const StampEdge edge : {StampEdge::Outline, StampEdge::Shadow})
        for (const int bpp : {24, 8}) {
            // Text wider than the photo, cut at the left edge; and a photo one pixel high.
            WorkingBitmap wide = bpp == 24 ? Gray24(201, 500) : Indexed8(201, 500, GrayPalette(), 128);
            const int tw = Stamp(wide, Style("righttop", 0x00FFFFFF, kFace, edge), std::string(60, 'H'));
            const StampPainter painter(Style("righttop", 0x00FFFFFF, kFace, edge), StampMarginFor(500), 96);
            const QRect box = QRectOf(painter.Box(201, 500, std::string(60, 'H'), tw));
            EXPECT_EQ(box.left(), 0);
            EXPECT_LE(box.right(), 200);
            EXPECT_TRUE(PaddingIntact(wide));
            for (const char* word : {"lefttop", "rightbottom", "righttop", "leftbottom"}) {
                WorkingBitmap thin = bpp == 24 ? Gray24(7, 1) : Indexed8(7, 1, GrayPalette(), 128);
                Stamp(thin, Style(word, 255, kFace, edge), "12.05.2024 10:30", 144);
                EXPECT_TRUE(PaddingIntact(thin)) << word << " " << bpp;
            }
        }
    // Nothing drawn, no box.
    const StampPainter painter(Style("center", 255, kFace, StampEdge::Outline), 10, 96);
    EXPECT_TRUE(painter.Box(500, 500, "12", 20).Empty());
    const StampPainter lefttop(Style("lefttop", 255, kFace, StampEdge::Outline), 10, 96);
    EXPECT_TRUE(lefttop.Box(500, 500, "", 0).Empty());
    EXPECT_FALSE(lefttop.Box(500, 500, "12", 20).Empty());
}

// ---- Malformed rasters and showing a raster ---------------------------------------------------

TEST(StampRaster, MalformedRastersAreRefused) {
    std::vector<WorkingBitmap> bad(4, Gray24(10, 10));
    bad[0].stride = 28;         // shorter than a row
    bad[1].pixels.resize(100);  // fewer rows than the height
    bad[2].bitsPerPixel = 16;
    bad[3].stride = 33;  // not a multiple of 4
    StampPainter painter(Style("lefttop"), 1, 96);
    for (WorkingBitmap& bitmap : bad) {
        EXPECT_THROW(painter.Draw(bitmap, "1", 5), std::runtime_error);
        EXPECT_THROW(toQImage(bitmap), std::runtime_error);
    }
}

TEST(StampRaster, ToQImageIsADeepCopy) {
    WorkingBitmap rgb = Gray24(5, 3);
    rgb.Row(2)[4 * 3 + 0] = 10;  // blue
    rgb.Row(2)[4 * 3 + 1] = 20;
    rgb.Row(2)[4 * 3 + 2] = 30;  // red
    const QImage image = toQImage(rgb);
    rgb.Row(2)[4 * 3 + 2] = 99;
    ASSERT_EQ(image.size(), QSize(5, 3));
    EXPECT_EQ(image.pixel(4, 2), qRgb(30, 20, 10));
    EXPECT_EQ(image.pixel(0, 0), qRgb(128, 128, 128));

    WorkingBitmap indexed = Indexed8(3, 2, {{1, 2, 3}, {4, 5, 6}}, 1);
    indexed.Row(1)[2] = 0;
    const QImage fromIndexed = toQImage(indexed);
    ASSERT_EQ(fromIndexed.format(), QImage::Format_Indexed8);
    EXPECT_EQ(fromIndexed.colorCount(), 256);
    EXPECT_EQ(fromIndexed.pixel(0, 0), qRgb(4, 5, 6));
    EXPECT_EQ(fromIndexed.pixel(2, 1), qRgb(1, 2, 3));

    const QImage gray = toQImage(Indexed8(2, 2, {}, 77));
    EXPECT_EQ(gray.pixel(1, 1), qRgb(77, 77, 77));

    EXPECT_TRUE(toQImage(WorkingBitmap{}).isNull());
}

}  // namespace
}  // namespace stampora

int main(int argc, char** argv) {
    // Listing the tests runs this too, outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
