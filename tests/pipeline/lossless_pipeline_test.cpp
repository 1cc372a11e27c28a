// SPDX-License-Identifier: GPL-3.0-or-later
// Lossless stamping through the one-photo pipeline, checked on the DCT coefficients themselves:
// every block outside the stamp's region keeps its coefficients, the coding parameters are the
// photo's own, the date lands where the full encode puts it for every orientation and corner, and
// the metadata keeps the orientation.

#include "exif/exif.h"
#include "qrectof.h"
#include "libjpegerrors.h"
#include "photofixtures.h"
#include "jpeg/jpegpicture.h"
#include "pipeline/pipeline.h"

#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stampora {
namespace {

using stampora::testing::JpegEncoding;
using stampora::testing::JpegErrors;
using stampora::testing::MakePhoto;
using stampora::testing::MakeTempFolder;
using stampora::testing::PhotoSpec;
using stampora::testing::ReadFile;
using stampora::testing::RemoveTree;
using stampora::testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

// ---- a JPEG as its coefficients -----------------------------------------------------------------

struct Component {
    int h = 1, v = 1;
    int blocksWide = 0, blocksHigh = 0;
    std::vector<std::uint16_t> quant;  // 64 values
    std::vector<JCOEF> coefficients;   // blocksWide * blocksHigh blocks of 64
    const JCOEF* Block(int bx, int by) const {
        return &coefficients[(static_cast<std::size_t>(by) * blocksWide + bx) * 64];
    }
};

struct Coefficients {
    int width = 0, height = 0;
    int maxH = 1, maxV = 1;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    bool progressive = false, arithmetic = false;
    unsigned restartInterval = 0;
    std::vector<Component> components;
};

bool ReadInto(jpeg_decompress_struct& info, const Bytes& bytes, Coefficients& out) {
    if (setjmp(stampora::testing::JpegErrorsOf(reinterpret_cast<j_common_ptr>(&info)).jump) != 0)
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    out.width = static_cast<int>(info.image_width);
    out.height = static_cast<int>(info.image_height);
    out.maxH = info.max_h_samp_factor;
    out.maxV = info.max_v_samp_factor;
    out.colorSpace = info.jpeg_color_space;
    out.progressive = info.progressive_mode;
    out.arithmetic = info.arith_code;
    out.restartInterval = info.restart_interval;
    out.components.resize(static_cast<std::size_t>(info.num_components));
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        Component& to = out.components[static_cast<std::size_t>(c)];
        to.h = comp.h_samp_factor;
        to.v = comp.v_samp_factor;
        to.blocksWide = static_cast<int>(comp.width_in_blocks);
        to.blocksHigh = static_cast<int>(comp.height_in_blocks);
        // A component that no scan coded has no table latched: the one its frame header names.
        const JQUANT_TBL* quant =
            comp.quant_table ? comp.quant_table : info.quant_tbl_ptrs[comp.quant_tbl_no];
        if (!quant)
            return false;
        to.quant.assign(quant->quantval, quant->quantval + 64);
        to.coefficients.resize(static_cast<std::size_t>(to.blocksWide) * to.blocksHigh * 64);
        for (int by = 0; by < to.blocksHigh; ++by) {
            JBLOCKARRAY row = (*info.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&info), arrays[c], static_cast<JDIMENSION>(by), 1, FALSE);
            std::memcpy(&to.coefficients[static_cast<std::size_t>(by) * to.blocksWide * 64], row[0],
                        static_cast<std::size_t>(to.blocksWide) * sizeof(JBLOCK));
        }
    }
    return true;
}

Coefficients ReadCoefficients(const Bytes& bytes) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = stampora::testing::InitJpegErrors(errors);
    Coefficients out;
    const bool ok = ReadInto(info, bytes, out);
    jpeg_destroy_decompress(&info);
    if (!ok)
        throw std::runtime_error("not a readable JPEG");
    return out;
}

// ---- coefficients no photo has (fuzz findings) --------------------------------------------------

