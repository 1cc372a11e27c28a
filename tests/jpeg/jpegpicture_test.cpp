// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/jpegpicture.h"
#include "jpeg/jpegcodec.h"
#include "testjpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include <jpeglib.h>
#include <jerror.h>

namespace stampora {
namespace {

using test::Kind;
using test::MakeJpeg;

// Sample-wise difference allowed after one or two lossy passes over the smooth fixture.
constexpr int kTolerance = 12;

// One source picture for the round trip. The kind and the progressive flag shape the fixture, then
// choose which raster format and which pixel values are expected after decoding and after encoding
// again.
struct RoundTripCase {
    const char* name;
    Kind kind;
    bool progressive;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Goes through the whole life of a picture: loading gives size and mode, Decode the raster,
// AssignBitmap hands a raster back, and Compress encodes it. The result is three-component 4:2:0
// whatever the source was, so the grayscale and 4:4:4 cases change format on the way.
TEST_P(RoundTrip, DecodesFullSizeAndEncodesAThreeComponentJfifOfTheSameKind) {
    const RoundTripCase& c = GetParam();
    // Not multiples of 16, so 4:2:0 data, coded in 16 x 16 units, ends in partly used units on the
    // right and at the bottom (40 is 2.5 units, 24 is 1.5).
    const int w = 40, h = 24;
    test::TempDir dir;
    test::WriteBytes(dir / "photo.jpg", MakeJpeg(w, h, c.kind, c.progressive));

    JpegPicture picture;
    picture.LoadFromFile((dir / "photo.jpg").string());
    EXPECT_EQ(picture.Width(), w);
    EXPECT_EQ(picture.Height(), h);
    EXPECT_EQ(picture.Progressive(), c.progressive);
    // Loading reads only the header; pixels exist after Decode.
    EXPECT_FALSE(picture.HasBitmap());

    picture.Decode();
    ASSERT_TRUE(picture.HasBitmap());
    const WorkingBitmap& decoded = picture.Bitmap();
    ASSERT_EQ(decoded.width, w);
    ASSERT_EQ(decoded.height, h);
    ASSERT_EQ(decoded.stride % 4, 0u);
    if (c.kind == Kind::Gray) {
        ASSERT_EQ(decoded.bitsPerPixel, 8);
        // A gray pixel is an index into 236 levels, not a brightness, so it has to be looked up in
        // the palette before it means anything.
        ASSERT_EQ(decoded.palette.size(), 236u);
        EXPECT_EQ(decoded.palette.front(), (PaletteEntry{0, 0, 0}));
        EXPECT_EQ(decoded.palette.back(), (PaletteEntry{255, 255, 255}));
        for (std::size_t i = 1; i < decoded.palette.size(); ++i) {
            const PaletteEntry& e = decoded.palette[i];
            EXPECT_TRUE(e.red == e.green && e.green == e.blue) << "entry " << i;
            EXPECT_GT(e.red, decoded.palette[i - 1].red) << "entry " << i;
            // Going from 0 to 255 in 235 steps of 1 or 2 takes 215 single and 20 double steps (215
            // + 40 = 255), so no gray is further than one level from an entry.
            EXPECT_LE(e.red - decoded.palette[i - 1].red, 2) << "entry " << i;
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t index = decoded.Row(y)[x];
                // Checked before the lookup below, since an 8-bit index can reach 255 while the
                // palette ends at 235.
                ASSERT_LT(index, decoded.palette.size());
                EXPECT_NEAR(decoded.palette[index].red, test::GrayAt(x, y, w, h), kTolerance)
                    << x << "," << y;
            }
        }
    } else {
        ASSERT_EQ(decoded.bitsPerPixel, 24);
        EXPECT_TRUE(decoded.palette.empty());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Pixels are stored blue, green, red, three bytes each: column 5 starts at byte 15
                // of its row.
                const std::uint8_t* p = decoded.Row(y) + 3 * x;
                const test::Rgb want = test::PatternAt(x, y, w, h);
                EXPECT_NEAR(p[0], want.blue, kTolerance) << x << "," << y;
                EXPECT_NEAR(p[1], want.green, kTolerance) << x << "," << y;
                EXPECT_NEAR(p[2], want.red, kTolerance) << x << "," << y;
            }
        }
    }

    WorkingBitmap stamped = picture.Bitmap();
    // Set before the raster is handed back, so the check further down also shows that AssignBitmap
    // leaves the quality alone.
    picture.SetQuality(95);
    picture.AssignBitmap(std::move(stamped));
    EXPECT_FALSE(picture.HasBytes());
    EXPECT_EQ(picture.Progressive(), c.progressive);
    EXPECT_EQ(picture.Quality(), 95);
    picture.Compress();
    ASSERT_TRUE(picture.HasBytes());

