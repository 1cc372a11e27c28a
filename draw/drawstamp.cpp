#include "draw/drawstamp.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace stampora {

namespace {

// ---- System colours ---------------------------------------------------------------------------

constexpr int kSystemColorCount = 31;  // COLOR_SCROLLBAR (0) .. COLOR_MENUBAR (30)
using SystemColorTable = std::array<QRgb, kSystemColorCount>;

// Windows 10's colours for the system colour indexes, for when there is no palette to read.
constexpr SystemColorTable kWindowsDefaultColors = {
    0xffc8c8c8,  //  0 scroll bar
    0xff000000,  //  1 desktop
    0xff99b4d1,  //  2 active caption
    0xffbfcddb,  //  3 inactive caption
    0xfff0f0f0,  //  4 menu
    0xffffffff,  //  5 window
    0xff646464,  //  6 window frame
    0xff000000,  //  7 menu text
    0xff000000,  //  8 window text
    0xff000000,  //  9 caption text
    0xffb4b4b4,  // 10 active border
    0xfff4f7fc,  // 11 inactive border
    0xffababab,  // 12 application workspace
    0xff0078d7,  // 13 highlight
    0xffffffff,  // 14 highlight text
    0xfff0f0f0,  // 15 button face
    0xffa0a0a0,  // 16 button shadow
    0xff6d6d6d,  // 17 gray text
    0xff000000,  // 18 button text
    0xff000000,  // 19 inactive caption text
    0xffffffff,  // 20 button highlight
    0xff696969,  // 21 3-D dark shadow
    0xffe3e3e3,  // 22 3-D light
    0xff000000,  // 23 tooltip text
    0xffffffe1,  // 24 tooltip background
    0xff000000,  // 25 (unused)
    0xff0066cc,  // 26 hot-tracked item
    0xffb9d1ea,  // 27 active caption gradient
    0xffd7e4f2,  // 28 inactive caption gradient
    0xff3399ff,  // 29 menu highlight
    0xfff0f0f0,  // 30 menu bar
};

struct PaletteSlot {
    int index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The palette role that answers each system colour index. This is the inverse of the mapping
// Qt's own Windows theme uses to build its palette from the system colours (COLOR_WINDOW fills
// Base, the background of text fields; COLOR_BTNFACE fills Window and Button). Indexes without
// a counterpart (captions, borders, desktop, ...) keep Windows' defaults.
constexpr PaletteSlot kPaletteSlots[] = {
    {4, QPalette::Active, QPalette::Window},            // menu
    {5, QPalette::Active, QPalette::Base},              // window
    {7, QPalette::Active, QPalette::WindowText},        // menu text
    {8, QPalette::Active, QPalette::WindowText},        // window text
    {13, QPalette::Active, QPalette::Highlight},        // highlight
    {14, QPalette::Active, QPalette::HighlightedText},  // highlight text
    {15, QPalette::Active, QPalette::Button},           // button face
    {16, QPalette::Active, QPalette::Dark},             // button shadow
    {17, QPalette::Disabled, QPalette::Text},           // gray text
    {18, QPalette::Active, QPalette::ButtonText},       // button text
    {20, QPalette::Active, QPalette::Light},            // button highlight
    {21, QPalette::Active, QPalette::Shadow},           // 3-D dark shadow
    {22, QPalette::Active, QPalette::Midlight},         // 3-D light
    {23, QPalette::Active, QPalette::ToolTipText},      // tooltip text
    {24, QPalette::Active, QPalette::ToolTipBase},      // tooltip background
    {26, QPalette::Active, QPalette::Link},             // hot-tracked item
    {29, QPalette::Active, QPalette::Highlight},        // menu highlight
    {30, QPalette::Active, QPalette::Window},           // menu bar
};

SystemColorTable SystemColorsOf(const QPalette& palette) {
    SystemColorTable table = kWindowsDefaultColors;
    for (const PaletteSlot& slot : kPaletteSlots)
        table[static_cast<std::size_t>(slot.index)] =
            palette.color(slot.group, slot.role).rgb() | 0xff000000u;
    return table;
}

// QGuiApplication::palette() belongs to the application's thread; other threads read this copy.
std::mutex snapshotMutex;
bool snapshotTaken = false;
SystemColorTable snapshot = kWindowsDefaultColors;

bool OnApplicationThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && qobject_cast<const QGuiApplication*>(app) != nullptr &&
           QThread::currentThread() == app->thread();
}

SystemColorTable CurrentSystemColors() {
    if (OnApplicationThread()) {
        const SystemColorTable table = SystemColorsOf(QGuiApplication::palette());
        std::lock_guard lock(snapshotMutex);
        snapshot = table;
        snapshotTaken = true;
        return table;
    }
    std::lock_guard lock(snapshotMutex);
    return snapshotTaken ? snapshot : kWindowsDefaultColors;
}

// ---- Rasters ----------------------------------------------------------------------------------

void CheckRaster(const WorkingBitmap& bitmap) {
    bool sound = (bitmap.bitsPerPixel == 8 || bitmap.bitsPerPixel == 24) && bitmap.width >= 0 &&
                 bitmap.height >= 0 && bitmap.palette.size() <= 256;
    if (sound && !bitmap.Empty()) {
        const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * (bitmap.bitsPerPixel / 8);
        sound = bitmap.stride >= rowBytes && bitmap.stride % 4 == 0 &&
                bitmap.pixels.size() / bitmap.stride >= static_cast<std::size_t>(bitmap.height);
    }
    if (!sound)
        throw std::runtime_error("Invalid picture raster");
}

// Colour of each index of an 8-bit raster: its palette, or gray levels when it has none.
std::array<QRgb, 256> ColorTableOf(const WorkingBitmap& bitmap) {
    std::array<QRgb, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = bitmap.palette.empty() ? qRgb(i, i, i) : qRgb(0, 0, 0);
    for (std::size_t i = 0; i < bitmap.palette.size(); ++i)
        table[i] = qRgb(bitmap.palette[i].red, bitmap.palette[i].green, bitmap.palette[i].blue);
    return table;
}

std::uint8_t NearestIndex(const std::array<QRgb, 256>& table, int entries, QRgb color) {
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 0; i < entries; ++i) {
        const QRgb entry = table[static_cast<std::size_t>(i)];
        const long dr = qRed(entry) - qRed(color), dg = qGreen(entry) - qGreen(color),
                   db = qBlue(entry) - qBlue(color);
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {  // ties keep the lowest index
            best = i;
            bestDistance = distance;
        }
    }
    return static_cast<std::uint8_t>(best);
}

