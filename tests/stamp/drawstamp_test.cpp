// Stamp drawing: placement, size, colour and cut-off, measured from the drawn pixels.
// Text is drawn in DejaVu Sans (fonts-dejavu-core), whose design numbers on a 2048-unit em are:
// ascent 1901, "H" advance 1540 with 201 units of side bearing each side, cap height 1493.

#include "stamp/drawstamp.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace stampora {
namespace {

// Checks the stamp drawing by comparing a raster before and after a stamp. Gray24 or Indexed8
// builds the raster, Stamp measures and draws on a copy of it, and ChangedPixels reduces the
// difference to a bounding box and a count. The tests hold these against positions computed from
// the font's design numbers, while rows are padded with a marker byte so that a stray write past a
// row shows up. Other tests call the placement, colour, font and conversion functions directly.
// Fonts and palettes need the application object that main creates before the tests run.
const char* const kFace = "DejaVu Sans";
// Fractions of the em, so a character height in pixels turns them into pixels: at 80 pixels the
// ascent is about 74.3, the advance of "H" 60.2, its bearing 7.9 and the cap height 58.3.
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
        // Padding exists only where the row bytes are not already a multiple of 4: 301 pixels take
        // 903 bytes and need at least one more, while 600 pixels take 1800 and need none.
        std::fill(bitmap.Row(y) + width * 3, bitmap.Row(y) + bitmap.stride, kPadding);
    }
    return bitmap;
}

std::vector<PaletteEntry> GrayPalette() {
    // Index and gray level are the same number here, so a test can read a stored index directly as
    // a brightness.
    std::vector<PaletteEntry> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    return palette;
}

// An 8-bit raster filled with one index, with marked row padding.
WorkingBitmap Indexed8(int width, int height, std::vector<PaletteEntry> palette, std::uint8_t fill) {
    WorkingBitmap bitmap;
    bitmap.Allocate(width, height, 8);
    // The palette may be empty; the indices then stand for gray levels, which the palette and
    // conversion tests below rely on.
    bitmap.palette = std::move(palette);
    for (int y = 0; y < height; ++y) {
        std::fill_n(bitmap.Row(y), width, fill);
        std::fill(bitmap.Row(y) + width, bitmap.Row(y) + bitmap.stride, kPadding);
    }
    return bitmap;
}

// Works only on rasters made by Gray24 or Indexed8, which put the marker there. A raster whose
// rows have no padding passes without a single byte being compared.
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
    // With right and bottom exclusive, right - left is the width: changed pixels at (3,5) and
    // (7,5) give left 3, right 8, top 5, bottom 6 and a count of 2.
    int left = 0, top = 0, right = 0, bottom = 0;
    int count = 0;
    bool Empty() const { return count == 0; }
};

