// SPDX-License-Identifier: GPL-3.0-or-later
// Stamping in bands against stamping the whole raster: the same bytes for every kind of photo,
// corner, edge and orientation; turned photos fall back to the whole raster.

#include "photofixtures.h"
#include "pipeline/pipeline.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stampora {
namespace {

using stampora::testing::EncodeJpeg;
using stampora::testing::JpegEncoding;
using stampora::testing::MakeExifSegment;
using stampora::testing::MakePhoto;
using stampora::testing::MakeTempFolder;
using stampora::testing::ReadFile;
using stampora::testing::RemoveTree;
using stampora::testing::WriteFile;

// Stamps the same generated photo in three ways and demands identical JPEG bytes. For each
// BandCase, PhotoFor builds the file and the fixture puts it in a fresh folder. One PhotoJob
// decodes, draws and encodes the whole raster to give the expected bytes, a second tries
// StampInBands, and StampPhoto runs the complete pipeline. Both jobs go through Prepare first, so
// they share date text and style and differ just in how the pixels are handled.
enum class Kind { Colour420, Colour444, Gray, Progressive, ProgressiveGray };

struct BandCase {
    const char* name;
    Kind kind;
    int width, height;
    int orientation;  // 0: no Orientation tag
    // Corner name given to the style; the table also passes "middle", which names no corner and is
    // expected to draw nothing.
    const char* datePos;
    StampEdge edge;
    const char* dateFormat;  // empty: no date text
    bool banded;             // whether the photo goes through in bands
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages, where
// it would otherwise dump the struct's raw bytes.
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> PhotoFor(const BandCase& c) {
    // Full chroma takes its own route through EncodeJpeg with a pattern computed here; the other
    // kinds come from MakePhoto below. Both carry the same date, so the stamp's text does not
    // depend on the kind.
    if (c.kind == Kind::Colour444) {
        JpegEncoding encoding;
        encoding.quality = 90;
        encoding.fullChroma = true;
        const std::vector<std::uint8_t> exif = MakeExifSegment("2021:03:04 05:06:07", c.orientation);
        // Leaves out the first four bytes, the size of a segment's marker and length field, and
        // passes on the rest.
        encoding.app1.assign(exif.begin() + 4, exif.end());
        return EncodeJpeg(
            c.width, c.height, 3,
            [&c](int y, std::uint8_t* row) {
                for (int x = 0; x < c.width; ++x) {
                    // The casts wrap modulo 256: at y = 0, x = 36 gives 252 and x = 37 gives 259 -
                    // 256 = 3. Such jumps give the codec sharp edges.
                    row[3 * x] = static_cast<std::uint8_t>(x * 7 + y);
                    row[3 * x + 1] = static_cast<std::uint8_t>(y * 5);
                    row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) * 3);
                }
            },
            encoding);
    }
    // Gray and progressive are independent flags, and ProgressiveGray sets both.
    return MakePhoto({.width = c.width,
                      .height = c.height,
                      .grayscale = c.kind == Kind::Gray || c.kind == Kind::ProgressiveGray,
                      .progressive = c.kind == Kind::Progressive || c.kind == Kind::ProgressiveGray,
                      .dateTimeOriginal = "2021:03:04 05:06:07",
                      .orientation = c.orientation});
}

class BandedStamp : public ::testing::TestWithParam<BandCase> {
protected:
    void SetUp() override { folder_ = MakeTempFolder("stampora-bands"); }
    // GoogleTest calls this even when an ASSERT has ended the test early, so the folder does not
    // stay behind.
    void TearDown() override { RemoveTree(folder_); }

    // Brings a job to the point where stamping can start: the photo is loaded first, then the date
    // text is made, then the stamp is prepared. Any setting changed here must change in the
    // StampJobSettings below as well, or the comparison with StampPhoto no longer compares like
    // with like.
    void Prepare(PhotoJob& job, const std::string& path) {
        const BandCase& c = GetParam();
        DateChoice choice;
        choice.dateTimeFormat = c.dateFormat;
        job.Load(path);
        job.MakeDateText(choice, context_);
        job.PrepareStamp(StampStyle{c.datePos, 0x0000FFFF, "DejaVu Sans", c.edge}, 96);
    }

    std::string folder_;
    // Shared by both jobs and StampPhoto; the English locale is fixed so that the date text does
    // not vary with the machine's settings.
    DateTextContext context_{LocaleInfo::English()};
};

