// stampora-cli run as a program: what it prints, where, and how it exits.

#include "tests/cli/clirun.h"
#include "tests/exif/exiftestutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace stampora::test {
namespace {

using clitest::RunResult;

RunResult RunCli(const TempDir& dir, const std::vector<std::string>& args) {
    return clitest::RunCli(args, (dir.path() / "stdout.txt").string(), (dir.path() / "stderr.txt").string());
}

constexpr std::uint16_t kImageDescription = 0x010E;
constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kExposureTime = 0x829A;
constexpr std::uint16_t kIso = 0x8827;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kPixelX = 0xA002;

Bytes Photo() {
    TiffBuilder tiff(ByteOrder::Big);
    tiff.Ascii(Ifd::Zero, kMake, "Canon")
        .Short(Ifd::Zero, kOrientation, 6)
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2021:03:04 05:06:07")
        .Rational(Ifd::Sub, kExposureTime, 1, 125)
        .Short(Ifd::Sub, kIso, 400)
        .Short(Ifd::Sub, kPixelX, 640);
    return JpegBuilder().App0().Exif(tiff.Build()).End().Build();
}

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
    "\n";

const char* const kNoExifBlock =
    "ImageDescription=\nMake=\nModel=\nOrientation=0\nOrientationName=\nRightsNotice=\nExifFound=0\n"
    "DateTime=\nDateTimeOriginal=\nDateTimeDigitized=\nUserComment=\nExposureTime=\nFNumber=\n"
    "ShutterSpeedValue=\nApertureValue=\nMaxApertureValue=\nExposureProgram=0\nExposureProgramName=\n"
    "PixelXDimension=0\nPixelYDimension=0\nXResolution=0\nYResolution=0\nMeteringMode=0\n"
    "MeteringModeName=\nLightSource=0\nLightSourceName=\nFlash=0\nFlashName=\nISOSpeedRatings=0\n"
    "Software=\nArtist=\nCompressedBitsPerPixel=\nExifIFDPointer=0\n\n";

TEST(CliInfoTest, PrintsEveryFieldInOrder) {
    TempDir dir;
    const RunResult run = RunCli(dir, {"info", dir.Write("photo.jpg", Photo())});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kPhotoBlock);
    EXPECT_EQ(run.err, "");
}

TEST(CliInfoTest, FailedFilesPrintTheirErrorAndTheRestGoOn) {
    TempDir dir;
    const std::string photo = dir.Write("photo.jpg", Photo());
    const std::string plain = dir.Write("plain.jpg", JpegBuilder().App0().End().Build());
    Bytes cut = Photo();
    cut.resize(40);  // inside IFD0
    const std::string cutPath = dir.Write("cut.jpg", cut);
    const std::string folder = (dir.path() / "folder.jpg").string();
    std::filesystem::create_directory(folder);
    const std::string missing = (dir.path() / "missing.jpg").string();

    const RunResult run = RunCli(dir, {"info", cutPath, photo, missing, folder, plain});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, std::string("error=Read beyond end of file\n\n") + kPhotoBlock +
                           "error=File not found\n\n" + "error=Not a regular file\n\n" + kNoExifBlock);
    EXPECT_EQ(run.err, "");
}

TEST(CliInfoTest, ControlCharactersInTextsAreEscaped) {
    TempDir dir;
    TiffBuilder tiff;
    tiff.Ascii(Ifd::Zero, kImageDescription, "line one\nline\ttwo \\ end");
    const RunResult run = RunCli(dir, {"info", dir.Write("a.jpg", JpegBuilder().Exif(tiff.Build()).Build())});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
              "ImageDescription=line one\\x0Aline\\x09two \\\\ end\n");
}

TEST(CliInfoTest, FileNamesAfterDoubleDashMayStartWithADash) {
    TempDir dir;
    dir.Write("-photo.jpg", Photo());
    const std::string dashed = (dir.path() / "-photo.jpg").string();
    const RunResult run = RunCli(dir, {"info", "--", dashed});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kPhotoBlock);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    bool usageOnStdout;
    const char* usageStart;
};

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
    EXPECT_EQ(other, "");
}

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
