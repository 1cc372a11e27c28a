// SPDX-License-Identifier: GPL-3.0-or-later
// stampora-cli run as a program: what it prints, where, and how it exits.

#include "tests/cli/clirun.h"
#include "tests/exif/exiftestutil.h"
#include "photofixtures.h"

#include "stampora/version.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace stampora::test {
namespace {

using clitest::RunResult;

// Both streams go to files in the test's own folder, so runs of different tests don't overwrite
// each other. A test must not name a photo stdout.txt or stderr.txt.
RunResult RunCli(const TempDir& dir, const std::vector<std::string>& args) {
    return clitest::RunCli(args, (dir.path() / "stdout.txt").string(), (dir.path() / "stderr.txt").string());
}

// The first three tags are written to IFD0 and the others to the EXIF sub-directory. A tag put in
// the wrong one would not be where a reader looks for it.
constexpr std::uint16_t kImageDescription = 0x010E;
constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kExposureTime = 0x829A;
constexpr std::uint16_t kIso = 0x8827;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kPixelX = 0xA002;

Bytes Photo() {
    // Adding an IFD0 tag here changes the expected output in a second place: the directory grows
    // by 12 bytes and the sub-directory behind it moves, so ExifIFDPointer in kPhotoBlock must be
    // raised too.
    TiffBuilder tiff(ByteOrder::Big);
    tiff.Ascii(Ifd::Zero, kMake, "Canon")
        .Short(Ifd::Zero, kOrientation, 6)
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2021:03:04 05:06:07")
        .Rational(Ifd::Sub, kExposureTime, 1, 125)
        .Short(Ifd::Sub, kIso, 400)
        .Short(Ifd::Sub, kPixelX, 640);
    return JpegBuilder().App0().Exif(tiff.Build()).End().Build();
}

// Expected text for Photo(), compared byte for byte. Absent texts print as empty and absent
// numbers as 0, and the blank line closes the block. ExifIFDPointer follows from the layout: IFD0
// starts at 8 and holds Make, Orientation and the pointer itself, so 8 + 2 + 3 * 12 + 4 = 50.
const char* const kPhotoBlock =
    "ImageDescription=\n"
    "Make=Canon\n"
    "Model=\n"
    "Orientation=6\n"
    "OrientationName=Rotated 90 right\n"
    "RightsNotice=\n"
    "ExifFound=1\n"
    "DateTime=\n"
    "DateTimeOriginal=2021:03:04 05:06:07\n"
    "DateTimeDigitized=\n"
    "UserComment=\n"
    "ExposureTime=1/125 seconds\n"
    "FNumber=\n"
    "ShutterSpeedValue=\n"
    "ApertureValue=\n"
    "MaxApertureValue=\n"
    "ExposureProgram=0\n"
    "ExposureProgramName=\n"
    "PixelXDimension=640\n"
    "PixelYDimension=0\n"
    "XResolution=0\n"
    "YResolution=0\n"
    "MeteringMode=0\n"
    "MeteringModeName=\n"
    "LightSource=0\n"
    "LightSourceName=\n"
    "Flash=0\n"
    "FlashName=\n"
    "ISOSpeedRatings=400\n"
    "Software=\n"
    "Artist=\n"
    "CompressedBitsPerPixel=\n"
    "ExifIFDPointer=50\n"
    "XmpDate=\n"
    "SidecarDate=\n"
    "\n";

// The same fields in the same order for a photo without EXIF. A reader of the output can rely on
// every key being there; ExifFound=0 is what tells this case from EXIF data with empty fields.
const char* const kNoExifBlock =
    "ImageDescription=\nMake=\nModel=\nOrientation=0\nOrientationName=\nRightsNotice=\nExifFound=0\n"
    "DateTime=\nDateTimeOriginal=\nDateTimeDigitized=\nUserComment=\nExposureTime=\nFNumber=\n"
    "ShutterSpeedValue=\nApertureValue=\nMaxApertureValue=\nExposureProgram=0\nExposureProgramName=\n"
    "PixelXDimension=0\nPixelYDimension=0\nXResolution=0\nYResolution=0\nMeteringMode=0\n"
    "MeteringModeName=\nLightSource=0\nLightSourceName=\nFlash=0\nFlashName=\nISOSpeedRatings=0\n"
    "Software=\nArtist=\nCompressedBitsPerPixel=\nExifIFDPointer=0\nXmpDate=\nSidecarDate=\n\n";

// Puts the path in unchanged, so it suits paths without control characters or backslashes. The
// escaping test spells out its expected line instead.
std::string FileLine(const std::string& path) { return "File=" + path + "\n"; }

TEST(CliInfoTest, PrintsEveryFieldInOrder) {
    TempDir dir;
    const std::string photo = dir.Write("photo.jpg", Photo());
    const RunResult run = RunCli(dir, {"info", photo});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, FileLine(photo) + kPhotoBlock);
    EXPECT_EQ(run.err, "");
}