int EntryCount(const WorkingBitmap& bitmap) {
    return bitmap.palette.empty() ? 256 : static_cast<int>(bitmap.palette.size());
}

std::uint8_t NearestIndex(const WorkingBitmap& bitmap, QRgb color) {
    return NearestIndex(ColorTableOf(bitmap), EntryCount(bitmap), color);
}

// One channel of `over` laid on `under` with coverage `alpha` (0..255), rounded.
int Blend(int over, int under, int alpha) { return (over * alpha + under * (255 - alpha) + 127) / 255; }

// A box blur of `radius` pixels across and then down, the result doubled (up to full cover) so that
// thin strokes keep a solid core and only the rim fades; pixels outside the mask count as 0.
void SoftenedSpread(QImage& mask, int radius) {
    const int width = mask.width(), height = mask.height(), window = 2 * radius + 1;
    int gain = 1;  // across the plain mean; down the doubled one
    std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
    const auto blurLine = [&](auto at, int length) {
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(i);
        int sum = 0;
        for (int i = 0; i < std::min(radius, length); ++i) sum += line[static_cast<std::size_t>(i)];
        for (int i = 0; i < length; ++i) {
            if (i + radius < length)
                sum += line[static_cast<std::size_t>(i + radius)];
            if (i - radius - 1 >= 0)
                sum -= line[static_cast<std::size_t>(i - radius - 1)];
            at(i) = static_cast<uchar>(std::min(255, (gain * sum + window / 2) / window));
        }
    };
    for (int y = 0; y < height; ++y) {
        uchar* row = mask.scanLine(y);
        blurLine([row](int x) -> uchar& { return row[x]; }, width);
    }
    gain = 2;
    for (int x = 0; x < width; ++x)
        blurLine([&mask, x](int y) -> uchar& { return mask.scanLine(y)[x]; }, height);
}

