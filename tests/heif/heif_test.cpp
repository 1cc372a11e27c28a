// SPDX-License-Identifier: GPL-3.0-or-later
// HEIF photos: the reader (upright by the container's transforms, 8 bits, alpha on white, the
// metadata items), its limits and damaged files, and the pipeline writing them as JPEG files.

#include "heiffixtures.h"
#include "photofixtures.h"
#include "exif/exif.h"
#include "heif/heifpicture.h"
#include "jpeg/jpegpicture.h"
#include "pipeline/pipeline.h"
#include "pipeline/runphotos.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace stampora {
namespace {

using testing::HeifSpec;
using testing::HeifTestColour;
using testing::MakeHeif;

WorkingBitmap DecodeHeif(const std::vector<std::uint8_t>& bytes) {
    HeifPicture heif;
    heif.Load(bytes, JpegPicture::kDefaultMaxPixels);
    return heif.Decode();
}

// The largest difference of one sample between a raster (blue, green, red) and an image.
int LargestDifference(const WorkingBitmap& bitmap, const QImage& image) {
    int largest = 0;
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int theirs[3] = {qBlue(pixel), qGreen(pixel), qRed(pixel)};
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(bitmap.Row(y)[x * 3 + c] - theirs[c]));
        }
    return largest;
}

class HeifFiles : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing::MakeTempFolder("stampora-heif"); }
    void TearDown() override { testing::RemoveTree(folder_); }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = folder_ + "/" + name;
        testing::WriteFile(path, bytes);
        return path;
    }

    // heif-convert's picture of the file, alpha composed onto white; a null image without the tool.
    QImage Converted(const std::string& path) {
        if (QStandardPaths::findExecutable("heif-convert").isEmpty())
            return QImage();
        const QString png = QString::fromStdString(path + ".png");
        QProcess tool;
        tool.start("heif-convert", {QString::fromStdString(path), png});
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
            return QImage();
        QImage image(png);
        QImage white(image.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        QPainter(&white).drawImage(0, 0, image);
        return white;
    }

    std::string folder_;
};

struct OrientationCase {
    int orientation;
    int uprightWidth, uprightHeight;
    // Where the stored picture's top-left pixel ends up in the upright one.
    bool topLeftRight, topLeftBottom;
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << "orientation " << c.orientation; }

class HeifOrientation : public HeifFiles, public ::testing::WithParamInterface<OrientationCase> {};