TEST_P(BandedStamp, GivesTheBytesOfTheWholeRaster) {
    const BandCase& c = GetParam();
    const std::string path = folder_ + "/photo.jpg";
    WriteFile(path, PhotoFor(c));

    PhotoJob whole;
    Prepare(whole, path);
    whole.Decode();
    whole.DrawStamp();
    // The quality has to be the same 93 in all three ways, since another value would change the
    // bytes.
    whole.Encode(93);
    const std::vector<std::uint8_t> expected = whole.Picture().Bytes();

    PhotoJob banded;
    Prepare(banded, path);
    // The return value says whether the job was done in bands. Turned photos must give false, and
    // this job is then taken no further; an ASSERT is used because the checks below depend on the
    // answer.
    ASSERT_EQ(banded.StampInBands(93), c.banded);
    if (c.banded) {
        EXPECT_FALSE(banded.Picture().HasBitmap()) << "no whole raster is made";
        banded.Save(folder_ + "/out/");
        // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not two long
        // byte vectors.
        EXPECT_TRUE(ReadFile(folder_ + "/out/photo.jpg") == expected) << "the bytes differ";
    }

    // The one-photo pipeline gives the same bytes either way.
    StampJobSettings settings;
    settings.date.dateTimeFormat = c.dateFormat;
    settings.style = StampStyle{c.datePos, 0x0000FFFF, "DejaVu Sans", c.edge};
    settings.quality = 93;
    // A folder of its own, so this result cannot overwrite the banded file or be mistaken for it.
    settings.outDir = folder_ + "/pipeline/";
    // Runs for the cases with banded false too, which checks that the pipeline falls back to the
    // whole raster by itself and still gives the expected bytes.
    const StampedPhoto stamped = StampPhoto(path, settings, context_);
    EXPECT_TRUE(ReadFile(stamped.path) == expected) << "StampPhoto's bytes differ";
}

// The format of every case but NoDateText, whose empty string leaves nothing to draw.
constexpr const char* kDate = "dd.mm.yyyy hh:nn";

// Orientations 0, 1 and 2 are expected to go in bands, because the upright rows come in the stored
// order; from 3 on they do not. Orientation 4, for one, needs the last stored row first. The
// mirrored cases are 641 wide, so column 320 stays in place while the others swap sides. Case
// names become part of the test names, so each must be unique and hold just letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandedStamp,
    ::testing::Values(
        BandCase{"RightBottom", Kind::Colour420, 640, 480, 0, "rightbottom", StampEdge::None, kDate, true},
        BandCase{"LeftBottom", Kind::Colour420, 640, 480, 1, "leftbottom", StampEdge::None, kDate, true},
        BandCase{"LeftTop", Kind::Colour420, 640, 480, 1, "lefttop", StampEdge::None, kDate, true},
        BandCase{"RightTop", Kind::Colour420, 640, 480, 1, "righttop", StampEdge::None, kDate, true},
        // Odd sizes: the band starts and ends off the codec's 8- and 16-row groups.
        BandCase{"OddSizeOutline", Kind::Colour420, 1001, 677, 1, "rightbottom", StampEdge::Outline, kDate,
                 true},
        BandCase{"OddSizeShadowTop", Kind::Colour420, 999, 1003, 1, "lefttop", StampEdge::Shadow, kDate,
                 true},
        BandCase{"ShadowBottom", Kind::Colour420, 777, 555, 1, "leftbottom", StampEdge::Shadow, kDate, true},
        BandCase{"OutlineTop", Kind::Colour420, 777, 555, 1, "righttop", StampEdge::Outline, kDate, true},
        BandCase{"FullChroma", Kind::Colour444, 513, 389, 1, "rightbottom", StampEdge::Outline, kDate, true},
        BandCase{"Gray", Kind::Gray, 601, 401, 1, "rightbottom", StampEdge::None, kDate, true},
        BandCase{"GrayShadowTop", Kind::Gray, 601, 401, 1, "lefttop", StampEdge::Shadow, kDate, true},
        BandCase{"Progressive", Kind::Progressive, 640, 427, 1, "leftbottom", StampEdge::Outline, kDate,
                 true},
        BandCase{"ProgressiveGray", Kind::ProgressiveGray, 333, 251, 1, "righttop", StampEdge::None, kDate,
                 true},
        // A picture so low that the stamp's box takes every row.
        BandCase{"StampTakesEveryRow", Kind::Colour420, 400, 13, 1, "rightbottom", StampEdge::Outline, kDate,
                 true},
        // Nothing drawn: every row passes straight through.
        BandCase{"NoDateText", Kind::Colour420, 320, 241, 1, "rightbottom", StampEdge::Outline, "", true},
        BandCase{"NoCorner", Kind::Gray, 320, 241, 1, "middle", StampEdge::None, kDate, true},
        // Mirrored left to right: each row is mirrored on its way.
        BandCase{"Mirrored", Kind::Colour420, 641, 479, 2, "rightbottom", StampEdge::Shadow, kDate, true},
        BandCase{"MirroredGrayTop", Kind::Gray, 641, 479, 2, "lefttop", StampEdge::Outline, kDate, true},
        // Turned or flipped top to bottom: the whole raster.
        BandCase{"Orientation3", Kind::Colour420, 640, 480, 3, "rightbottom", StampEdge::None, kDate, false},
        BandCase{"Orientation4", Kind::Colour420, 640, 480, 4, "lefttop", StampEdge::None, kDate, false},
        BandCase{"Orientation5", Kind::Colour420, 640, 480, 5, "rightbottom", StampEdge::Outline, kDate,
                 false},
        BandCase{"Orientation6", Kind::Gray, 640, 480, 6, "righttop", StampEdge::None, kDate, false},
        BandCase{"Orientation7", Kind::Colour420, 640, 480, 7, "leftbottom", StampEdge::Shadow, kDate, false},
        BandCase{"Orientation8", Kind::Progressive, 640, 480, 8, "rightbottom", StampEdge::None, kDate,
                 false}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stampora