// Both rasters must have the same size and depth, as only the measures of `before` are read. A
// pixel drawn in the value it already had does not count as ink.
Ink ChangedPixels(const WorkingBitmap& before, const WorkingBitmap& after) {
    Ink ink;
    // Starting at the far edges lets the first changed pixel win every minimum. Without a change
    // left stays at the width and right at 0, so loops over the box do nothing, but its edges mean
    // nothing until Empty() has been ruled out.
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

// The colour number holds blue, green and red from the third byte down to the lowest, so the
// default 0x000000FF is pure red.
StampStyle Style(const std::string& datePos, std::int32_t color = 0x000000FF,
                 const std::string& face = kFace) {
    return StampStyle{datePos, color, face};
}

// Steps 1 to 6 for one photo; returns the measured width.
int Stamp(WorkingBitmap& surface, const StampStyle& style, const std::string& text, int pixelsPerInch = 96) {
    // The margin comes from the surface height and sets the character size as well, so the height
    // of a test raster decides both: 1500 rows give m = 30 and, at 96 dpi, 40-pixel text.
    StampPainter painter(style, StampMarginFor(surface.height), pixelsPerInch);
    const int width = painter.Measure(text);
    // Draw gets the width just measured because the right-hand corners are placed from it; another
    // value would shift the text sideways.
    painter.Draw(surface, text, width);
    return width;
}

// ---- Sizes and places -----------------------------------------------------------------------

TEST(StampMarginFor, IsHeightOverFiftyRoundedUp) {
    // 3001 / 50 is 60.02 and so gives 61. The largest int is among the cases because adding 49 to
    // it before dividing would overflow in int arithmetic.
    const std::pair<int, int> cases[] = {{3000, 60}, {3001, 61}, {100, 2}, {101, 3}, {1, 1},
                                         {49, 1},    {50, 1},    {51, 2},  {0, 0},   {2147483647, 42949673}};
    for (const auto& [height, margin] : cases)
        EXPECT_EQ(StampMarginFor(height), margin) << "height " << height;
}

TEST(StampCharacterHeight, IsPointsAtScreenResolutionWithHalvesUp) {
    struct Case {
        int points, ppi, pixels;
    };
    // The height is points * ppi / 72, so 60 points at 120 give 100 pixels. A resolution of zero
    // or less counts as 96, and the result is held between 1 and 32767.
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
    // Left corners start at x = m and right ones at w - m - tw, as in 4000 - 60 - 500 = 3440. Top
    // corners start at y = m div 2 and bottom ones at h - 2m, as in 3000 - 120 = 2880. Negative
    // results are kept, not clamped: 100 - 10 - 300 = -210.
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
    // The word must match exactly, letter case and blanks included; anything else gives no origin
    // at all instead of a default corner.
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

// GoogleTest finds this overload through the namespace of the parameter type and uses it to
// describe a failing case; otherwise it would print the struct as raw bytes.
void PrintTo(const CornerCase& c, std::ostream* out) {
    *out << c.datePos << " on " << c.width << "x" << c.height << " at " << c.ppi << " dpi";
}

// Holds no state of its own; it only gives the test body access to the parameter.
class CornerTest : public testing::TestWithParam<CornerCase> {};

TEST_P(CornerTest, InkSitsInTheCellAtTheCorner) {
    const CornerCase& c = GetParam();
    const WorkingBitmap before = Gray24(c.width, c.height);
    WorkingBitmap after = before;
    const int tw = Stamp(after, Style(c.datePos), "HHHH", c.ppi);
    EXPECT_NEAR(tw, 4 * kAdvanceH * c.em, 2.0);

    const Ink ink = ChangedPixels(before, after);
    ASSERT_FALSE(ink.Empty());
    // The measured width includes the empty bearing before the first and after the last letter, so
    // the ink is narrower than the cell by two bearings.
    const double bearing = kBearingH * c.em;
    if (c.rightAligned)
        EXPECT_NEAR(ink.right, c.anchorX - bearing, 1.5);
    else
        EXPECT_NEAR(ink.left, c.anchorX + bearing, 1.5);
    EXPECT_NEAR(ink.right - ink.left, tw - 2 * bearing, 2.0);
    // The cell's top is at the corner's y; "H" stands on the baseline, one ascent lower.
    const double baseline = c.cellTop + kAscent * c.em;
    // The exclusive bottom edge of the ink is the baseline itself, so the two compare without an
    // offset of one.
    EXPECT_NEAR(ink.bottom, baseline, 1.5);
    EXPECT_NEAR(ink.bottom - ink.top, kCapHeight * c.em, 1.5);
    EXPECT_TRUE(PaddingIntact(after));
}

// The anchors are written out as numbers instead of being taken from StampOrigin, so an error
// there cannot cancel itself out. For right corners the anchor is the width minus m, 600 - 60 =
// 540 and 301 - 31 = 270.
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
        // Test names must be unique within the suite, and each corner word occurs in three cases,
        // so height and resolution are part of the name, as in lefttop_3000_96dpi.
        return std::string(info.param.datePos) + "_" + std::to_string(info.param.height) + "_" +
               std::to_string(info.param.ppi) + "dpi";
    });

// ---- What is not drawn ------------------------------------------------------------------------

TEST(StampDraw, OtherWordsDrawNothingButStillMeasure) {
    for (const char* word : {"LeftTop", "RIGHTBOTTOM", "Righttop", "leftBottom", "center", "", " lefttop"}) {
        const WorkingBitmap before = Gray24(600, 1500);
        WorkingBitmap after = before;
        // Measuring does not depend on the position word, so a width above zero shows that the
        // painter was set up normally and only the drawing was skipped.
        EXPECT_GT(Stamp(after, Style(word), "12.05.2024 10:30"), 0) << '"' << word << '"';
        EXPECT_EQ(after, before) << '"' << word << '"';
    }
}