// The XMP dates that are stamped when EXIF has none: the photo's own block's and its sidecar's,
// as exiftool wrote them.
TEST(CliInfoTest, ShowsTheXmpAndSidecarDates) {
    // The shell returns a status other than 0 when the program can't be found, and the test is
    // then skipped, not failed.
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    testing::PhotoSpec spec;
    // With EXIF present, the dates below would not be the ones that matter; the ExifFound=0 check
    // further down confirms that it is absent.
    spec.exif = false;
    const std::string photo = dir.path().string() + "/IMG_0001.JPG";
    testing::WriteFile(photo, testing::MakePhoto(spec));
    const std::string quoted = clitest::Quoted(photo);
    // Two XMP dates are written on purpose. The output must show CreateDate with its time and
    // zone, not the DateCreated that has a day alone.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-XMP-xmp:CreateDate=2019:03:04 05:06:07+02:00' "
                           "'-XMP-photoshop:DateCreated=2019:03:04' " +
                           quoted)
                              .c_str()),
              0);
    // A sidecar of its own (exiftool copies nothing from a photo it is not given).
    ASSERT_EQ(std::system(("exiftool -q '-XMP-photoshop:DateCreated=2020:01:02' -o " +
                           clitest::Quoted(dir.path().string() + "/IMG_0001.xmp"))
                              .c_str()),
              0);
    const RunResult run = RunCli(dir, {"info", photo});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\nExifFound=0\n"), std::string::npos) << run.out;
    // Both dates appear in XMP's own form with dashes, although they were given to exiftool with
    // colons. The sidecar is found by the photo's name with .xmp in place of .JPG, and the two
    // blank-terminated lines show that these fields come last.
    EXPECT_NE(run.out.find("\nXmpDate=2019-03-04T05:06:07+02:00\nSidecarDate=2020-01-02\n\n"),
              std::string::npos)
        << run.out;
}

TEST(CliInfoTest, FailedFilesPrintTheirErrorAndTheRestGoOn) {
    TempDir dir;
    const std::string photo = dir.Write("photo.jpg", Photo());
    const std::string plain = dir.Write("plain.jpg", JpegBuilder().App0().End().Build());
    Bytes cut = Photo();
    // The file still starts as a valid JPEG with an EXIF block, so it has to be reported as
    // damaged and not as a photo without EXIF.
    cut.resize(40);  // inside IFD0
    const std::string cutPath = dir.Write("cut.jpg", cut);
    const std::string folder = (dir.path() / "folder.jpg").string();
    // A folder whose name ends in .jpg exists but can't be read as a photo. It must get another
    // message than the missing file.
    std::filesystem::create_directory(folder);
    const std::string missing = (dir.path() / "missing.jpg").string();

    // Failing and good files alternate, so a program that stopped at the first error, or lost its
    // place after one, would print too little.
    const RunResult run = RunCli(dir, {"info", cutPath, photo, missing, folder, plain});
    EXPECT_EQ(run.exitCode, 1);
    // Errors stand on standard output, in the block of the file they belong to, and standard error
    // stays empty. One failed file is enough for exit code 1; the plain photo without EXIF is no
    // failure.
    EXPECT_EQ(run.out, FileLine(cutPath) + "error=Read beyond end of file\n\n" + FileLine(photo) +
                           kPhotoBlock + FileLine(missing) + "error=File not found\n\n" + FileLine(folder) +
                           "error=Not a regular file\n\n" + FileLine(plain) + kNoExifBlock);
    EXPECT_EQ(run.err, "");
}

