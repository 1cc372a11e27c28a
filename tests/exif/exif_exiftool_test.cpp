// SPDX-License-Identifier: GPL-3.0-or-later
// Cross-check with a real EXIF writer: exiftool writes tags into a JPEG that the tests' encoder makes,
// and the reader must find them as exiftool wrote them.

#include "tests/exif/exiftestutil.h"

#include "photofixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace stampora::test {
namespace {

// A 16 x 16 grey picture, with or without the JFIF APP0 segment.
Bytes SmallJpeg(bool jfif) {
    // The default encoding is kept apart from the one switch the tests need: whether a JFIF
    // segment stands ahead of the place where the EXIF block goes.
    stampora::testing::JpegEncoding encoding;
    encoding.jfif = jfif;
    return stampora::testing::EncodeJpeg(
        16, 16, 1,
        [](int, std::uint8_t* row) {
            // A row runs from 0 to 240 (15 * 16), so the cast to a byte loses nothing.
            for (int x = 0; x < 16; ++x) row[x] = static_cast<std::uint8_t>(x * 16);
        },
        encoding);
}

// The shell returns 0 only when it finds the program and the program succeeds. Both output streams
// are discarded to keep the version number out of the test log.
bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

// Single quotes keep spaces and shell characters in a path from being interpreted. The path itself
// must hold no single quote, which would end the quoting early.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The byte order goes to exiftool as text, "II" or "MM", and the JFIF switch goes to SmallJpeg, so
// one test body serves each combination.
struct WriterCase {
    const char* name;
    const char* byteOrder;
    bool jfif;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class ExiftoolTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ExiftoolTest, ReadsWhatExiftoolWrote) {
    // GTEST_SKIP returns from the test body, so it has to come before the work that needs the
    // program.
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    const WriterCase& c = GetParam();
    TempDir dir;
    const std::string photo = dir.Write("photo.jpg", SmallJpeg(c.jfif));
    // An argument file holds one argument per line and bypasses the shell, so spaces and
    // parentheses in the values need no quoting. A "#" after a tag name makes exiftool take the
    // number as it is instead of a printed name such as "Rotate 270 CW".
    const std::string args = std::string("-overwrite_original\n") + "-ExifByteOrder=" + c.byteOrder + "\n" +
                             "-ImageDescription=A test photo\n"
                             "-Make=HTC\n"
                             "-Model=Nexus One\n"
                             "-Orientation#=8\n"
                             "-XResolution=300\n"
                             "-YResolution=72\n"
                             "-Software=stampora test\n"
                             "-ModifyDate=2022:01:01 10:11:12\n"
                             "-Artist=Ann Example\n"
                             "-Copyright=(c) Ann\n"
                             "-DateTimeOriginal=2021:03:04 05:06:07\n"
                             "-CreateDate=2021:03:04 05:06:08\n"
                             "-UserComment=a comment\n"
                             "-ExposureTime=1/125\n"
                             "-FNumber=2.8\n"
                             "-ShutterSpeedValue=1/125\n"
                             "-ApertureValue=2.8\n"
                             "-MaxApertureValue=2\n"
                             "-ExposureProgram#=3\n"
                             "-ISO=1600\n"
                             "-MeteringMode#=2\n"
                             "-LightSource#=21\n"
                             "-ExifIFD:Flash#=25\n"
                             "-ExifImageWidth=4000\n"
                             "-ExifImageHeight=3000\n"
                             "-CompressedBitsPerPixel=2.5\n"
                             "-XMP-dc:Title=a title in XMP\n";
    const std::string argsFile = dir.Write("args.txt", BytesOf(args));
    const std::string log = (dir.path() / "exiftool.log").string();
    const int status = std::system(
        ("exiftool -@ " + Quoted(argsFile) + " " + Quoted(photo) + " >" + Quoted(log) + " 2>&1").c_str());
    // This is fatal because a photo without the written tags would make the comparisons below
    // meaningless.
    ASSERT_EQ(status, 0) << "exiftool failed; see its output in " << log;

    TExif exif;
    exif.ReadExif(photo);
    // Fields not set below keep their defaults, so the whole comparison also fails if the reader
    // fills in something unexpected, for instance from the XMP title.
    ExifInfo expected;
    expected.ImageDescription = "A test photo";
    expected.Make = "HTC";  // four bytes with its terminator: stored in the value field
    expected.Model = "Nexus One";
    expected.Orientation = 8;
    expected.OrientationName = "Rotated 90 left";
    expected.RightsNotice = "(c) Ann";
    expected.ExifFound = true;
    expected.DateTime = "2022:01:01 10:11:12";
    expected.DateTimeOriginal = "2021:03:04 05:06:07";
    expected.DateTimeDigitized = "2021:03:04 05:06:08";
    expected.UserComment = "ASCII";  // the character-code prefix of the comment
    expected.ExposureTime = "1/125 seconds";
    expected.FNumber = "2.8";
    expected.ShutterSpeedValue = "1/125 seconds";
    // exiftool stores the f-number as an APEX value, 2 * log2(2.8) = 2.97, and the reader prints
    // that stored value. The maximum aperture below works the same way: 2 * log2(2) = 2.0.
    expected.ApertureValue = "2.97";
    expected.MaxApertureValue = "2.0";
    expected.ExposureProgram = 3;
    expected.ExposureProgramName = "Aperture Priority";
    expected.PixelXDimension = 4000;
    expected.PixelYDimension = 3000;
    expected.XResolution = 300;
    expected.YResolution = 72;
    expected.MeteringMode = 2;
    expected.MeteringModeName = "Center Weighted Average";
    expected.LightSource = 21;
    expected.LightSourceName = "D65";
    expected.Flash = 25;
    expected.FlashName = "Flash (Auto)";
    expected.ISOSpeedRatings = 1600;
    expected.Software = "stampora test";
    expected.Artist = "Ann Example";
    expected.CompressedBitsPerPixel = "2.5";
    // Copying the reader's own value takes this field out of the comparison, so the check against
    // zero below is what shows that a sub-IFD was found.
    expected.ExifIFDPointer = exif.Info().ExifIFDPointer;  // wherever exiftool put it
    EXPECT_NE(exif.Info().ExifIFDPointer, 0u);
    EXPECT_EQ(exif.Info(), expected);

    // The photo is loaded again because exiftool rewrote it, and the bytes passed to SmallJpeg's
    // file are out of date. Reading from memory must then agree with reading from the file.
    std::ifstream in(photo, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ReadMemory(bytes).info, exif.Info());
}

INSTANTIATE_TEST_SUITE_P(Writers, ExiftoolTest,
                         ::testing::Values(WriterCase{"LittleEndianAfterJfif", "II", true},
                                           WriterCase{"BigEndianAfterJfif", "MM", true},
                                           WriterCase{"LittleEndianFirstSegment", "II", false},
                                           WriterCase{"BigEndianFirstSegment", "MM", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stampora::test