// `photo` with the last step of its first quantisation table 0.
Bytes WithZeroQuantisationStep(Bytes photo) {
    for (std::size_t i = 2; i + 4 + 65 <= photo.size(); ++i) {
        if (photo[i] == 0xFF && photo[i + 1] == 0xDB && (photo[i + 4] >> 4) == 0) {
            photo[i + 4 + 64] = 0;
            return photo;
        }
    }
    ADD_FAILURE() << "no 8-bit quantisation table";
    return photo;
}

// A change made to the coefficients read, before they are written (called where libjpeg may
// longjmp out: it must own nothing with a destructor).
using CoefficientChange = void (*)(jpeg_decompress_struct& in, jvirt_barray_ptr* arrays);

bool TranscodeInto(jpeg_decompress_struct& in, jpeg_compress_struct& out, const Bytes& photo,
                   unsigned char** buffer, unsigned long* size, const jpeg_scan_info* scans, int scanCount,
                   bool arithmetic, CoefficientChange change) {
    if (setjmp(stampora::testing::JpegErrorsOf(reinterpret_cast<j_common_ptr>(&in)).jump) != 0)
        return false;
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, photo.data(), static_cast<unsigned long>(photo.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
    if (change)
        change(in, arrays);
    jpeg_mem_dest(&out, buffer, size);
    jpeg_copy_critical_parameters(&in, &out);
    out.arith_code = arithmetic ? TRUE : FALSE;
    out.scan_info = scans;
    out.num_scans = scanCount;
    jpeg_write_coefficients(&out, arrays);
    jpeg_finish_compress(&out);
    return true;
}

// `photo`'s coefficients (changed by `change` where given) written anew in the scans `scans`.
Bytes Transcoded(const Bytes& photo, const jpeg_scan_info* scans, int scanCount, bool arithmetic,
                 CoefficientChange change = nullptr) {
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    JpegErrors errors{};
    in.err = stampora::testing::InitJpegErrors(errors);
    out.err = in.err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = TranscodeInto(in, out, photo, &buffer, &size, scans, scanCount, arithmetic, change);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    Bytes bytes;
    if (ok)
        bytes.assign(buffer, buffer + size);
    std::free(buffer);
    if (!ok)
        throw std::runtime_error("cannot write the photo's coefficients anew");
    return bytes;
}

// One sequential scan per component of a three-component photo.
const jpeg_scan_info kScanPerComponent[] = {
    {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};

// The luma's DC values of the first block row: 0, -20000, then up in steps of 1100 to the end of
// the row, and 20000 at the start of the second row. In the order of the blocks within the
// component (a scan of the luma alone) no two neighbours differ by 32768 or more; in the order of
// an interleaved scan, 2 x 2 luma blocks at a time, -20000 is followed by 20000.
void PutLumaDcOutOfRange(jpeg_decompress_struct& in, jvirt_barray_ptr* arrays) {
    const jpeg_component_info& luma = in.comp_info[0];
    for (JDIMENSION row = 0; row < 2; ++row) {
        JBLOCKARRAY blocks =
            (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in), arrays[0], row, 1, TRUE);
        for (JDIMENSION column = 0; column < luma.width_in_blocks; ++column) {
            if (row == 0)
                blocks[0][column][0] =
                    static_cast<JCOEF>(column == 0 ? 0 : -20000 + 1100 * (static_cast<int>(column) - 1));
            else if (column == 0)
                blocks[0][column][0] = 20000;
        }
    }
}

// A 4:2:0 photo written anew, arithmetic-coded in one sequential scan per component, with luma DC
// values far outside the range of 8-bit samples: valid as it stands, but its DC differences in the
// order of one interleaved scan no longer fit the arithmetic coder (libjpeg reads such a file as
// corrupt data).
Bytes ArithmeticWithDcOutOfRange() {
    return Transcoded(MakePhoto({.width = 320, .height = 240}), kScanPerComponent, 3, true,
                      PutLumaDcOutOfRange);
}

// A 4:2:0 photo whose file ends after its first scan, which codes the luma alone: no scan codes
// the chroma. libjpeg reads it without a warning, the chroma's blocks as 0 (a picture without
// colour), and latches no quantisation table for them; the frame header names theirs.
Bytes WithoutChromaScans() {
    Bytes photo = Transcoded(MakePhoto({.width = 320, .height = 240}), kScanPerComponent, 3, false);
    // The first marker after the first scan's data (the second scan's tables or header) becomes EOI.
    std::size_t at = 2;
    while (at + 3 < photo.size() && !(photo[at] == 0xFF && photo[at + 1] == 0xDA))
        at += 2 + ((photo[at + 2] << 8) | photo[at + 3]);
    if (at + 3 >= photo.size())
        throw std::runtime_error("no scan");
    for (at += 2 + ((photo[at + 2] << 8) | photo[at + 3]); at + 1 < photo.size(); ++at) {
        const std::uint8_t next = photo[at + 1];
        if (photo[at] == 0xFF && next != 0x00 && (next < 0xD0 || next > 0xD7))
            break;
    }
    if (at + 1 >= photo.size() || photo[at + 1] == 0xD9)
        throw std::runtime_error("no second scan");
    photo.resize(at);
    photo.insert(photo.end(), {0xFF, 0xD9});
    return photo;
}

// Pixel rectangle [left, right) x [top, bottom) of the stored picture.
struct Region {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What differs between two codings of the same picture: blocks changed outside `allowed` (in the
// stored picture's pixels), blocks changed inside it.
struct BlockChanges {
    int outside = 0;
    int inside = 0;
};

BlockChanges CompareBlocks(const Coefficients& in, const Coefficients& out, const Region& allowed) {
    BlockChanges changes;
    for (std::size_t c = 0; c < in.components.size(); ++c) {
        const Component& a = in.components[c];
        const Component& b = out.components[c];
        // A block's pixels: 8 samples times the component's subsampling.
        const int sx = 8 * in.maxH / a.h, sy = 8 * in.maxV / a.v;
        for (int by = 0; by < a.blocksHigh; ++by) {
            for (int bx = 0; bx < a.blocksWide; ++bx) {
                if (std::equal(a.Block(bx, by), a.Block(bx, by) + 64, b.Block(bx, by)))
                    continue;
                const bool within = bx * sx < allowed.right && (bx + 1) * sx > allowed.left &&
                                    by * sy < allowed.bottom && (by + 1) * sy > allowed.top;
                ++(within ? changes.inside : changes.outside);
            }
        }
    }
    return changes;
}

// The coding parameters that must come through unchanged.
void ExpectSameCoding(const Coefficients& in, const Coefficients& out) {
    EXPECT_EQ(out.width, in.width);
    EXPECT_EQ(out.height, in.height);
    EXPECT_EQ(out.colorSpace, in.colorSpace);
    EXPECT_EQ(out.progressive, in.progressive);
    EXPECT_EQ(out.arithmetic, in.arithmetic);
    EXPECT_EQ(out.restartInterval, in.restartInterval);
    ASSERT_EQ(out.components.size(), in.components.size());
    for (std::size_t c = 0; c < in.components.size(); ++c) {
        EXPECT_EQ(out.components[c].h, in.components[c].h) << "component " << c;
        EXPECT_EQ(out.components[c].v, in.components[c].v) << "component " << c;
        EXPECT_EQ(out.components[c].quant, in.components[c].quant) << "component " << c;
    }
}

// ---- pixels -------------------------------------------------------------------------------------

// The box of pixels where two rasters of the same size differ by more than `threshold` in a sample.
QRect Differing(const WorkingBitmap& a, const WorkingBitmap& b, int threshold) {
    QRect box;
    const int bytes = a.bitsPerPixel / 8;
    for (int y = 0; y < a.height; ++y) {
        const std::uint8_t* p = a.Row(y);
        const std::uint8_t* q = b.Row(y);
        for (int x = 0; x < a.width * bytes; ++x)
            if (std::abs(int(p[x]) - int(q[x])) > threshold)
                box |= QRect(x / bytes, y, 1, 1);
    }
    return box;
}

WorkingBitmap DecodedUpright(const Bytes& bytes, int orientation) {
    JpegPicture picture;
    picture.LoadFromMemory(bytes);
    picture.Decode();
    return OrientUpright(picture.Bitmap(), orientation);
}

// ---- the fixture --------------------------------------------------------------------------------

class LosslessTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder("stampora-lossless"); }
    void TearDown() override { RemoveTree(folder_); }

    StampJobSettings Settings(const std::string& datePos = "rightbottom", bool lossless = true) const {
        StampJobSettings s;
        s.date.useOtherDate = true;
        s.date.otherDate = "24.12.2019";
        s.date.dateTimeFormat = "dd.mm.yyyy";
        s.style = StampStyle{datePos, 0x000000FF, "DejaVu Sans", StampEdge::None};
        s.quality = 100;
        s.lossless = lossless;
        s.outDir = folder_ + "/out/";
        return s;
    }

    // Writes `bytes` as a photo and stamps it; the output's bytes.
    Bytes Stamp(const Bytes& bytes, const StampJobSettings& settings, StampedPhoto* stamped = nullptr,
                const std::string& name = "photo.jpg") {
        const std::string path = folder_ + "/" + name;
        WriteFile(path, bytes);
        DateTextContext context(LocaleInfo::English());
        StampedPhoto result = StampPhoto(path, settings, context);
        if (stamped)
            *stamped = result;
        return ReadFile(result.path);
    }

    // The full encode's stamp box on the upright picture, as PhotoJob works it out.
    QRect FullStampBox(const Bytes& bytes, const StampJobSettings& settings, WorkingBitmap* undrawn = nullptr,
                       WorkingBitmap* drawn = nullptr) {
        const std::string path = folder_ + "/full.jpg";
        WriteFile(path, bytes);
        DateTextContext context(LocaleInfo::English());
        PhotoJob job;
        job.Load(path);
        job.MakeDateText(settings.date, context);
        job.Decode();
        if (undrawn)
            *undrawn = job.Bitmap();
        job.PrepareStamp(settings.style, settings.pixelsPerInch);
        job.DrawStamp();
        if (drawn)
            *drawn = job.Bitmap();
        return QRectOf(job.StampBox());
    }

    std::string folder_;
};

// The upright box in the stored picture, widened to whole MCUs of mcuW x mcuH.
Region StoredRegion(const QRect& upright, int orientation, int storedW, int storedH, int mcuW, int mcuH) {
    const PixelPlace a = StoredPixel(orientation, storedW, storedH, upright.left(), upright.top());
    const PixelPlace b = StoredPixel(orientation, storedW, storedH, upright.right(), upright.bottom());
    Region r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
    r.left = r.left / mcuW * mcuW;
    r.top = r.top / mcuH * mcuH;
    r.right = std::min(storedW, (r.right + mcuW - 1) / mcuW * mcuW);
    r.bottom = std::min(storedH, (r.bottom + mcuH - 1) / mcuH * mcuH);
    return r;
}

int ExifOrientation(const std::string& path) {
    TExif exif;
    exif.ReadExif(path);
    return exif.Info().ExifFound ? exif.Info().Orientation : 0;
}

// ---- every orientation, every corner ------------------------------------------------------------

struct PlaceCase {
    int orientation;
    const char* datePos;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << "orientation " << c.orientation << " " << c.datePos;
}

class LosslessPlacement : public LosslessTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(LosslessPlacement, OnlyTheBlocksUnderTheDateChangeAndTheDateStandsWhereTheFullEncodePutsIt) {
    const PlaceCase& c = GetParam();
    // 4:2:0 (MCUs of 16 x 16), a size that is no multiple of the MCU, so edge MCUs are partial.
    const Bytes original = MakePhoto({.width = 970, .height = 730, .orientation = c.orientation});
    const StampJobSettings settings = Settings(c.datePos);
    WorkingBitmap undrawn, drawn;
    const QRect box = FullStampBox(original, settings, &undrawn, &drawn);
    ASSERT_FALSE(box.isEmpty());

    StampedPhoto stamped;
    const Bytes output = Stamp(original, settings, &stamped);
    EXPECT_TRUE(stamped.warnings.empty()) << stamped.warnings.front();

    const Coefficients in = ReadCoefficients(original);
    const Coefficients out = ReadCoefficients(output);
    ExpectSameCoding(in, out);
    const Region region = StoredRegion(box, c.orientation, in.width, in.height, 16, 16);
    const BlockChanges changes = CompareBlocks(in, out, region);
    EXPECT_EQ(changes.outside, 0);
    EXPECT_GT(changes.inside, 0);

    // Seen upright, the date's strong pixels are where the full encode draws them.
    const WorkingBitmap seen = DecodedUpright(output, c.orientation);
    ASSERT_EQ(seen.width, undrawn.width);
    ASSERT_EQ(seen.height, undrawn.height);
    const QRect expected = Differing(undrawn, drawn, 60);
    const QRect got = Differing(undrawn, seen, 60);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_LE(std::abs(got.left() - expected.left()), 2)
        << "expected " << expected.left() << " got " << got.left();
    EXPECT_LE(std::abs(got.right() - expected.right()), 2)
        << "expected " << expected.right() << " got " << got.right();
    EXPECT_LE(std::abs(got.top() - expected.top()), 2)
        << "expected " << expected.top() << " got " << got.top();
    EXPECT_LE(std::abs(got.bottom() - expected.bottom()), 2)
        << "expected " << expected.bottom() << " got " << got.bottom();

    // The orientation stays, so that viewers still turn the picture upright.
    EXPECT_EQ(ExifOrientation(stamped.path), c.orientation >= 2 ? c.orientation : 0);
}

std::vector<PlaceCase> AllPlaces() {
    std::vector<PlaceCase> cases;
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (const char* corner : {"lefttop", "rightbottom", "righttop", "leftbottom"})
            cases.push_back({orientation, corner});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(OrientationsAndCorners, LosslessPlacement, ::testing::ValuesIn(AllPlaces()));

// ---- kinds of JPEG ------------------------------------------------------------------------------

struct CodingCase {
    const char* name;
    bool grayscale;
    JpegEncoding encoding;
    int mcu;  // the MCU's side in pixels
};

void PrintTo(const CodingCase& c, std::ostream* os) { *os << c.name; }

class LosslessCoding : public LosslessTest, public ::testing::WithParamInterface<CodingCase> {};

TEST_P(LosslessCoding, KeepsTheCodingAndEveryBlockAwayFromTheDate) {
    const CodingCase& c = GetParam();
    const PhotoSpec spec{.width = 480, .height = 360, .grayscale = c.grayscale};
    const Bytes original = MakePhoto(spec, c.encoding);
    const StampJobSettings settings = Settings("leftbottom");
    const QRect box = FullStampBox(original, settings);

    StampedPhoto stamped;
    const Bytes output = Stamp(original, settings, &stamped);
    EXPECT_TRUE(stamped.warnings.empty()) << stamped.warnings.front();

    const Coefficients in = ReadCoefficients(original);
    const Coefficients out = ReadCoefficients(output);
    ExpectSameCoding(in, out);
    const BlockChanges changes =
        CompareBlocks(in, out, StoredRegion(box, 1, in.width, in.height, c.mcu, c.mcu));
    EXPECT_EQ(changes.outside, 0);
    EXPECT_GT(changes.inside, 0);
    // The file keeps its size within a few per cent: what the date's own sharp edges cost on this
    // smooth picture.
    EXPECT_LT(static_cast<double>(output.size()), 1.08 * static_cast<double>(original.size()));
    EXPECT_GT(static_cast<double>(output.size()), 0.9 * static_cast<double>(original.size()));
}

JpegEncoding Coding(int quality, void (*change)(JpegEncoding&) = nullptr) {
    JpegEncoding e;
    e.quality = quality;
    if (change)
        change(e);
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LosslessCoding,
    ::testing::Values(
        CodingCase{"Baseline420", false, Coding(85), 16},
        CodingCase{"Progressive", false, Coding(90, [](JpegEncoding& e) { e.progressive = true; }), 16},
        CodingCase{"Grayscale", true, Coding(80), 8},
        CodingCase{"GrayscaleProgressive", true, Coding(80, [](JpegEncoding& e) { e.progressive = true; }),
                   8},
        CodingCase{"Arithmetic", false, Coding(90, [](JpegEncoding& e) { e.arithmetic = true; }), 16},
        CodingCase{"RestartMarkers", false, Coding(90, [](JpegEncoding& e) { e.restartInterval = 3; }), 16},
        CodingCase{"FullChroma", false, Coding(95, [](JpegEncoding& e) { e.fullChroma = true; }), 8},
        CodingCase{"OptimisedTables", false, Coding(75, [](JpegEncoding& e) { e.optimizeCoding = true; }),
                   16}),
    [](const ::testing::TestParamInfo<CodingCase>& info) { return std::string(info.param.name); });

TEST_F(LosslessTest, NoDateLeavesEveryCoefficient) {
    const Bytes original = MakePhoto({.width = 200, .height = 150, .orientation = 6});
    StampJobSettings settings = Settings();
    settings.date.dateTimeFormat.clear();
    const Bytes output = Stamp(original, settings);
    const BlockChanges changes =
        CompareBlocks(ReadCoefficients(original), ReadCoefficients(output), Region{});
    EXPECT_EQ(changes.outside + changes.inside, 0);
}

// A file that ends before any scan codes its chroma (a fuzz finding): stamped losslessly, the
// chroma is written out, 0 away from the date, with the tables that the frame header names for
// it, the ones the date's colour was quantised with.
TEST_F(LosslessTest, ChromaThatNoScanCodesIsWrittenWithTheTablesItsFrameNames) {
    const Bytes original = WithoutChromaScans();
    const StampJobSettings settings = Settings();
    WorkingBitmap undrawn, drawn;
    const QRect box = FullStampBox(original, settings, &undrawn, &drawn);
    ASSERT_FALSE(box.isEmpty());

    StampedPhoto stamped;
    const Bytes output = Stamp(original, settings, &stamped);
    EXPECT_TRUE(stamped.warnings.empty()) << stamped.warnings.front();

    const Coefficients in = ReadCoefficients(original);
    ASSERT_EQ(in.components.size(), 3u);
    EXPECT_TRUE(std::ranges::all_of(in.components[1].coefficients, [](JCOEF k) { return k == 0; }));
    const Coefficients out = ReadCoefficients(output);
    ExpectSameCoding(in, out);
    const BlockChanges changes = CompareBlocks(in, out, StoredRegion(box, 1, in.width, in.height, 16, 16));
    EXPECT_EQ(changes.outside, 0);
    EXPECT_GT(changes.inside, 0);

    // The date is red on a picture without colour: where the full encode draws it, the stamped
    // file's pixels are red too (about 60 levels redder than green at 4:2:0, as on any photo; a
    // chroma change lost would leave them gray).
    const WorkingBitmap seen = DecodedUpright(output, 1);
    ASSERT_EQ(seen.width, drawn.width);
    ASSERT_EQ(seen.height, drawn.height);
    double redOverGreen = 0;
    int datePixels = 0;
    for (int y = 0; y < drawn.height; ++y) {
        for (int x = 0; x < drawn.width; ++x) {
            const std::uint8_t* d = drawn.Row(y) + 3 * x;  // blue, green, red
            const std::uint8_t* u = undrawn.Row(y) + 3 * x;
            if (std::abs(d[2] - u[2]) + std::abs(d[1] - u[1]) + std::abs(d[0] - u[0]) < 120)
                continue;
            const std::uint8_t* s = seen.Row(y) + 3 * x;
            redOverGreen += s[2] - s[1];
            ++datePixels;
        }
    }
    ASSERT_GT(datePixels, 0);
    EXPECT_GT(redOverGreen / datePixels, 30.0);
}

// ---- photos that go the full way ----------------------------------------------------------------

TEST_F(LosslessTest, PhotosItCannotDoAreEncodedAnewAndSaySo) {
    struct Case {
        const char* name;
        Bytes photo;
        const char* reason;
    };
    JpegEncoding rgb = Coding(90);
    rgb.rgbColorSpace = true;
    Bytes cut = MakePhoto({.width = 320, .height = 240});
    cut.resize(cut.size() * 2 / 3);  // ends in the middle of its picture data
    const Case cases[] = {
        {"rgb", MakePhoto({.width = 320, .height = 240}, rgb), "colour space"},
        {"cut", cut, "damaged"},
        // Refused before the change is divided by its steps.
        {"zero-step", WithZeroQuantisationStep(MakePhoto({.width = 320, .height = 240})), "step of 0"},
        // Written back as they are, they would make a file that libjpeg calls corrupt.
        {"dc-out-of-range", ArithmeticWithDcOutOfRange(), "outside the range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StampedPhoto stamped;
        const Bytes output = Stamp(c.photo, Settings(), &stamped, std::string(c.name) + ".jpg");
        ASSERT_FALSE(stamped.warnings.empty());
        EXPECT_EQ(stamped.warnings.front().rfind("encoded anew, not losslessly: ", 0), 0u)
            << stamped.warnings.front();
        EXPECT_NE(stamped.warnings.front().find(c.reason), std::string::npos) << stamped.warnings.front();
        // The full encode: the settings' quality, standard sampling, the stamp drawn.
        const Bytes full =
            Stamp(c.photo, Settings("rightbottom", false), nullptr, std::string(c.name) + "-full.jpg");
        EXPECT_TRUE(output == full);
    }
}

TEST_F(LosslessTest, AnUnsupportedColourSpaceStillFailsWithItsMessage) {
    const Bytes cmyk = stampora::testing::EncodeJpeg(
        64, 48, 4, [](int, std::uint8_t* row) { std::memset(row, 100, 64 * 4); }, JpegEncoding{});
    try {
        Stamp(cmyk, Settings());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported JPEG colour space: CMYK");
    }
}

// ---- metadata -----------------------------------------------------------------------------------

// The APP1 segments of a JPEG starting "Exif\0\0".
std::vector<Bytes> ExifBlocks(const Bytes& bytes) {
    JpegPicture picture;
    picture.LoadFromMemory(bytes);
    std::vector<Bytes> blocks;
    for (const JpegSegment& s : picture.TakeSegments())
        if (s.marker == kApp1 && s.data.size() > 6 && std::memcmp(s.data.data(), "Exif\0\0", 6) == 0)
            blocks.emplace_back(s.data.begin() + 6, s.data.end());
    return blocks;
}

TEST_F(LosslessTest, WithoutKeepExifOnlyTheOrientationIsCarried) {
    const Bytes original =
        MakePhoto({.width = 160, .height = 120, .dateTimeOriginal = "2021:03:04 05:06:07", .orientation = 8});
    StampedPhoto stamped;
    const Bytes output = Stamp(original, Settings(), &stamped);
    const std::vector<Bytes> blocks = ExifBlocks(output);
    ASSERT_EQ(blocks.size(), 1u);
    const Bytes& tiff = blocks.front();
    // Big-endian: IFD0 at 8 with one entry, Orientation (SHORT) 8, no next IFD.
    ASSERT_EQ(tiff.size(), 26u);
    EXPECT_EQ(tiff[0], 'M');
    EXPECT_EQ((tiff[8] << 8) | tiff[9], 1);
    EXPECT_EQ((tiff[10] << 8) | tiff[11], 0x0112);
    EXPECT_EQ((tiff[18] << 8) | tiff[19], 8);
    TExif exif;
    exif.ReadExif(stamped.path);
    EXPECT_EQ(exif.Info().Orientation, 8);
    EXPECT_TRUE(exif.Info().DateTimeOriginal.empty());

    // An upright photo needs none.
    const Bytes upright = Stamp(MakePhoto({.width = 160, .height = 120, .orientation = 1}), Settings());
    EXPECT_TRUE(ExifBlocks(upright).empty());
}

TEST_F(LosslessTest, WithKeepExifTheBlockKeepsItsOrientationAndDates) {
    const Bytes original =
        MakePhoto({.width = 160, .height = 120, .dateTimeOriginal = "2021:03:04 05:06:07", .orientation = 6});
    StampJobSettings settings = Settings();
    settings.keepExif = true;
    StampedPhoto stamped;
    Stamp(original, settings, &stamped);
    EXPECT_TRUE(stamped.warnings.empty());
    TExif exif;
    exif.ReadExif(stamped.path);
    EXPECT_EQ(exif.Info().Orientation, 6);
    EXPECT_EQ(exif.Info().DateTimeOriginal, "2021:03:04 05:06:07");
}

}  // namespace
}  // namespace stampora