TEST(CliInfoTest, ControlCharactersInTextsAreEscaped) {
    TempDir dir;
    TiffBuilder tiff;
    tiff.Ascii(Ifd::Zero, kImageDescription, "line one\nline\ttwo \\ end");
    const std::string path = dir.Write("a\nb\\c.jpg", JpegBuilder().Exif(tiff.Build()).Build());
    const RunResult run = RunCli(dir, {"info", path});
    EXPECT_EQ(run.exitCode, 0);
    // A newline becomes \x0A and a backslash is doubled. The doubling keeps the text reversible: a
    // name that really contains the four characters \x0A prints as \\x0A.
    const std::string escapedPath = dir.path().string() + "/a\\x0Ab\\\\c.jpg";
    // Cuts the output just after the newline that ends ImageDescription. An unescaped newline in
    // the name or the description would leave an extra line in this piece.
    EXPECT_EQ(run.out.substr(0, run.out.find("\nMake=") + 1),
              "File=" + escapedPath + "\nImageDescription=line one\\x0Aline\\x09two \\\\ end\n");
}

TEST(CliInfoTest, FileNamesAfterDoubleDashMayStartWithADash) {
    TempDir dir;
    dir.Write("-photo.jpg", Photo());
    const std::string dashed = (dir.path() / "-photo.jpg").string();
    // The path passed is absolute and so begins with a slash; what is checked is that "--" itself
    // is not taken for a file or an unknown option.
    const RunResult run = RunCli(dir, {"info", "--", dashed});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, FileLine(dashed) + kPhotoBlock);
}

QJsonArray ParsedJson(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    // These checks don't stop the test. On broken JSON the function returns an empty array, and
    // the caller has to check the size before indexing.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
    EXPECT_TRUE(document.isArray()) << text;
    return document.array();
}

TEST(CliInfoTest, JsonGivesOneObjectPerFileWithTypedFields) {
    TempDir dir;
    const std::string photo = dir.Write("photo.jpg", Photo());
    // A description in Latin-1 with a control character, a maker in UTF-8, in a file whose name
    // is no UTF-8 either.
    TiffBuilder tiff;
    // Two encodings in one file show that each text is judged by itself: E9 followed by a space is
    // not valid UTF-8 and is read as Latin-1, while C3 9C is valid and stays one letter. The space
    // before "ber" also ends the hex escape, which would otherwise swallow the b and the e.
    tiff.Ascii(Ifd::Zero, kImageDescription, "caf\xE9 \"1\"\ttab\\").Ascii(Ifd::Zero, kMake, "\xC3\x9C ber");
    const std::string odd = dir.Write("r\xE9sum\xE9\n.jpg", JpegBuilder().Exif(tiff.Build()).Build());
    const std::string missing = (dir.path() / "missing.jpg").string();

    const RunResult run = RunCli(dir, {"info", "--json", photo, odd, missing});

    // A failed file gives exit code 1 in JSON form too, yet the output must remain one complete
    // array.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "");
    const QJsonArray files = ParsedJson(run.out);
    ASSERT_EQ(files.size(), 3);

    const QJsonObject first = files[0].toObject();
    EXPECT_EQ(first.size(), 36);  // File and the 35 fields of the text form
    EXPECT_EQ(first["File"].toString().toStdString(), photo);
    // Types differ from the text form: ExifFound is a boolean here, where the text prints 0 or 1,
    // and numbers are not quoted.
    EXPECT_TRUE(first["ExifFound"].isBool());
    EXPECT_TRUE(first["ExifFound"].toBool());
    EXPECT_TRUE(first["Orientation"].isDouble());
    EXPECT_EQ(first["Orientation"].toInt(), 6);
    EXPECT_EQ(first["ISOSpeedRatings"].toInt(), 400);
    EXPECT_EQ(first["PixelXDimension"].toInt(), 640);
    EXPECT_EQ(first["ExifIFDPointer"].toInt(), 50);
    EXPECT_TRUE(first["Make"].isString());
    EXPECT_EQ(first["Make"].toString(), "Canon");
    EXPECT_EQ(first["OrientationName"].toString(), "Rotated 90 right");
    EXPECT_EQ(first["ExposureTime"].toString(), "1/125 seconds");
    EXPECT_EQ(first["DateTimeOriginal"].toString(), "2021:03:04 05:06:07");
    EXPECT_TRUE(first["Model"].isString());
    // A missing text is an empty string, neither null nor left out, so the set of keys stays the
    // same for each readable file.
    EXPECT_EQ(first["Model"].toString(), "");
    EXPECT_FALSE(first.contains("error"));

    const QJsonObject second = files[1].toObject();
    const std::string folder = dir.path().string() + "/";
    // JSON has to be valid Unicode, so the Latin-1 bytes of the name arrive as real letters. The
    // name can therefore differ from the bytes on disk.
    EXPECT_EQ(second["File"].toString(),
              QString::fromStdString(folder) + QString::fromUtf8("r\u00E9sum\u00E9\n.jpg"));
    EXPECT_EQ(second["ImageDescription"].toString(), QString::fromUtf8("caf\u00E9 \"1\"\ttab\\"));
    EXPECT_EQ(second["Make"].toString(), QString::fromUtf8("\u00DC ber"));

    const QJsonObject third = files[2].toObject();
    // A failed file carries File and error and none of the 35 fields, so the presence of "error"
    // is enough to tell the two kinds of object apart.
    EXPECT_EQ(third.size(), 2);
    EXPECT_EQ(third["File"].toString().toStdString(), missing);
    EXPECT_EQ(third["error"].toString(), "File not found");
}