// Every turn and mirror the container can hold: the size is the upright one before decoding, the
// picture is upright (the stored top-left quarter, the blue one, lands where the turn puts it), and
// the pixels are heif-convert's.
TEST_P(HeifOrientation, PictureIsUprightAndMatchesHeifConvert) {
    const OrientationCase& c = GetParam();
    const std::string path = Write(
        "turned.heic", MakeHeif({.width = 96, .height = 64, .orientation = c.orientation, .lossless = true}));
    HeifPicture heif;
    heif.Load(testing::ReadFile(path), JpegPicture::kDefaultMaxPixels);
    EXPECT_EQ(heif.Width(), c.uprightWidth);
    EXPECT_EQ(heif.Height(), c.uprightHeight);
    const WorkingBitmap bitmap = heif.Decode();
    ASSERT_EQ(bitmap.width, c.uprightWidth);
    ASSERT_EQ(bitmap.height, c.uprightHeight);
    const int x = c.topLeftRight ? bitmap.width - 2 : 1;
    const int y = c.topLeftBottom ? bitmap.height - 2 : 1;
    EXPECT_GT(bitmap.Row(y)[x * 3], 180) << "blue corner";
    const int ox = c.topLeftRight ? 1 : bitmap.width - 2;
    EXPECT_LT(bitmap.Row(y)[ox * 3], 90) << "the other side is not blue";

    const QImage converted = Converted(path);
    if (converted.isNull())
        GTEST_SKIP() << "heif-convert is missing";
    ASSERT_EQ(converted.size(), QSize(bitmap.width, bitmap.height));
    EXPECT_LE(LargestDifference(bitmap, converted), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, HeifOrientation,
    ::testing::Values(OrientationCase{1, 96, 64, false, false}, OrientationCase{2, 96, 64, true, false},
                      OrientationCase{3, 96, 64, true, true}, OrientationCase{4, 96, 64, false, true},
                      OrientationCase{5, 64, 96, false, false}, OrientationCase{6, 64, 96, true, false},
                      OrientationCase{7, 64, 96, true, true}, OrientationCase{8, 64, 96, false, true}),
    [](const auto& info) { return "orientation" + std::to_string(info.param.orientation); });

struct KindCase {
    const char* name;
    HeifSpec spec;
    int tolerance;  // against the test colours
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class HeifKinds : public HeifFiles, public ::testing::WithParamInterface<KindCase> {};

// AVIF, 10 bits, alpha, an odd size (a grid of one tile): decoded to 8 bits at the stored size, the
// colours close to those encoded (transparent ones white), and heif-convert's.
TEST_P(HeifKinds, DecodesTo8BitRgbMatchingHeifConvert) {
    const KindCase& c = GetParam();
    const std::string path = Write(std::string(c.name) + (c.spec.avif ? ".avif" : ".heic"), MakeHeif(c.spec));
    const WorkingBitmap bitmap = DecodeHeif(testing::ReadFile(path));
    ASSERT_EQ(bitmap.width, c.spec.width);
    ASSERT_EQ(bitmap.height, c.spec.height);
    for (const auto& [x, y] :
         {std::pair{5, 5}, std::pair{c.spec.width - 6, 5}, std::pair{5, c.spec.height - 6},
          std::pair{c.spec.width - 6, c.spec.height - 6}}) {
        std::uint8_t rgb[3];
        HeifTestColour(x, y, c.spec.width, c.spec.height, rgb);
        if (c.spec.alpha && x < c.spec.width / 2)
            rgb[0] = rgb[1] = rgb[2] = 255;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(bitmap.Row(y)[x * 3 + 2 - i], rgb[i], c.tolerance)
                << x << "," << y << " sample " << i;
    }
    const QImage converted = Converted(path);
    if (converted.isNull())
        GTEST_SKIP() << "heif-convert is missing";
    ASSERT_EQ(converted.size(), QSize(bitmap.width, bitmap.height));
    EXPECT_LE(LargestDifference(bitmap, converted), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeifKinds,
                         ::testing::Values(KindCase{"avif", {.width = 96, .height = 64, .avif = true}, 12},
                                           KindCase{
                                               "tenbit", {.width = 96, .height = 64, .bitDepth = 10}, 12},
                                           KindCase{"alpha", {.width = 96, .height = 64, .alpha = true}, 12},
                                           KindCase{"oddgrid", {.width = 97, .height = 63}, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

// The EXIF item gives the date; its Orientation is not applied over the container's transforms.
TEST_F(HeifFiles, ExifItemGivesTheDateAndItsOrientationIsNotApplied) {
    const std::string path = Write(
        "IMG_0001.HEIC",
        MakeHeif(
            {.width = 96, .height = 64, .dateTimeOriginal = "2021:06:15 10:20:30", .exifOrientation = 6}));
    PhotoJob job;
    job.Load(path);
    EXPECT_TRUE(job.IsHeif());
    DateTextContext context(LocaleInfo::English());
    DateChoice choice;
    choice.dateTimeFormat = "dd.mm.yyyy hh:nn";
    job.MakeDateText(choice, context);
    EXPECT_EQ(job.DateText(), "15.06.2021 10:20");
    EXPECT_EQ(job.DateTextSource(), DateSource::Exif);
    EXPECT_EQ(job.Orientation(), 1);
    EXPECT_EQ(job.ImageWidth(), 96);
    EXPECT_EQ(job.ImageHeight(), 64);

    // The output: a JPEG named .JPG, its EXIF block kept with Orientation 1 and the output's size,
    // encoded anew in lossless mode, with the reason.
    job.PrepareStamp(StampStyle{"rightbottom", 0x0000FFFF, "DejaVu Sans", StampEdge::None}, 96);
    EXPECT_FALSE(job.EncodeLossless(90, true));
    ASSERT_FALSE(job.Warnings().empty());
    EXPECT_EQ(job.Warnings().front().rfind(kEncodedAnewWarning, 0), 0u) << job.Warnings().front();
    job.Save(folder_ + "/out/");
    const std::string output = folder_ + "/out/IMG_0001.JPG";
    TExif exif;
    exif.ReadExif(output);
    EXPECT_TRUE(exif.Info().ExifFound);
    EXPECT_EQ(exif.Info().DateTimeOriginal, "2021:06:15 10:20:30");
    EXPECT_EQ(exif.Info().Orientation, 1);
    JpegPicture written;
    written.LoadFromFile(output);
    EXPECT_EQ(written.Width(), 96);
    EXPECT_EQ(written.Height(), 64);
}

// A turned HEIC photo is stamped where a JPEG photo of the same upright picture is: the box is
// the upright picture's corner, and only pixels inside it change.
TEST_F(HeifFiles, StampLandsAtTheCornerOfTheUprightPicture) {
    const std::string heicPath =
        Write("turned.heic", MakeHeif({.width = 300, .height = 200, .orientation = 6}));
    DateTextContext context(LocaleInfo::English());
    DateChoice choice;
    choice.useOtherDate = true;
    choice.otherDate = "24.12.2019";
    choice.dateTimeFormat = "dd.mm.yyyy";
    const StampStyle style{"rightbottom", 0x0000FFFF, "DejaVu Sans", StampEdge::None};

    PhotoJob heic;
    heic.Load(heicPath);
    heic.MakeDateText(choice, context);
    heic.Decode();
    const WorkingBitmap before = heic.Bitmap();
    heic.PrepareStamp(style, 96);
    heic.DrawStamp();
    ASSERT_EQ(before.width, 200);
    ASSERT_EQ(before.height, 300);

    const std::string jpegPath =
        Write("turned.jpg", testing::MakePhoto({.width = 300, .height = 200, .orientation = 6}));
    PhotoJob jpeg;
    jpeg.Load(jpegPath);
    jpeg.MakeDateText(choice, context);
    jpeg.PrepareStamp(style, 96);
    const PixelRect box = heic.StampBox();
    EXPECT_EQ(box, jpeg.StampBox());
    EXPECT_GT(box.Right(), 150);
    EXPECT_GT(box.Bottom(), 250);

    bool changedInside = false;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x) {
            const bool changed =
                !std::equal(before.Row(y) + x * 3, before.Row(y) + x * 3 + 3, heic.Bitmap().Row(y) + x * 3);
            const bool inside = x >= box.left && x < box.Right() && y >= box.top && y < box.Bottom();
            ASSERT_TRUE(!changed || inside) << x << "," << y;
            changedInside |= changed;
        }
    EXPECT_TRUE(changedInside);
}

// The colour profile: a prof goes into the output as it is; an nclx description other than sRGB
// gets a profile made for it; sRGB's gets none.
TEST_F(HeifFiles, ColourProfileIsCarriedOrMadeForNclx) {
    // A profile of the right size: the reader carries its bytes whatever they hold.
    std::vector<std::uint8_t> icc(3000);
    for (std::size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<std::uint8_t>(i * 7);
    icc[12] = 'm', icc[13] = 'n', icc[14] = 't', icc[15] = 'r';
    icc[16] = 'R', icc[17] = 'G', icc[18] = 'B', icc[19] = ' ';
    icc[0] = 0, icc[1] = 0, icc[2] = 0x0B, icc[3] = 0xB8;  // 3000
    HeifPicture withIcc;
    withIcc.Load(MakeHeif({.icc = icc}), JpegPicture::kDefaultMaxPixels);
    EXPECT_EQ(withIcc.IccProfile(), icc);

    const auto profileOf = [](int primaries, int transfer) {
        HeifPicture heif;
        // AVIF: libheif 1.15 writes HEIC's nclx only into the HEVC stream, where it does not read it.
        heif.Load(MakeHeif({.avif = true, .nclxPrimaries = primaries, .nclxTransfer = transfer}),
                  JpegPicture::kDefaultMaxPixels);
        return heif.IccProfile();
    };
    EXPECT_TRUE(profileOf(1, 13).empty()) << "sRGB needs no profile";
    const std::vector<std::uint8_t> p3 = profileOf(12, 13);
    const std::vector<std::uint8_t> bt2020 = profileOf(9, 14);
    for (const auto* profile : {&p3, &bt2020}) {
        ASSERT_GT(profile->size(), 128u);
        EXPECT_EQ(std::string(profile->begin() + 16, profile->begin() + 20), "RGB ");
        EXPECT_EQ(std::string(profile->begin() + 36, profile->begin() + 40), "acsp");
    }
    EXPECT_NE(p3, bt2020);

    // Through the pipeline: the output carries the profile in APP2 "ICC_PROFILE" chunks.
    const std::string path =
        Write("p3.avif", MakeHeif({.avif = true, .nclxPrimaries = 12, .nclxTransfer = 13}));
    DateTextContext context(LocaleInfo::English());
    StampJobSettings settings;
    settings.style = StampStyle{"rightbottom", 0x0000FFFF, "DejaVu Sans", StampEdge::None};
    settings.outDir = folder_ + "/out/";
    const StampedPhoto stamped = StampPhoto(path, settings, context);
    EXPECT_EQ(stamped.path, folder_ + "/out/p3.jpg");
    const std::vector<std::uint8_t> out = testing::ReadFile(stamped.path);
    const std::string text(out.begin(), out.end());
    const std::size_t chunk = text.find(std::string("ICC_PROFILE\0\1\1", 14));
    ASSERT_NE(chunk, std::string::npos);
    EXPECT_EQ(text.compare(chunk + 14, p3.size(), std::string(p3.begin(), p3.end())), 0);
}

// The container's thumbnail stands in for the preview when it is there.
TEST_F(HeifFiles, ThumbnailIsDecodedWhenPresent) {
    HeifPicture with, without;
    with.Load(MakeHeif({.width = 320, .height = 240, .thumbnail = 64}), JpegPicture::kDefaultMaxPixels);
    without.Load(MakeHeif({.width = 320, .height = 240}), JpegPicture::kDefaultMaxPixels);
    const std::optional<WorkingBitmap> thumbnail = with.DecodeThumbnail(1, 1);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->width, 64);
    EXPECT_EQ(thumbnail->height, 48);
    EXPECT_FALSE(with.DecodeThumbnail(100, 75).has_value()) << "too small for the frame";
    EXPECT_FALSE(without.DecodeThumbnail(1, 1).has_value());
}

// Limits and damaged files: refused before anything is decoded, with a clear message.
TEST_F(HeifFiles, OversizedDamagedAndTruncatedFilesAreRefused) {
    const std::vector<std::uint8_t> good = MakeHeif({.width = 96, .height = 64});
    const auto messageOf = [](const std::vector<std::uint8_t>& bytes, std::uint64_t maxPixels, bool decode) {
        try {
            HeifPicture heif;
            heif.Load(bytes, maxPixels);
            if (decode)
                heif.Decode();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(messageOf(good, 96 * 64 - 1, false), "Image too large: 96 x 64 pixels");
    EXPECT_EQ(messageOf(good, 96 * 64, true), "no failure");
    EXPECT_EQ(messageOf(std::vector<std::uint8_t>(good.begin(), good.begin() + 40), 1'000'000, true)
                  .rfind("HEIF error: ", 0),
              0u);
    // The picture's coded data cut short, and overwritten: a failure of the decode, never a crash.
    std::vector<std::uint8_t> cut(good.begin(), good.end() - good.size() / 3);
    EXPECT_NE(messageOf(cut, 1'000'000, true), "no failure");
    std::vector<std::uint8_t> garbled = good;
    for (std::size_t i = garbled.size() - 200; i < garbled.size(); ++i)
        garbled[i] = static_cast<std::uint8_t>(i * 31);
    (void)messageOf(garbled, 1'000'000, true);  // either way, but no crash

    // Through the pipeline: a file that is neither JPEG nor HEIF stays JPEG error #53.
    const std::string other =
        Write("other.heic", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, 0, 0, 0});
    PhotoJob job;
    try {
        job.Load(other);
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "JPEG error #53");
    }
}

TEST(HeifNames, OutputNameTakesTheJpegExtensionInTheSourcesCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/IMG_0001.HEIC", "IMG_0001.JPG"},
        {"img.heic", "img.jpg"},
        {"x.Heif", "x.jpg"},
        {"pic.AVIF", "pic.JPG"},
        {"IMG_0001.JPG", "IMG_0001.JPG"},
        {".heic", ".heic"},
        {"a.heic.jpg", "a.heic.jpg"},
        {"b.jpeg", "b.jpeg"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(OutputName(path), name) << path;
    EXPECT_EQ(OutputName("IMG_0001.HEIC", "_dated"), "IMG_0001_dated.JPG");
}

// The window's run writes every output into one folder: a HEIF photo whose .jpg name another
// listed photo writes fails, whichever comes first; of two HEIF photos, the later one.
TEST_F(HeifFiles, WindowRunRefusesARenamedOutputThatAnotherPhotoWrites) {
    const std::string jpg = Write("IMG_0001.JPG", testing::MakePhoto({}));
    const std::string heic = Write("IMG_0001.HEIC", MakeHeif({}));
    const std::string heif = Write("IMG_0001.HEIF", MakeHeif({}));
    const std::string alone = Write("IMG_0002.HEIC", MakeHeif({}));
    const std::string out = folder_ + "/out/";
    const std::vector<std::string> photos = {heic, jpg, heif, alone, alone};
    const RunPhotos run(photos, RunPhotos::OutputFolders::One);
    const auto fails = [&](std::size_t index) {
        try {
            run.CheckOutput(index, out + OutputName(photos[index]));
            return std::string();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(fails(0), "The output of \"" + heic + "\" would replace the output of \"" + jpg +
                            "\", another photo of this run (\"IMG_0001.JPG\"); nothing was written");
    EXPECT_EQ(fails(1), "");
    EXPECT_NE(fails(2), "");
    EXPECT_EQ(fails(3), "") << "the same photo listed twice is no clash";
    EXPECT_EQ(fails(4), "");
    // A run with a folder per photo (stampora-cli) leaves that to its own check.
    EXPECT_NO_THROW(RunPhotos(photos).CheckOutput(0, out + "IMG_0001.JPG"));
}

}  // namespace
}  // namespace stampora

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