TEST(StampDraw, EmptyTextDrawsNothing) {
    for (const char* word : {"lefttop", "rightbottom", "righttop", "leftbottom"}) {
        const WorkingBitmap before = Gray24(600, 1500);
        WorkingBitmap after = before;
        // All four words are valid corners here, so it is the empty text alone that leaves the
        // raster unchanged.
        EXPECT_EQ(Stamp(after, Style(word), ""), 0) << word;
        EXPECT_EQ(after, before) << word;
    }
}

// ---- Cut off at the edges ---------------------------------------------------------------------

TEST(StampDraw, TextWiderThanThePhotoLosesItsLeftPart) {
    const WorkingBitmap before = Gray24(201, 500);  // m = 10, text 13 pixels
    WorkingBitmap after = before;
    // Sixty letters at 13 pixels measure about 587, which puts the start near x = 201 - 10 - 587 =
    // -396. The right end keeps its place and the overhang is lost on the left.
    const int tw = Stamp(after, Style("righttop"), std::string(60, 'H'));
    ASSERT_GT(tw, 201);
    const Ink ink = ChangedPixels(before, after);
    EXPECT_EQ(ink.left, 0);
    EXPECT_NEAR(ink.right, 201 - 10 - kBearingH * 13, 1.5);
    // A write just left of column 0 would land in the marked padding of the row above.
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
    // The baseline is near 288 + 11.1 = 299.1, so the descender is cut after the last row, 299,
    // and the exclusive bottom is exactly 300.
    EXPECT_EQ(ink.bottom, 300);
    // The capital's top lies below the cell's top by ascent minus cap height, 0.199 * 12 = 2.4
    // pixels, hence about row 290.4.
    EXPECT_NEAR(ink.top, 288 + (kAscent - kCapHeight) * 12, 1.5);
}