    const test::ReadBack out = test::Read(picture.Bytes());
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    EXPECT_EQ(out.components, 3);
    EXPECT_EQ(out.progressive, c.progressive);
    // Luma at 2 x 2 against chroma at 1 x 1 is 4:2:0; it is expected for the 4:4:4 source as well.
    EXPECT_EQ(out.ySampling[0], 2);
    EXPECT_EQ(out.ySampling[1], 2);
    EXPECT_EQ(out.cbSampling[0], 1);
    EXPECT_EQ(out.crSampling[1], 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const test::Rgb got = out.At(x, y);
            if (c.kind == Kind::Gray) {
                const int gray = test::GrayAt(x, y, w, h);
                EXPECT_NEAR(got.red, gray, kTolerance) << x << "," << y;
                EXPECT_NEAR(got.green, gray, kTolerance) << x << "," << y;
                EXPECT_NEAR(got.blue, gray, kTolerance) << x << "," << y;
            } else {
                const test::Rgb want = test::PatternAt(x, y, w, h);
                // Colour gets twice the tolerance (24) because a second lossy pass with halved
                // chroma resolution adds to the first error. Gray has no chroma detail to lose and
                // stays at 12.
                EXPECT_NEAR(got.red, want.red, 2 * kTolerance) << x << "," << y;
                EXPECT_NEAR(got.green, want.green, 2 * kTolerance) << x << "," << y;
                EXPECT_NEAR(got.blue, want.blue, 2 * kTolerance) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip,
                         testing::Values(RoundTripCase{"Baseline444", Kind::Colour444, false},
                                         RoundTripCase{"Baseline420", Kind::Colour420, false},
                                         RoundTripCase{"Progressive420", Kind::Colour420, true},
                                         RoundTripCase{"Grayscale", Kind::Gray, false},
                                         RoundTripCase{"ProgressiveGrayscale", Kind::Gray, true}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// --- libjpeg errors --------------------------------------------------------------------------

struct BadInputCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The message number as libjpeg release 6 counts it, which may differ from the value in the
    // linked library's own enum.
    int code;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, LoadFailsWithTheRelease6Number) {
    test::TempDir dir;
    test::WriteBytes(dir / "photo.jpg", GetParam().bytes);
    JpegPicture picture;
    try {
        // The header is parsed while loading, so these inputs fail here and not in Decode. A
        // failed load must leave the picture without bytes and with width 0.
        picture.LoadFromFile((dir / "photo.jpg").string());
        FAIL() << "no error";
    } catch (const JpegError& e) {
        EXPECT_EQ(e.Code(), GetParam().code);
        EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(GetParam().code));
    }
    EXPECT_FALSE(picture.HasBytes());
    EXPECT_EQ(picture.Width(), 0);
}

// Code 53 stands for a missing start-of-image marker, FF D8; a lone FF is only half of it.
// SoiThenEoi has that marker but ends before a frame header, which gives 51.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    testing::Values(
        BadInputCase{
            "Png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'}, 53},
        BadInputCase{"Bmp", {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0}, 53},
        BadInputCase{"SoiThenEoi", {0xFF, 0xD8, 0xFF, 0xD9}, 51},  // no image in it
        BadInputCase{"OneByte", {0xFF}, 53}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

// An empty file is accepted on loading and refused on decoding. HasBytes() tells whether a byte
// array is held, even one of length zero, so it does not promise that there is something to
// decode.
TEST(JpegPicture, EmptyFileLoadsAsZeroByZeroAndFailsToDecodeWith42) {
    test::TempDir dir;
    test::WriteBytes(dir / "empty.jpg", {});
    JpegPicture picture;
    picture.LoadFromFile((dir / "empty.jpg").string());
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
    EXPECT_TRUE(picture.HasBytes());
    EXPECT_FALSE(picture.Progressive());
    try {
        picture.Decode();
        FAIL() << "no error";
    } catch (const JpegError& e) {
        EXPECT_EQ(e.Code(), 42);
        EXPECT_STREQ(e.what(), "JPEG error #42");
    }
    EXPECT_FALSE(picture.HasBitmap());
}

// The codes are passed by name because their enum values shift between libjpeg versions, while the
// numbers shown to users must not. Release 6 ends at 123, so codes it did not have are numbered
// from 124 on.
TEST(MessageNumbers, FollowRelease6AndNumberLaterCodesPastItsEnd) {
    EXPECT_EQ(jpegcodec::Release6MessageCode(JMSG_NOMESSAGE), 0);
    EXPECT_EQ(jpegcodec::Release6MessageCode(JERR_BAD_ALIGN_TYPE), 2);
    EXPECT_EQ(jpegcodec::Release6MessageCode(JERR_INPUT_EMPTY), 42);
    EXPECT_EQ(jpegcodec::Release6MessageCode(JERR_NO_IMAGE), 51);
    EXPECT_EQ(jpegcodec::Release6MessageCode(JERR_NO_SOI), 53);
    EXPECT_EQ(jpegcodec::Release6MessageCode(JWRN_TOO_MUCH_DATA), 123);
    EXPECT_GE(jpegcodec::Release6MessageCode(JERR_BAD_CROP_SPEC), 124);
    EXPECT_GE(jpegcodec::Release6MessageCode(JWRN_BOGUS_ICC), 124);
    // No two of this library's codes share a number.
    std::set<int> numbers;
    for (int code = 0; code < JMSG_LASTMSGCODE; ++code)
        EXPECT_TRUE(numbers.insert(jpegcodec::Release6MessageCode(code)).second) << code;
}

// --- encoder parameters ----------------------------------------------------------------------

std::vector<std::uint8_t> CompressAt(std::uint8_t quality) {
    // The source is the same on each call, so two results can differ only through the quality and
    // may be compared byte for byte.
    JpegPicture picture;
    picture.LoadFromMemory(MakeJpeg(24, 16, Kind::Colour444, false));
    picture.Decode();
    picture.SetQuality(quality);
    // The loaded bytes are still held at this point; Compress replaces them with a new encoding of
    // the raster.
    picture.Compress();
    return picture.Bytes();
}

TEST(JpegPicture, QualityZeroEncodesAsOne) {
    const std::vector<std::uint8_t> atZero = CompressAt(0);
    // Below 50, libjpeg scales its base tables by 5000 / quality percent. Quality 0 would divide
    // by zero, so it is raised to 1, which gives 5000 percent.
    EXPECT_EQ(atZero, CompressAt(1));
    const test::ReadBack out = test::Read(atZero);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.lumaQuant[0], 255);  // 16 * 50, limited to baseline's 8 bits
}

TEST(JpegPicture, QualityHundredGivesTheFinestTables) {
    const test::ReadBack out = test::Read(CompressAt(100));
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.lumaQuant.size(), 64u);
    // At 100 the scale is 200 - 2 * 100 = 0 percent; the steps come out as 0 and are raised to 1,
    // the smallest allowed.
    for (int q : out.lumaQuant) EXPECT_EQ(q, 1);
}

TEST(JpegPicture, CompressionOf300ArrivesAsQuality44) {
    const int compression = 300;
    JpegPicture picture;
    // The quality is one byte, so the cast keeps 300 modulo 256 = 44.
    picture.SetQuality(static_cast<std::uint8_t>(compression));
    EXPECT_EQ(picture.Quality(), 44);
    const test::ReadBack out = test::Read(CompressAt(picture.Quality()));
    ASSERT_TRUE(out.ok);
    // In whole numbers 5000 / 44 is 113, and (16 * 113 + 50) / 100 is 18.
    EXPECT_EQ(out.lumaQuant[0], 18);  // 16 scaled by 5000 / 44 percent
}

TEST(JpegPicture, OutputCarriesNoMetadataAndKeepsStoredOrientation) {
    // An APP1 Exif block saying "rotate 90 clockwise" (orientation 6), and a comment.
    const std::vector<std::uint8_t> exif = {0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0,    0,
                                            'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // TIFF header
                                            0x01, 0x00,                                      // one entry
                                            0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // no next IFD
    const std::vector<std::uint8_t> comment = {0xFF, 0xFE, 0x00, 0x06, 'n', 'o', 't', 'e'};
    std::vector<std::uint8_t> input = MakeJpeg(32, 16, Kind::Colour420, false);
    // Offset 2 is just behind the start-of-image marker. Both segments go in at the same place, so
    // the one inserted last, Exif, comes first in the file.
    input.insert(input.begin() + 2, comment.begin(), comment.end());
    input.insert(input.begin() + 2, exif.begin(), exif.end());

    JpegPicture picture;
    picture.LoadFromMemory(input);
    picture.Decode();
    picture.Compress();
    const std::vector<std::uint8_t>& out = picture.Bytes();

    const std::vector<std::uint8_t> jfifStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',
                                                 'F',  0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01};
    ASSERT_GE(out.size(), jfifStart.size());
    // These 18 bytes are the start marker and the JFIF segment up to its density: version 1.1, no
    // unit, 1 x 1. The two thumbnail size bytes that follow are not compared.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 18), jfifStart);
    const std::vector<int> markers = test::HeaderMarkers(out);
    ASSERT_FALSE(markers.empty());
    // Ending at the start-of-scan marker shows that the walk covered the whole header, so a
    // segment missing from the list is missing from the file.
    EXPECT_EQ(markers.back(), 0xDA);
    for (int marker : markers) {
        // E1 to EF are the application segments that carry Exif, ICC profiles and the like; E0 is
        // the JFIF segment and is allowed.
        EXPECT_FALSE(marker > 0xE0 && marker <= 0xEF) << std::hex << marker;
        EXPECT_NE(marker, 0xFE);
    }
    EXPECT_EQ(markers.front(), 0xE0);
    const test::ReadBack back = test::Read(out);
    // Turning the picture by 90 degrees would give 16 x 32. The size stays as stored: the
    // orientation tag is neither applied nor passed on.
    EXPECT_EQ(back.width, 32);
    EXPECT_EQ(back.height, 16);
}

TEST(JpegPicture, EightBitRasterIsEncodedThroughItsPalette) {
    WorkingBitmap raster;
    raster.Allocate(16, 8, 8);
    // Palette entries are written red, green, blue, unlike the bytes of a 24-bit pixel. Index 0 is
    // red and fills the left half, index 1 is blue.
    raster.palette = {{255, 0, 0}, {0, 0, 255}};
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x) raster.Row(y)[x] = 1;