// A glyph pixel of an 8-bit raster takes the text's palette entry when the glyph covers at least
// half of it; palette rasters cannot blend, and half coverage keeps the strokes' apparent weight.
constexpr int kCoverageThreshold = 128;

// Face names count up to 31 characters, as the system's font descriptions hold them.
constexpr qsizetype kFaceNameLength = 31;

QString FaceName(const std::string& name) {
    const QString face = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    qsizetype end = 0;
    for (qsizetype characters = 0; end < face.size() && characters < kFaceNameLength; ++characters)
        end += (face.at(end).isHighSurrogate() && end + 1 < face.size() && face.at(end + 1).isLowSurrogate())
                   ? 2
                   : 1;
    return face.left(end);
}

}  // namespace

// ---- Sizes and places -------------------------------------------------------------------------

int StampMarginFor(int imageHeight) { return imageHeight / 50 + (imageHeight % 50 > 0 ? 1 : 0); }

int StampCharacterHeight(int points, int pixelsPerInch) {
    const std::int64_t ppi = pixelsPerInch > 0 ? pixelsPerInch : 96;
    const std::int64_t twice = 2 * std::int64_t{points} * ppi + 72;  // (p*ppi/72 + 1/2) * 144
    std::int64_t height = twice / 144;
    if (twice % 144 != 0 && twice < 0)
        --height;  // floor for negative sizes
    return static_cast<int>(std::clamp<std::int64_t>(height, 1, 32767));
}

std::optional<StampPoint> StampOrigin(const std::string& datePos, int imageWidth, int imageHeight,
                                      int stampMargin, int textWidth) {
    const std::int64_t m = stampMargin;
    const std::int64_t left = m;
    const std::int64_t right = std::int64_t{imageWidth} - textWidth - m;
    const std::int64_t top = m / 2;
    const std::int64_t bottom = std::int64_t{imageHeight} - 2 * m;
    if (datePos == "lefttop")
        return StampPoint{left, top};
    if (datePos == "rightbottom")
        return StampPoint{right, bottom};
    if (datePos == "righttop")
        return StampPoint{right, top};
    if (datePos == "leftbottom")
        return StampPoint{left, bottom};
    return std::nullopt;
}

// ---- The edge ---------------------------------------------------------------------------------

StampEdge StampEdgeFromSetting(std::int32_t value) {
    switch (value) {
    case 1:
        return StampEdge::Outline;
    case 2:
        return StampEdge::Shadow;
    default:
        return StampEdge::None;
    }
}

std::optional<StampEdge> ParseStampEdge(std::string_view name) {
    for (const StampEdge edge : {StampEdge::None, StampEdge::Outline, StampEdge::Shadow})
        if (name == StampEdgeName(edge))
            return edge;
    return std::nullopt;
}

const char* StampEdgeName(StampEdge edge) {
    switch (edge) {
    case StampEdge::Outline:
        return "outline";
    case StampEdge::Shadow:
        return "shadow";
    case StampEdge::None:
        break;
    }
    return "none";
}

int StampEdgeWidth(int characterHeight) { return std::max(1, (characterHeight + 6) / 12); }

QColor StampEdgeColor(const QColor& textColor) {
    const QRgb rgb = textColor.rgb();
    const int luma1000 = 299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb);
    return luma1000 * 2 >= 255 * 1000 ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

// ---- Colours ----------------------------------------------------------------------------------

QColor ResolveColor(std::int32_t color) {
    if (color >= 0)
        return QColor(color & 0xff, (color >> 8) & 0xff, (color >> 16) & 0xff);
    const int index = static_cast<int>(static_cast<std::uint32_t>(color) & 0xffu);
    if (index >= kSystemColorCount)
        return QColor(0, 0, 0);  // the system has no colour there and answers black
    return QColor::fromRgb(CurrentSystemColors()[static_cast<std::size_t>(index)]);
}