TEST(StampDraw, OnePixelHighPhotoIsSafeAtEveryCorner) {
    for (int ppi : {96, 144})
        for (const char* word : {"lefttop", "rightbottom", "righttop", "leftbottom"})
            for (int bpp : {24, 8}) {
                // One row gives m = 1, so the text is 1 pixel high at 96 dpi and 2 at 144, and the
                // bottom corners start at y = -1. Seven pixels leave padding at either depth, 21
                // bytes or 7 in a row.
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
    // Rows store blue first, so 0x00336699 is expected as the bytes 0x33, 0x66, 0x99 in that
    // order.
    for (const Case& c : {Case{0x000000FF, 0, 0, 255}, Case{0x00336699, 0x33, 0x66, 0x99}}) {
        const WorkingBitmap before = Gray24(600, 1500);  // m = 30, text 40 pixels, cell at (30, 15)
        WorkingBitmap after = before;
        const int tw = Stamp(after, Style("lefttop", c.color), "H H");
        const Ink ink = ChangedPixels(before, after);
        ASSERT_FALSE(ink.Empty());

        // The background stays: the cell's corner and the space between the letters are untouched,
        // and far fewer pixels change than the cell holds.
        const int cellHeight = 46;  // ascent 37 + descent 9 at 40 pixels
        // The first letter's ink starts one bearing, about 3.9 pixels, to the right of the cell's
        // edge, so the corner pixel can change only if the cell's background is painted.
        EXPECT_EQ(after.Row(15)[30 * 3], 128);
        EXPECT_LT(ink.count, tw * cellHeight / 2);
        // The first letter's advance ends near 30 + 30.1 = 60.1, so column 64 lies about four
        // pixels into the blank.
        const int gapX = 30 + static_cast<int>(kAdvanceH * 40 + 4);  // inside the blank
        for (int y = 15; y < 15 + cellHeight; ++y) EXPECT_EQ(after.Row(y)[gapX * 3 + 1], 128) << "row " << y;

        // Every changed pixel lies between the gray and the colour; inside the stems it is the colour.
        int full = 0;
        for (int y = ink.top; y < ink.bottom; ++y)
            for (int x = ink.left; x < ink.right; ++x) {
                const std::uint8_t* p = after.Row(y) + x * 3;
                // The limits are sorted because a blend can go either way: with red on gray 128
                // the blue byte falls towards 0 while the red byte rises towards 255.
                const auto between = [](int v, int a, int b) {
                    return v >= std::min(a, b) && v <= std::max(a, b);
                };
                EXPECT_TRUE(between(p[0], 128, c.blue) && between(p[1], 128, c.green) &&
                            between(p[2], 128, c.red))
                    << x << "," << y;
                full += p[0] == c.blue && p[1] == c.green && p[2] == c.red;
            }
        // Softened edge pixels hold only a blend, so a third of the ink in the pure colour is
        // asked for, not all of it.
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
    // Nearest means the smallest sum of squared differences. For red on gray g that is (255 - g)²
    // + 2g², which is 43350 at 85 and 43353 at both 84 and 86. For 0x000000F0 on the four entries,
    // entry 2 is 10² + 10² = 200 away, far nearer than black at 57600.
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
                // An indexed pixel cannot hold a blend, so it is either untouched or the one
                // chosen entry. The background differs from that entry in each case, or
                // ChangedPixels would find nothing.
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
        // The blended raster also counts faint edge pixels that are less than half covered, so its
        // box may be a pixel larger on each side.
        EXPECT_NEAR(ink.left, ink24.left, 1) << c.name;
        EXPECT_NEAR(ink.right, ink24.right, 1) << c.name;
        EXPECT_NEAR(ink.top, ink24.top, 1) << c.name;
        EXPECT_NEAR(ink.bottom, ink24.bottom, 1) << c.name;
        // Half coverage moves the red byte from 128 to about 128 + 63.5 = 191.5, so the first
        // value that counts is 192. The counts may then differ by a twentieth.
        int halfCovered = 0;
        for (int y = 0; y < after24.height; ++y)
            for (int x = 0; x < after24.width; ++x) halfCovered += after24.Row(y)[x * 3 + 2] >= 128 + 64;
        EXPECT_NEAR(ink.count, halfCovered, halfCovered / 20) << c.name;
    }
}

// ---- System colours ---------------------------------------------------------------------------

class SystemColorTest : public testing::Test {
protected:
    // The palette belongs to the whole application; TearDown puts it back even after a failed
    // assertion, so later tests do not see these colours.
    void SetUp() override { saved_ = QGuiApplication::palette(); }
    void TearDown() override { QGuiApplication::setPalette(saved_); }

    static void UsePalette(QColor windowText, QColor base, QColor grayText) {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::All, QPalette::WindowText, windowText);
        palette.setColor(QPalette::All, QPalette::Base, base);
        // Gray text is set in the disabled group alone, so the lookup of that colour succeeds only
        // if it reads this group.
        palette.setColor(QPalette::Disabled, QPalette::Text, grayText);
        QGuiApplication::setPalette(palette);
    }

    QPalette saved_;
};