    JpegPicture picture;
    picture.AssignBitmap(raster);
    EXPECT_EQ(picture.Width(), 16);
    EXPECT_EQ(picture.Height(), 8);
    picture.Compress();
    const test::ReadBack out = test::Read(picture.Bytes());
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.components, 3);
    // Both samples keep clear of the edge at column 8, where halved chroma and lossy coding mix
    // red and blue.
    const test::Rgb left = out.At(2, 4), right = out.At(13, 4);
    EXPECT_GT(left.red, 200);
    EXPECT_LT(left.blue, 60);
    EXPECT_GT(right.blue, 200);
    EXPECT_LT(right.red, 60);
}

TEST(JpegPicture, CompressWithoutBitmapHoldsEmptyBytes) {
    JpegPicture picture;
    picture.LoadFromMemory(MakeJpeg(8, 8, Kind::Colour420, false));
    // Without a raster, Compress replaces the loaded file with an empty array, so Decode has to
    // come first if the picture is to be kept.
    picture.Compress();
    EXPECT_TRUE(picture.HasBytes());
    EXPECT_TRUE(picture.Bytes().empty());
}

TEST(JpegPicture, CompressRefusesARasterWhoseFieldsDisagree) {
    WorkingBitmap raster;
    raster.Allocate(16, 8, 24);
    // Eight rows of 16 * 3 = 48 bytes need 384; one byte less would let the last row run past the
    // end. AssignBitmap takes such a raster, and Compress is where it is refused.
    raster.pixels.resize(raster.pixels.size() - 1);
    JpegPicture picture;
    picture.AssignBitmap(std::move(raster));
    EXPECT_THROW(picture.Compress(), std::invalid_argument);
}