void SnapshotSystemColors() {
    if (OnApplicationThread())
        (void)CurrentSystemColors();
}

// ---- The painter ------------------------------------------------------------------------------

namespace {

// The shadow's softening: a box blur of half the edge's width.
int ShadowBlur(StampEdge edge, int edgeWidth) { return edge == StampEdge::Shadow ? (edgeWidth + 1) / 2 : 0; }

// The glyphs' coverage (0..255) of `text` in `font`, its baseline starting at `baseline`, on a
// mask of `size`.
QImage GlyphCoverage(QSize size, QPoint baseline, const QFont& font, const QString& text) {
    QImage mask(size, QImage::Format_Alpha8);
    if (mask.isNull())
        throw std::runtime_error("Cannot draw on the picture");
    mask.fill(0u);
    QPainter painter;
    if (!painter.begin(&mask))
        throw std::runtime_error("Cannot draw on the picture");
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, 255));
    painter.drawText(baseline, text);
    painter.end();
    return mask;
}

// How far past the picture's box the edge's mask must look: glyphs that far outside still cast
// their outline or their shadow's softening into it.
int MaskMargin(StampEdge edge, int edgeWidth) {
    return edge == StampEdge::Outline ? edgeWidth : ShadowBlur(edge, edgeWidth);
}

// Grayscale dilation by a disc of `radius` pixels: each pixel takes the highest coverage within
// that distance, so the band round the glyphs keeps their smoothed rim. Rows are widened one pixel
// at a time and each widening is taken into the rows whose distance from the centre allows it.
void Dilate(QImage& mask, int radius) {
    const int width = mask.width(), height = mask.height();
    const QImage source = mask.copy();
    std::vector<uchar> widened(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(&widened[std::size_t(y) * std::size_t(width)], source.constScanLine(y),
                    std::size_t(width));
    for (int half = 0; half <= radius; ++half) {
        if (half > 0)
            for (int y = 0; y < height; ++y) {
                const uchar* in = source.constScanLine(y);
                uchar* row = &widened[std::size_t(y) * std::size_t(width)];
                for (int x = 0; x < width; ++x) {
                    if (x - half >= 0)
                        row[x] = std::max(row[x], in[x - half]);
                    if (x + half < width)
                        row[x] = std::max(row[x], in[x + half]);
                }
            }
        // Rows dy away take this widening when half is the widest that fits the disc there:
        // half² + dy² <= radius² + radius, and (half + 1)² + dy² does not.
        const int limit = radius * radius + radius;
        for (int dy = -radius; dy <= radius; ++dy) {
            const int room = limit - dy * dy;
            if (room < half * half || (half < radius && room >= (half + 1) * (half + 1)))
                continue;
            for (int y = std::max(0, -dy); y < height && y + dy < height; ++y) {
                const uchar* from = &widened[std::size_t(y + dy) * std::size_t(width)];
                uchar* out = mask.scanLine(y);
                for (int x = 0; x < width; ++x) out[x] = std::max(out[x], from[x]);
            }
        }
    }
}

// The coverage (0..255) of the edge of `text` in `font`, its baseline starting at `baseline`, on a
// mask of `size`: the glyphs widened by `width` pixels all round for an outline, the glyphs moved
// `width` pixels down and right and softened for a shadow. The glyphs are drawn as the text is, so
// the edge follows them exactly.
QImage EdgeCoverage(QSize size, QPoint baseline, const QFont& font, const QString& text, StampEdge edge,
                    int width) {
    QImage mask = GlyphCoverage(size, edge == StampEdge::Shadow ? baseline + QPoint(width, width) : baseline,
                                font, text);
    if (edge == StampEdge::Outline)
        Dilate(mask, width);
    else if (const int blur = ShadowBlur(edge, width); blur > 0)
        SoftenedSpread(mask, blur);
    return mask;
}

}  // namespace

struct StampPainter::Impl {
    std::string datePos;
    int margin = 0;
    QFont font;
    QColor color;
    QFontMetrics metrics;
    StampEdge edge;
    int edgeWidth;
    QColor edgeColor;