TEST(CliInfoTest, VersionIsTheProjectVersion) {
    TempDir dir;
    const RunResult run = RunCli(dir, {"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // The macro must be a string literal, as it is joined to its neighbours while compiling. The
    // last check keeps an empty version from matching itself.
    EXPECT_EQ(run.out, "stampora-cli " STAMPORA_VERSION "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_STRNE(STAMPORA_VERSION, "");
}

struct UsageCase {
    // Becomes part of the test's name, so it has to be unique within the list and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    // Help that was asked for goes to standard output with exit code 0. A wrong call prints to
    // standard error with 2, which keeps it apart from the 1 of a failed file.
    bool usageOnStdout;
    // Searched for anywhere in the stream, so other text may stand before it.
    const char* usageStart;
};

// GoogleTest finds this function through the argument's namespace and prints the short name in its
// reports instead of the raw contents of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class CliUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageTest, UsageGoesWhereItShould) {
    const UsageCase& c = GetParam();
    TempDir dir;
    const RunResult run = RunCli(dir, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    const std::string& usage = c.usageOnStdout ? run.out : run.err;
    const std::string& other = c.usageOnStdout ? run.err : run.out;
    EXPECT_NE(usage.find(c.usageStart), std::string::npos) << usage;
    // The other stream must be empty, so usage printed to both would fail as well.
    EXPECT_EQ(other, "");
}

// "InfoHelpAfterFiles" names a file that was never created: the option has to win before any file
// is opened. "stampit" and "--verbose" must be named in the message, so the user sees which word
// was refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageTest,
    ::testing::Values(
        UsageCase{"Help", {"--help"}, 0, true, "Usage: stampora-cli COMMAND"},
        UsageCase{"InfoHelp", {"info", "--help"}, 0, true, "Usage: stampora-cli info"},
        UsageCase{"InfoHelpAfterFiles", {"info", "a.jpg", "-h"}, 0, true, "Usage: stampora-cli info"},
        UsageCase{"NoArguments", {}, 2, false, "Usage: stampora-cli COMMAND"},
        UsageCase{"UnknownCommand", {"stampit", "a.jpg"}, 2, false, "unknown command 'stampit'"},
        UsageCase{"InfoWithoutFiles", {"info"}, 2, false, "Usage: stampora-cli info"},
        UsageCase{
            "InfoUnknownOption", {"info", "--verbose", "a.jpg"}, 2, false, "unknown option '--verbose'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stampora::test