// --- damaged and refused input ----------------------------------------------------------------

TEST(JpegPicture, TruncatedFileDecodesSilentlyWithLibjpegsFilling) {
    const int w = 64, h = 64;
    std::vector<std::uint8_t> bytes = MakeJpeg(w, h, Kind::Colour444, false, 90);
    // Cut in the middle of the image data, which follows the one start-of-scan marker.
    std::size_t scan = 0;
    while (!(bytes[scan] == 0xFF && bytes[scan + 1] == 0xDA)) ++scan;
    // Keeps the header and half of what follows: with the marker at 600 in a file of 3000 bytes,
    // 600 + 1200 = 1800 remain.
    bytes.resize(scan + (bytes.size() - scan) / 2);
    JpegPicture picture;
    // libjpeg's default handler prints warnings to stderr. Capturing starts before the load, so
    // neither step may print about the early end.
    testing::internal::CaptureStderr();
    picture.LoadFromMemory(bytes);
    EXPECT_NO_THROW(picture.Decode());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(picture.HasBitmap());
    const WorkingBitmap& bitmap = picture.Bitmap();
    EXPECT_EQ(bitmap.width, w);
    EXPECT_EQ(bitmap.height, h);
    // The top rows are the photo; the missing bottom is libjpeg's mid-gray.
    const std::uint8_t* top = bitmap.Row(0) + 3 * (w - 1);
    EXPECT_NEAR(top[2], 255, kTolerance);
    // The last pixel in scan order, so it lies in the part that was cut off.
    const std::uint8_t* bottom = bitmap.Row(h - 1) + 3 * (w - 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(bottom[i], 128, 2);
}

TEST(JpegPicture, CmykPhotoIsRefused) {
    JpegPicture picture;
    // The header of a CMYK file is accepted and its size is known; the colour space is refused
    // only by Decode.
    picture.LoadFromMemory(MakeJpeg(16, 8, Kind::Cmyk, false));
    EXPECT_EQ(picture.Width(), 16);
    try {
        picture.Decode();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported JPEG colour space: CMYK");
    }
    EXPECT_FALSE(picture.HasBitmap());
}

TEST(JpegPicture, PixelCapIsCheckedFromTheHeader) {
    JpegPicture picture;
    EXPECT_EQ(picture.MaxPixels(), 500'000'000u);
    picture.LoadFromMemory(MakeJpeg(32, 24, Kind::Colour420, false));
    // 32 * 24 is 768: a cap of 767 refuses the picture and 768 lets it through, so the limit is
    // inclusive.
    picture.SetMaxPixels(32 * 24 - 1);
    try {
        picture.Decode();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Image too large: 32 x 24 pixels");
    }
    EXPECT_FALSE(picture.HasBitmap());
    // The refused Decode kept the loaded bytes, so the same picture can be decoded once the cap
    // allows it.
    picture.SetMaxPixels(32 * 24);
    EXPECT_NO_THROW(picture.Decode());
}

// A progressive file with its last scan repeated until it holds `scans` scans; libjpeg warns
// about the repeated refinement and decodes on.
std::vector<std::uint8_t> WithScans(int scans) {
    const std::vector<std::uint8_t> bytes = MakeJpeg(16, 16, Kind::Gray, true);
    // Offsets of the start-of-scan markers. Searching for FF DA finds no false ones in the coded
    // data, where an FF byte is followed by a stuffed 00.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            starts.push_back(i);
    const std::size_t end = bytes.size() - 2;  // EOI
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<long>(end));
    const std::vector<std::uint8_t> last(bytes.begin() + static_cast<long>(starts.back()),
                                         bytes.begin() + static_cast<long>(end));
    // Adds only the scans still lacking: a source with 6 scans gets 494 copies to reach 500, and
    // one that has enough already gets none.
    for (int i = static_cast<int>(starts.size()); i < scans; ++i)
        out.insert(out.end(), last.begin(), last.end());
    // The end-of-image marker was left out of the copy above and has to close the file after the
    // added scans.
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

TEST(JpegPicture, ScanCountIsCapped) {
    JpegPicture atCap;
    // Exactly the cap is still decoded; one scan more is refused below.
    atCap.LoadFromMemory(WithScans(JpegPicture::kMaxScans));
    EXPECT_NO_THROW(atCap.Decode());

    // Refused on loading, before anything can decode it; nothing is held.
    JpegPicture overCap;
    try {
        overCap.LoadFromMemory(WithScans(JpegPicture::kMaxScans + 1));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "JPEG file has more than 500 scans");
    }
    EXPECT_FALSE(overCap.HasBytes());
    EXPECT_FALSE(overCap.HasBitmap());
}

TEST(JpegPicture, AssignBitmapDropsBytesAndKeepsProgressiveAndQuality) {
    JpegPicture picture;
    picture.LoadFromMemory(MakeJpeg(16, 8, Kind::Colour420, true));
    picture.SetQuality(70);
    WorkingBitmap other;
    // A size unlike the loaded 16 x 8 shows that Width() and Height() follow the assigned raster.
    other.Allocate(4, 3, 24);
    picture.AssignBitmap(other);
    EXPECT_FALSE(picture.HasBytes());
    EXPECT_TRUE(picture.HasBitmap());
    EXPECT_EQ(picture.Bitmap(), other);
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Height(), 3);
    // The flag came from the loaded file and outlives its bytes, so a later Compress still writes
    // a progressive file.
    EXPECT_TRUE(picture.Progressive());
    EXPECT_EQ(picture.Quality(), 70);
    picture.Decode();  // a Bitmap is held: nothing to do
    EXPECT_EQ(picture.Bitmap(), other);

    // Drops the raster as well as the bytes, unlike AssignBitmap, which drops only the bytes.
    picture.Release();
    EXPECT_FALSE(picture.HasBitmap());
    EXPECT_FALSE(picture.HasBytes());
}

}  // namespace
}  // namespace stampora