    Impl(const StampStyle& style, int stampMargin, int pixelsPerInch)
        : datePos(style.datePos),
          margin(stampMargin),
          font(MakeFont(style, stampMargin, pixelsPerInch)),
          color(ResolveColor(style.colorDate)),
          metrics(font),
          edge(style.edge),
          edgeWidth(StampEdgeWidth(font.pixelSize())),
          edgeColor(StampEdgeColor(color)) {}

    static QFont MakeFont(const StampStyle& style, int stampMargin, int pixelsPerInch) {
        QFont font;  // the application's default font: the platform's default face
        font.setWeight(QFont::Normal);
        font.setStyle(QFont::StyleNormal);
        font.setUnderline(false);
        font.setStrikeOut(false);
        font.setOverline(false);
        // Colour fringes of subpixel smoothing would depend on the display's settings and show on
        // the photo; plain gray smoothing is the same everywhere.
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoSubpixelAntialias));
        // A pixel size is an em height, which is the character height, and does not depend on the
        // DPI of whatever the font is later used on.
        font.setPixelSize(StampCharacterHeight(stampMargin, pixelsPerInch));
        const QString face = FaceName(style.font);
        if (!face.isEmpty())
            font.setFamily(face);
        return font;
    }

    // The rectangle the text can touch, relative to the top-left of its character cell.
    QRect TextArea(const QString& text, int textWidth) const {
        const int ascent = metrics.ascent();
        const QRect cell(0, 0, std::max(textWidth, metrics.horizontalAdvance(text)), metrics.height());
        const QRect ink = metrics.boundingRect(text).translated(0, ascent);
        const int pad = 2 + metrics.height() / 8;  // smoothing and hinting may reach past the ink box
        return cell.united(ink).adjusted(-pad, -pad, pad, pad);
    }

    int ShadowBlur() const { return stampora::ShadowBlur(edge, edgeWidth); }

    // How far past the text's area the edge can reach on each side.
    QMargins EdgeReach() const {
        switch (edge) {
        case StampEdge::Outline:
            return QMargins(edgeWidth, edgeWidth, edgeWidth, edgeWidth);
        case StampEdge::Shadow:
            return QMargins(0, 0, edgeWidth + ShadowBlur(), edgeWidth + ShadowBlur());
        case StampEdge::None:
            break;
        }
        return QMargins();
    }

    // `area` (relative to the cell's top-left) placed at `origin` and cut to a width x height
    // picture; computed in 64 bits, since the origin may lie far outside.
    static QRect OnPicture(const StampPoint& origin, const QRect& area, int width, int height) {
        const std::int64_t left = std::max<std::int64_t>(0, origin.x + area.left());
        const std::int64_t top = std::max<std::int64_t>(0, origin.y + area.top());
        const std::int64_t right = std::min<std::int64_t>(width, origin.x + area.left() + area.width());
        const std::int64_t bottom = std::min<std::int64_t>(height, origin.y + area.top() + area.height());
        if (left >= right || top >= bottom)
            return QRect();
        return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                     static_cast<int>(bottom - top));
    }

    // The edge's coverage over `box` (on the picture) and `spread` pixels round it.
    QImage EdgeMask(const QString& text, const StampPoint& origin, const QRect& box, int spread) const {
        const QRect rect = box.adjusted(-spread, -spread, spread, spread);
        // The box lies within one widened text area of the origin, so these fit an int.
        const QPoint baseline(static_cast<int>(origin.x - rect.left()),
                              static_cast<int>(origin.y - rect.top()) + metrics.ascent());
        return EdgeCoverage(rect.size(), baseline, font, text, edge, edgeWidth);
    }

    // Lays the edge colour over the picture within `box`, as much as the edge covers each pixel.
    void DrawEdge(WorkingBitmap& surface, const QString& text, const StampPoint& origin,
                  const QRect& box) const {
        const int spread = MaskMargin(edge, edgeWidth);
        const QImage mask = EdgeMask(text, origin, box, spread);
        const QRgb over = edgeColor.rgb();
        if (surface.bitsPerPixel == 24) {
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const uchar* coverage = mask.constScanLine(y - box.top() + spread) + spread;
                std::uint8_t* pixel = surface.Row(y) + std::size_t(box.left()) * 3;
                for (int x = 0; x < box.width(); ++x, pixel += 3) {
                    const int alpha = coverage[x];
                    if (alpha == 0)
                        continue;
                    pixel[0] = static_cast<std::uint8_t>(Blend(qBlue(over), pixel[0], alpha));
                    pixel[1] = static_cast<std::uint8_t>(Blend(qGreen(over), pixel[1], alpha));
                    pixel[2] = static_cast<std::uint8_t>(Blend(qRed(over), pixel[2], alpha));
                }
            }
            return;
        }
        // 8 bits: the blend of the edge colour with each pixel's entry, as the nearest entry.
        const std::array<QRgb, 256> table = ColorTableOf(surface);
        const int entries = EntryCount(surface);
        std::vector<std::int16_t> nearest(256 * 256, -1);  // by entry and coverage
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const uchar* coverage = mask.constScanLine(y - box.top() + spread) + spread;
            std::uint8_t* pixel = surface.Row(y) + box.left();
            for (int x = 0; x < box.width(); ++x) {
                const int alpha = coverage[x];
                if (alpha == 0)
                    continue;
                std::int16_t& index = nearest[std::size_t(pixel[x]) * 256 + std::size_t(alpha)];
                if (index < 0) {
                    const QRgb under = table[pixel[x]];
                    index = NearestIndex(
                        table, entries,
                        qRgb(Blend(qRed(over), qRed(under), alpha), Blend(qGreen(over), qGreen(under), alpha),
                             Blend(qBlue(over), qBlue(under), alpha)));
                }
                pixel[x] = static_cast<std::uint8_t>(index);
            }
        }
    }
};