TEST_F(SystemColorTest, PlainColoursAreBlueGreenRed) {
    EXPECT_EQ(ResolveColor(0x00336699), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(ResolveColor(255), QColor(255, 0, 0));
    EXPECT_EQ(ResolveColor(0), QColor(0, 0, 0));
}

TEST_F(SystemColorTest, SystemColoursComeFromTheCurrentPalette) {
    UsePalette(QColor(1, 2, 3), QColor(4, 5, 6), QColor(7, 8, 9));
    // The cast is needed because 0xFF000008 does not fit a signed 32-bit integer. Both 0xFF and
    // 0x80 as the high byte mark a system colour, and the low byte is then its index.
    EXPECT_EQ(ResolveColor(std::int32_t(0xFF000008)), QColor(1, 2, 3));  // window text
    EXPECT_EQ(ResolveColor(std::int32_t(0xFF000005)), QColor(4, 5, 6));  // window
    EXPECT_EQ(ResolveColor(std::int32_t(0xFF000011)), QColor(7, 8, 9));  // gray text
    EXPECT_EQ(ResolveColor(std::int32_t(0x80000008)), QColor(1, 2, 3));  // only the low byte counts
    EXPECT_EQ(ResolveColor(std::int32_t(0xFF0000FF)), QColor(0, 0, 0));  // no such index

    // Changed palette, changed colour: the stamp takes the colour of the moment.
    UsePalette(QColor(200, 30, 40), QColor(4, 5, 6), QColor(7, 8, 9));
    const WorkingBitmap before = Gray24(301, 1500);
    WorkingBitmap after = before;
    Stamp(after, Style("lefttop", std::int32_t(0xFF000008)), "HHHH");
    const Ink ink = ChangedPixels(before, after);
    int full = 0;
    for (int y = ink.top; y < ink.bottom; ++y)
        for (int x = ink.left; x < ink.right; ++x) {
            const std::uint8_t* p = after.Row(y) + x * 3;
            // Red 200, green 30 and blue 40 are stored in the reverse order, as 40, 30, 200.
            full += p[0] == 40 && p[1] == 30 && p[2] == 200;
        }
    EXPECT_GT(full, 0);
}

TEST_F(SystemColorTest, WorkerThreadsUseTheKeptCopy) {
    UsePalette(QColor(11, 22, 33), QColor(4, 5, 6), QColor(7, 8, 9));
    // Must follow UsePalette and precede the worker: a copy taken earlier would hold the previous
    // colours.
    SnapshotSystemColors();
    QColor onWorker, painterColor;
    std::thread worker([&] {
        onWorker = ResolveColor(std::int32_t(0xFF000008));
        StampPainter painter(Style("lefttop", std::int32_t(0xFF000008)), 30, 96);
        painterColor = painter.Color();
    });
    // The worker writes both colours through references without a lock; they may be read only
    // after the join.
    worker.join();
    EXPECT_EQ(onWorker, QColor(11, 22, 33));
    EXPECT_EQ(painterColor, QColor(11, 22, 33));
}

// ---- Font -------------------------------------------------------------------------------------

TEST(StampFont, FaceKeepsItsFirst31Characters) {
    // Each of these letters takes two bytes in UTF-8, so 31 characters are 62 bytes, and a cut
    // after 31 bytes would split the sixteenth letter.
    const std::string cyrillic35 = [] {
        std::string s;
        for (int i = 0; i < 35; ++i) s += "Ж";
        return s;
    }();
    struct Case {
        std::string face;
        QString family;
    };
    const Case cases[] = {
        {kFace, kFace},
        {"", QFont().family()},  // the default face stays
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        {cyrillic35, QString(31, QChar(0x0416))},  // characters, not bytes
    };
    for (const Case& c : cases) {
        StampPainter painter(Style("lefttop", 255, c.face), 60, 96);
        // family() returns the name that was asked for, not the face that was matched, so made-up
        // names work here without being installed.
        EXPECT_EQ(painter.Font().family(), c.family) << c.face;
    }
}

TEST(StampFont, SizeFollowsTheMarginAndIgnoresTheDefaultStyle) {
    // The default font is shared by the whole application and is restored at the end. The checks
    // in the loop do not abort the test, so a failure still reaches that line.
    const QFont saved = QGuiApplication::font();
    QFont styled = saved;
    styled.setBold(true);
    styled.setItalic(true);
    styled.setUnderline(true);
    styled.setStrikeOut(true);
    QGuiApplication::setFont(styled);
    for (const char* face : {kFace, "", "No Such Face Stampora"}) {
        StampPainter painter(Style("lefttop", 255, face), 60, 120);
        // QFontInfo describes the font really in use, so this also covers the substitute chosen
        // for the unknown face. A margin of 60 at 120 dpi asks for 60 * 120 / 72 = 100 pixels.
        const QFontInfo info(painter.Font());
        EXPECT_EQ(info.pixelSize(), 100) << face;  // a substitute face keeps the asked height
        EXPECT_FALSE(info.bold() || info.italic() || info.underline() || info.strikeOut()) << face;
    }
    QGuiApplication::setFont(saved);
}

// ---- Repeatable results -----------------------------------------------------------------------

TEST(StampDraw, SameInputsGiveSameBytesOnAnyThread) {
    const std::string text = "12 января 2024 15:30";
    const WorkingBitmap sources[] = {Gray24(500, 1500), Indexed8(500, 1500, GrayPalette(), 90)};
    for (const WorkingBitmap& source : sources) {
        WorkingBitmap first = source;
        Stamp(first, Style("rightbottom", 0x0000C0FF), text);
        // Without this check a stamp that drew nothing would make all the comparisons below pass.
        ASSERT_NE(first, source);
        WorkingBitmap second = source;
        Stamp(second, Style("rightbottom", 0x0000C0FF), text);
        EXPECT_EQ(second, first);

        // Each worker changes only its own element, and the vector is not resized while they run,
        // so the references stay valid and no lock is needed.
        std::vector<WorkingBitmap> results(4, source);
        std::vector<std::thread> workers;
        for (WorkingBitmap& result : results)
            workers.emplace_back([&result, &text] {
                // The result is replaced only in the last round, so every round starts from the
                // unstamped raster; storing it sooner would put one stamp on top of another.
                for (int i = 0; i < 3; ++i) {
                    WorkingBitmap copy = result;
                    Stamp(copy, Style("rightbottom", 0x0000C0FF), text);
                    if (i == 2)
                        result = std::move(copy);
                }
            });
        for (std::thread& worker : workers) worker.join();
        for (const WorkingBitmap& result : results)
            EXPECT_EQ(result, first) << source.bitsPerPixel << " bits";
    }
}

// ---- Malformed rasters and showing a raster ---------------------------------------------------

TEST(StampRaster, MalformedRastersAreRefused) {
    // A row of 10 pixels needs 30 bytes, so a stride of 28 is too short, and 100 bytes hold only
    // three full rows of the ten.
    std::vector<WorkingBitmap> bad(4, Gray24(10, 10));
    bad[0].stride = 28;         // shorter than a row
    bad[1].pixels.resize(100);  // fewer rows than the height
    bad[2].bitsPerPixel = 16;
    bad[3].stride = 33;  // not a multiple of 4
    // The corner word is valid and the text below is not empty, so Draw has no other reason to
    // return early without looking at the raster.
    StampPainter painter(Style("lefttop"), 1, 96);
    for (WorkingBitmap& bitmap : bad) {
        EXPECT_THROW(painter.Draw(bitmap, "1", 5), std::runtime_error);
        EXPECT_THROW(ToQImage(bitmap), std::runtime_error);
    }
}

TEST(StampRaster, ToQImageIsADeepCopy) {
    WorkingBitmap rgb = Gray24(5, 3);
    rgb.Row(2)[4 * 3 + 0] = 10;  // blue
    rgb.Row(2)[4 * 3 + 1] = 20;
    rgb.Row(2)[4 * 3 + 2] = 30;  // red
    const QImage image = ToQImage(rgb);
    // Changed after the conversion: an image that merely pointed at the raster's bytes would now
    // show 99 instead of 30.
    rgb.Row(2)[4 * 3 + 2] = 99;
    ASSERT_EQ(image.size(), QSize(5, 3));
    EXPECT_EQ(image.pixel(4, 2), qRgb(30, 20, 10));
    EXPECT_EQ(image.pixel(0, 0), qRgb(128, 128, 128));

    WorkingBitmap indexed = Indexed8(3, 2, {{1, 2, 3}, {4, 5, 6}}, 1);
    indexed.Row(1)[2] = 0;
    const QImage fromIndexed = ToQImage(indexed);
    ASSERT_EQ(fromIndexed.format(), QImage::Format_Indexed8);
    // The palette has two entries, but the image's colour table is still filled up to 256. Entries
    // are read as red, green, blue.
    EXPECT_EQ(fromIndexed.colorCount(), 256);
    EXPECT_EQ(fromIndexed.pixel(0, 0), qRgb(4, 5, 6));
    EXPECT_EQ(fromIndexed.pixel(2, 1), qRgb(1, 2, 3));

    const QImage gray = ToQImage(Indexed8(2, 2, {}, 77));
    EXPECT_EQ(gray.pixel(1, 1), qRgb(77, 77, 77));

    // A default-constructed raster is not treated as malformed: it gives a null image and no
    // exception.
    EXPECT_TRUE(ToQImage(WorkingBitmap{}).isNull());
}

}  // namespace
}  // namespace stampora

// The platform is chosen before the application object exists, because Qt loads its platform
// plugin while constructing it. A value that is already set is kept, so a caller can still pick
// another platform.
int main(int argc, char** argv) {
    // Listing the tests runs this too, outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt removes the arguments it knows from argc and argv first, and GoogleTest then parses what
    // is left.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