namespace {

bool HaveGuiApplication() {
    return qobject_cast<const QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

StampPainter::StampPainter(const StampStyle& style, int stampMargin, int pixelsPerInch) {
    if (!HaveGuiApplication())
        throw std::runtime_error("Drawing the date needs a QGuiApplication");
    impl_ = new Impl(style, stampMargin, pixelsPerInch);
}

StampPainter::~StampPainter() { delete impl_; }

int StampPainter::Measure(const std::string& text) const {
    return impl_->metrics.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

QFont StampPainter::Font() const { return impl_->font; }

QColor StampPainter::Color() const { return impl_->color; }

int StampPainter::EdgeWidth() const { return impl_->edgeWidth; }

QColor StampPainter::EdgeColor() const { return impl_->edgeColor; }

PixelRect StampPainter::Box(int imageWidth, int imageHeight, const std::string& text, int textWidth) const {
    const std::optional<StampPoint> origin =
        StampOrigin(impl_->datePos, imageWidth, imageHeight, impl_->margin, textWidth);
    if (!origin || text.empty())
        return PixelRect();
    const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QRect box = Impl::OnPicture(
        *origin, impl_->TextArea(qtext, textWidth).marginsAdded(impl_->EdgeReach()), imageWidth, imageHeight);
    return box.isEmpty() ? PixelRect() : PixelRect{box.left(), box.top(), box.width(), box.height()};
}

void StampPainter::Draw(WorkingBitmap& surface, const std::string& text, int textWidth) const {
    DrawPart(surface, 0, 0, surface.width, surface.height, text, textWidth);
}

void StampPainter::DrawPart(WorkingBitmap& surface, int partLeft, int partTop, int imageWidth,
                            int imageHeight, const std::string& text, int textWidth) const {
    CheckRaster(surface);
    std::optional<StampPoint> origin =
        StampOrigin(impl_->datePos, imageWidth, imageHeight, impl_->margin, textWidth);
    if (!origin || text.empty() || surface.Empty())
        return;
    origin->x -= partLeft;
    origin->y -= partTop;

    const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QRect area = impl_->TextArea(qtext, textWidth);
    if (impl_->edge != StampEdge::None) {
        const QRect box =
            Impl::OnPicture(*origin, area.marginsAdded(impl_->EdgeReach()), surface.width, surface.height);
        if (!box.isEmpty())
            impl_->DrawEdge(surface, qtext, *origin, box);
    }
    // The part of the raster the text can touch.
    const QRect textBox = Impl::OnPicture(*origin, area, surface.width, surface.height);
    if (textBox.isEmpty())
        return;
    const std::int64_t left = textBox.left(), top = textBox.top();
    const std::int64_t right = left + textBox.width(), bottom = top + textBox.height();

    // From here the origin lies within one text area of the raster, so it fits an int.
    const int bandTop = static_cast<int>(top);
    const int bandHeight = static_cast<int>(bottom - top);
    const int ascent = impl_->metrics.ascent();

    if (surface.bitsPerPixel == 24) {
        // A view of the rows the text can touch; the painter writes straight into the raster.
        QImage band(surface.Row(bandTop), surface.width, bandHeight, static_cast<qsizetype>(surface.stride),
                    QImage::Format_BGR888);
        QPainter painter;
        if (band.isNull() || !painter.begin(&band))
            throw std::runtime_error("Cannot draw on the picture");
        painter.setFont(impl_->font);
        painter.setPen(impl_->color);
        painter.drawText(QPoint(static_cast<int>(origin->x), static_cast<int>(origin->y - top) + ascent),
                         qtext);
        painter.end();
        return;
    }

    // 8 bits: draw the glyphs' coverage into a mask, then set the covered pixels to one entry.
    const int maskLeft = static_cast<int>(left);
    const int maskWidth = static_cast<int>(right - left);
    const QImage mask =
        GlyphCoverage(QSize(maskWidth, bandHeight),
                      QPoint(static_cast<int>(origin->x - left), static_cast<int>(origin->y - top) + ascent),
                      impl_->font, qtext);
    const std::uint8_t index = NearestIndex(surface, impl_->color.rgb());
    for (int row = 0; row < bandHeight; ++row) {
        const uchar* coverage = mask.constScanLine(row);
        std::uint8_t* pixels = surface.Row(bandTop + row) + maskLeft;
        for (int column = 0; column < maskWidth; ++column)
            if (coverage[column] >= kCoverageThreshold)
                pixels[column] = index;
    }
}

// ---- The stamp's look elsewhere ---------------------------------------------------------------

void DrawEdgedText(QPainter& painter, QPoint baseline, const QString& text, const QFont& font,
                   const QColor& color, StampEdge edge) {
    if (edge != StampEdge::None && !text.isEmpty()) {
        const int width = StampEdgeWidth(QFontInfo(font).pixelSize());
        const int reach = width + MaskMargin(edge, width) + 2;  // and the smoothing's pixel
        const QRect area =
            QFontMetrics(font).boundingRect(text).translated(baseline).adjusted(-reach, -reach, reach, reach);
        const QImage coverage = EdgeCoverage(area.size(), baseline - area.topLeft(), font, text, edge, width);
        QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(StampEdgeColor(color));
        {
            QPainter masking(&layer);
            masking.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            masking.drawImage(0, 0, coverage);
        }
        painter.drawImage(area.topLeft(), layer);
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(baseline, text);
}

// ---- Showing a raster -------------------------------------------------------------------------

QImage ToQImage(const WorkingBitmap& bitmap) {
    CheckRaster(bitmap);
    if (bitmap.Empty())
        return QImage();
    const bool indexed = bitmap.bitsPerPixel == 8;
    QImage image(bitmap.width, bitmap.height, indexed ? QImage::Format_Indexed8 : QImage::Format_BGR888);
    if (image.isNull())
        throw std::runtime_error("Not enough memory to show the picture");
    if (indexed) {
        const std::array<QRgb, 256> table = ColorTableOf(bitmap);
        image.setColorTable(QList<QRgb>(table.begin(), table.end()));
    }
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * (bitmap.bitsPerPixel / 8);
    for (int y = 0; y < bitmap.height; ++y) std::memcpy(image.scanLine(y), bitmap.Row(y), rowBytes);
    return image;
}

}  // namespace stampora
