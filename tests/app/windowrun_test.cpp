// SPDX-License-Identifier: GPL-3.0-or-later
// The preview frame's copies (scaled decoding, the EXIF thumbnail) and the run's photos prepared
// ahead on worker threads.

#include "exif/thumbnail.h"
#include "photofixtures.h"
#include "app/drawqt.h"
#include "app/framecopy.h"
#include "jpeg/jpegpicture.h"
#include "app/photorun.h"
#include "app/previewcopy.h"
#include "jpeg/scaleddecode.h"
#include "raster/memorybudget.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>

#include <chrono>
#include <memory>
#include <thread>

namespace stampora {
namespace {

using namespace stampora::testing;

// Byte order is written out by hand, high byte first, so the result doesn't depend on the machine.
// 0x0112 becomes 01 12, which matches the 'MM' mark that ExifWithThumbnail puts in front. Bits
// above the low 16 are dropped by the casts.
void PutU16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
// Splits the value into two big-endian halves: 26 is stored as 00 00 00 1A.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, v >> 16);
    PutU16(out, v & 0xFFFF);
}

// An APP1 payload (big-endian TIFF): IFD0 with the orientation, IFD1 pointing at `thumbnail`
// (its offset moved by `offsetShift` to make it point astray).
std::vector<std::uint8_t> ExifWithThumbnail(const std::vector<std::uint8_t>& thumbnail, int orientation,
                                            std::uint32_t offsetShift = 0) {
    // Six bytes of EXIF signature come first, then the TIFF header. Offsets inside the block count
    // from the first 'M', not from the start of the vector, so offset 8 is index 14 of `out`.
    std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
    PutU32(out, 8);
    PutU16(out, 1);  // IFD0 at 8
    PutU16(out, 0x0112);
    PutU16(out, 3);
    PutU32(out, 1);
    // A SHORT fills the first two bytes of the four-byte value field in big-endian data, so the
    // orientation goes first and the zero padding after it. Swapped, the orientation would read as
    // 0.
    PutU16(out, static_cast<unsigned>(orientation));
    PutU16(out, 0);
    // IFD0 takes 2 bytes for its count, 12 for its one entry and 4 for this link: 8 + 18 = 26.
    // Another entry in IFD0 would move IFD1, and this number and the 56 below would each have to
    // grow by 12.
    PutU32(out, 26);  // IFD1
    PutU16(out, 2);
    PutU16(out, 0x0201);
    PutU16(out, 4);
    PutU32(out, 1);
    // IFD1 starts at 26 and takes 2 + 2 * 12 + 4 = 30 bytes, so the thumbnail appended behind it
    // starts at 56. The shift changes just this stored offset; the thumbnail's bytes and its
    // stored length stay as they are.
    PutU32(out, 56 + offsetShift);
    PutU16(out, 0x0202);
    PutU16(out, 4);
    PutU32(out, 1);
    PutU32(out, static_cast<std::uint32_t>(thumbnail.size()));
    // A zero link ends the chain of directories. These four bytes are counted in the 56 above, so
    // they can't be left out.
    PutU32(out, 0);
    out.insert(out.end(), thumbnail.begin(), thumbnail.end());
    return out;
}

// One flat colour survives JPEG compression and scaling almost unchanged. A test can therefore
// tell from a single pixel whether a picture came from the thumbnail or from the photo.
std::vector<std::uint8_t> Plain(int width, int height, QColor colour, const JpegEncoding& encoding = {}) {
    return EncodeJpeg(
        width, height, 3,
        [&](int, std::uint8_t* row) {
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(colour.red());
                row[3 * x + 1] = static_cast<std::uint8_t>(colour.green());
                row[3 * x + 2] = static_cast<std::uint8_t>(colour.blue());
            }
        },
        encoding);
}

// Expected values are the numerator n of a scale n/8, the smallest whose reduced size is at least
// the minimum in both directions. 2000 x 1500 for 400 x 300: 1/8 gives a width of 250, too small,
// while 2/8 gives 500 x 375, so the answer is 2.
TEST(ScaleEighths, SmallestScaleThatCoversTheFrame) {
    // 799 and 797 pin down the rounding. At 4/8 a width of 799 gives 399.5, rounded up to 400,
    // which still covers; 797 gives 398.5, rounded up to 399, one short, so 5/8 is needed. A photo
    // smaller than the minimum, 100 x 100 for 400 x 300, stays at 8/8 and is not enlarged.
    struct Case {
        int width, height, minWidth, minHeight, eighths;
    } cases[] = {
        {6000, 4000, 400, 267, 1}, {4000, 3000, 400, 300, 1}, {2000, 1500, 400, 300, 2},
        {800, 600, 400, 300, 4},   {799, 600, 400, 300, 4},   {797, 600, 400, 300, 5},
        {200, 100, 200, 100, 8},   {100, 100, 400, 300, 8},   {3000, 4000, 300, 225, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jpegcodec::ScaleEighths(c.width, c.height, c.minWidth, c.minHeight), c.eighths)
            << c.width << "x" << c.height << " for " << c.minWidth << "x" << c.minHeight;
}

TEST(DecodeScaled, GivesTheReducedSizeWithTheFullDecodesColours) {
    // Grayscale takes the same path because its scaled decode must also come out as 24 bits per
    // pixel, with three equal channels.
    for (bool gray : {false, true}) {
        const auto bytes = MakePhoto(PhotoSpec{.width = 2000, .height = 1500, .grayscale = gray});
        // 400 x 300 is the minimum to cover, not the size returned: 2000 x 1500 is reduced by 2/8
        // to 500 x 375.
        const WorkingBitmap small = jpegcodec::DecodeScaled(bytes.data(), bytes.size(), 400, 300, 1u << 30);
        ASSERT_EQ(small.width, 500);
        ASSERT_EQ(small.height, 375);
        ASSERT_EQ(small.bitsPerPixel, 24);
        JpegPicture full;
        full.LoadFromMemory(bytes);
        full.Decode();
        // Both bitmaps pass through FrameCopy at the same size, so pixels can be compared one to
        // one. The full decode is reduced there, while the scaled one already has that size.
        const QImage reference = FrameCopy(full.Bitmap(), QSize(500, 375));
        const QImage reduced = FrameCopy(small, QSize(500, 375));
        long long difference = 0;
        for (int y = 0; y < 375; y += 7)
            for (int x = 0; x < 500; x += 7) {
                const QColor a = reference.pixelColor(x, y), b = reduced.pixelColor(x, y);
                difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                              std::abs(a.blue() - b.blue());
                if (gray) {
                    EXPECT_TRUE(b.red() == b.green() && b.green() == b.blue());
                }
            }
        // Steps of 7 visit y = 0 to 371, 54 rows, and x = 0 to 497, 72 columns, with three
        // channels at each point. The quotient is the mean difference per channel; the two ways of
        // reducing filter differently, so it is bounded rather than expected to be 0.
        EXPECT_LT(difference / (54 * 72 * 3), 12) << (gray ? "gray" : "colour");
    }
}

TEST(DecodeScaled, FailsAsTheFullDecodeDoes) {
    // One input is no JPEG at all, the other is a JPEG with four components, whose rows are 16 * 4
    // = 64 bytes. They fail for different reasons, and the scaled decode has to report the full
    // decode's message for both.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {'B', 'M', 0x3e, 0, 0, 0, 0, 0, 0, 0},
        EncodeJpeg(
            16, 16, 4, [](int, std::uint8_t* row) { std::fill(row, row + 64, 100); }, JpegEncoding{}),
    };
    for (const auto& bytes : inputs) {
        std::string full, scaled;
        try {
            JpegPicture picture;
            picture.LoadFromMemory(bytes);
            picture.Decode();
        } catch (const std::exception& e) {
            full = e.what();
        }
        try {
            jpegcodec::DecodeScaled(bytes.data(), bytes.size(), 8, 8, JpegPicture::kDefaultMaxPixels);
        } catch (const std::exception& e) {
            scaled = e.what();
        }
        // Without this check, two decodes that both succeeded would leave two empty strings, and
        // the comparison below would pass.
        EXPECT_FALSE(full.empty());
        EXPECT_EQ(scaled, full);
    }
}

TEST(ExifThumbnail, FoundOnlyWhereItReallyIs) {
    const auto thumbnail = Plain(160, 120, Qt::red);
    const auto withThumbnail = Plain(64, 48, Qt::blue, JpegEncoding{.app1 = ExifWithThumbnail(thumbnail, 1)});
    const auto found = FindExifThumbnail(withThumbnail.data(), withThumbnail.size());
    ASSERT_TRUE(found.has_value());
    // The offset returned counts from the start of the file, not from the TIFF header, so it can
    // index the JPEG's bytes directly. Comparing the whole range catches a wrong start as well as
    // a wrong length.
    EXPECT_EQ(
        std::vector<std::uint8_t>(withThumbnail.begin() + static_cast<long>(found->offset),
                                  withThumbnail.begin() + static_cast<long>(found->offset + found->size)),
        thumbnail);

    // A shift of 40 puts the end of the range 40 bytes beyond the EXIF payload. The large shift
    // stores 56 + 0x7FFFFFF0 = 0x80000028, which would turn negative in a signed 32-bit integer,
    // so it tests the arithmetic of the bounds check as well.
    const std::vector<std::vector<std::uint8_t>> without = {
        Plain(64, 48, Qt::blue),
        MakePhoto(PhotoSpec{.dateTimeOriginal = "2001:01:01 00:00:00", .orientation = 6}),   // no IFD1
        Plain(64, 48, Qt::blue, JpegEncoding{.app1 = ExifWithThumbnail(thumbnail, 1, 40)}),  // points past
        Plain(64, 48, Qt::blue, JpegEncoding{.app1 = ExifWithThumbnail(thumbnail, 1, 0x7FFFFFF0u)}),
    };
    for (std::size_t i = 0; i < without.size(); ++i)
        EXPECT_FALSE(FindExifThumbnail(without[i].data(), without[i].size())) << "case " << i;
    for (std::size_t cut = 0; cut < withThumbnail.size() / 4;
         cut += 7)  // cut-off files never read past their end
        FindExifThumbnail(withThumbnail.data(), cut);
}

TEST(PreviewCopy, ThumbnailFirstThenTheScaledDecodeBothUpright) {
    // A progressive 2000 x 1500 photo turned right (shown 1500 x 2000, 225 x 300 in the frame)
    // whose thumbnail is red while the photo is blue.
    const auto thumbnail = Plain(160, 120, Qt::red);
    // The bytes are held by a shared pointer because PreviewSource takes them in that form. The
    // orientation is written into the EXIF block as 6 and must be given to PreviewSource again
    // below, as a separate value.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(Plain(
        2000, 1500, Qt::blue, JpegEncoding{.progressive = true, .app1 = ExifWithThumbnail(thumbnail, 6)}));
    // FrameRect gets the upright size, with width and height already swapped. 1500 x 2000 reduced
    // to a height of 300 is 225 wide; passing the stored 2000 x 1500 would give a landscape size.
    const PreviewSource source{bytes, 6, FrameRect(1500, 2000).size(), JpegPicture::kDefaultMaxPixels};
    ASSERT_EQ(source.size, QSize(225, 300));
    // The 160 x 120 thumbnail is turned to 120 x 160 and enlarged to the size the decoded photo
    // will have, so the later copy can replace it without a change of size.
    const QImage first = ThumbnailCopy(source);
    ASSERT_EQ(first.size(), QSize(225, 300));
    // (112, 150) is the middle of the 225 x 300 copy, far from any edge that scaling could blend.
    EXPECT_GT(first.pixelColor(112, 150).red(), 200);
    const QImage decoded = PreviewCopy(source);
    ASSERT_EQ(decoded.size(), QSize(225, 300));
    EXPECT_GT(decoded.pixelColor(112, 150).blue(), 200);
    // A photo without an embedded thumbnail gives a null image instead of an exception, so a
    // caller can test for it and go on to the decode.
    EXPECT_TRUE(ThumbnailCopy(
                    PreviewSource{std::make_shared<const std::vector<std::uint8_t>>(Plain(64, 48, Qt::blue)),
                                  1, QSize(64, 48), JpegPicture::kDefaultMaxPixels})
                    .isNull());
}

// The preview's thread reads the photo itself: the line's size and date come with the copy; a
// progressive photo sends its thumbnail first; a file that cannot be read sends nothing and
// throws the window's message.
TEST(MakePhotoPreview, SendsTheLineAndTheCopyAThumbnailFirstForAProgressivePhoto) {
    const std::string folder = MakeTempFolder("stampora-preview");
    const std::string baseline = folder + "/baseline.jpg", progressive = folder + "/progressive.jpg",
                      broken = folder + "/broken.jpg";
    WriteFile(baseline,
              MakePhoto(PhotoSpec{
                  .width = 640, .height = 480, .dateTimeOriginal = "2015:07:01 08:00:00", .orientation = 6}));
    WriteFile(progressive, Plain(2000, 1500, Qt::blue,
                                 JpegEncoding{.progressive = true,
                                              .app1 = ExifWithThumbnail(Plain(160, 120, Qt::red), 1)}));
    WriteFile(broken, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0});
    // The first pattern produces the text checked below, in which "nn" stands for the minutes:
    // 08:00 at the end of "01.07.2015 08:00".
    const DateChoice choice = MakeDateChoice(false, "", "dd.mm.yyyy hh:nn", true, "dd.mm.yyyy", "none");
    // Collects what one call sends, in order of arrival. MakePhotoPreview reports through its
    // callback and not through a return value, so the size of the vector is the number of previews
    // sent.
    const auto previews = [&](const std::string& path) {
        std::vector<PhotoPreview> sent;
        MakePhotoPreview(PreviewRequest{path, choice, DateTextContext()},
                         [&](PhotoPreview preview) { sent.push_back(std::move(preview)); });
        return sent;
    };

    const std::vector<PhotoPreview> upright = previews(baseline);
    // A baseline photo sends a single preview, and that one is final: it is not marked as a
    // stopgap.
    ASSERT_EQ(upright.size(), 1u);
    EXPECT_EQ(upright[0].width, 480);  // turned right: shown upright
    EXPECT_EQ(upright[0].height, 640);
    EXPECT_EQ(upright[0].dateText, "01.07.2015 08:00");
    EXPECT_EQ(upright[0].dateSource, DateSource::Exif);
    EXPECT_FALSE(upright[0].stopgap);
    EXPECT_EQ(upright[0].copy.size(), QSize(225, 300));

    const std::vector<PhotoPreview> slow = previews(progressive);
    // Order matters here: the stopgap must come before the final copy, or the small thumbnail
    // would replace the decoded photo in the frame.
    ASSERT_EQ(slow.size(), 2u);
    EXPECT_TRUE(slow[0].stopgap);
    EXPECT_GT(slow[0].copy.pixelColor(200, 150).red(), 200);  // the red thumbnail
    // The stopgap already carries the photo's own width, 2000, not the 160 of the thumbnail it
    // shows.
    EXPECT_EQ(slow[0].width, 2000);
    EXPECT_FALSE(slow[1].stopgap);
    EXPECT_GT(slow[1].copy.pixelColor(200, 150).blue(), 200);  // the blue photo
    EXPECT_EQ(slow[1].copy.size(), QSize(400, 300));

    std::vector<PhotoPreview> none;
    try {
        MakePhotoPreview(PreviewRequest{broken, choice, DateTextContext()},
                         [&](PhotoPreview preview) { none.push_back(std::move(preview)); });
        // Reached just when no exception was thrown. Without it, a call that accepted the PNG
        // would skip the catch block and its check.
        ADD_FAILURE() << "a PNG file previewed";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "JPEG error #53");  // the error box adds the full stop
    }
    EXPECT_ANY_THROW(MakePhotoPreview(PreviewRequest{folder + "/missing.jpg", choice, DateTextContext()},
                                      [&](PhotoPreview preview) { none.push_back(std::move(preview)); }));
    // Both failing calls share this vector, so one check shows that neither the PNG nor the
    // missing file sent anything before throwing.
    EXPECT_TRUE(none.empty());
    RemoveTree(folder);
}

// The frame shows the photo's own picture, upright: for every orientation, the preview's copy (a
// scaled decode turned and reduced) matches the full-size decode turned upright and scaled down
// by Qt within a few levels. The picture (red growing rightwards, green downwards, blue squares)
// looks different under every turn and mirror, so a wrong turn is far off.
TEST(PreviewCopy, ShowsThePictureOfTheFullDecodeUprightForEveryOrientation) {
    const int width = 1000, height = 750;
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(EncodeJpeg(
        width, height, 3,
        [&](int y, std::uint8_t* row) {
            // Squares of 125 pixels make 8 columns and 6 rows. Red runs from 0 to 254 across and
            // green likewise downwards, so every region has its own colour and a mirrored or
            // turned copy can't match by symmetry.
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(x * 255 / width);
                row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);
                row[3 * x + 2] = ((x / 125 + y / 125) % 2) != 0 ? 200 : 40;
            }
        },
        JpegEncoding{.quality = 95}));
    // The reference is decoded once, at full size and as stored. Inside the loop it is turned for
    // each orientation, which leaves the decode itself out of what varies.
    JpegPicture full;
    full.LoadFromMemory(*bytes);
    full.Decode();
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // Orientations 5 to 8 include a quarter turn, so the upright picture is 750 x 1000 and the
        // frame size must be worked out from the swapped sides. 1 to 4 keep 1000 x 750.
        const bool turned = orientation >= 5;
        const QSize size = FrameRect(turned ? height : width, turned ? width : height).size();
        // Both images are converted to RGB32 because pixel() is compared channel by channel below,
        // and the two paths may deliver different formats.
        const QImage copy =
            PreviewCopy(PreviewSource{bytes, orientation, size, JpegPicture::kDefaultMaxPixels})
                .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(copy.size(), size) << "orientation " << orientation;
        const QImage reference = toQImage(OrientUpright(full.Bitmap(), orientation))
                                     .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                     .convertToFormat(QImage::Format_RGB32);
        long long difference = 0;
        int largest = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = copy.pixel(x, y), b = reference.pixel(x, y);
                for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                    difference += std::abs(d);
                    largest = std::max(largest, std::abs(d));
                }
            }
        const double mean = static_cast<double>(difference) / (3.0 * size.width() * size.height());
        // Two limits catch different faults. The mean stays low if a few pixels are far off, so a
        // shift along the edges shows in the largest difference instead. Its limit of 80 is half
        // the step between the blue values, 200 - 40 = 160.
        EXPECT_LT(mean, 2.0) << "orientation " << orientation;
        EXPECT_LT(largest, 80) << "orientation " << orientation;  // only at the blue squares' edges
    }
}

class PhotoRunTest : public ::testing::Test {
protected:
    // 1 GiB, far more than the small photos of these tests need, so tests about order and settings
    // never wait for memory. PhotosShareTheMemoryBudget sets its own smaller limit.
    static constexpr std::uint64_t kAmpleBudget = std::uint64_t{1} << 30;

    void SetUp() override { folder_ = MakeTempFolder("stampora-photorun"); }
    // Runs after the test body has ended. A PhotoRun declared in the body is therefore destroyed
    // before the folder its photos lie in is removed.
    void TearDown() override { RemoveTree(folder_); }

    // Photos made here differ mainly in their date, which is enough to tell from dateText which
    // file a result belongs to.
    std::string Photo(const std::string& name, const std::string& date) {
        const std::string path = folder_ + "/" + name;
        WriteFile(path, MakePhoto(PhotoSpec{.width = 320, .height = 240, .dateTimeOriginal = date}));
        return path;
    }

    // Quality is the one value that varies between callers. Everything else stays equal, so
    // differing output bytes can be put down to the quality.
    static PhotoRunSettings Settings(std::uint8_t quality) {
        return PhotoRunSettings{MakeDateChoice(false, "", "dd.mm.yyyy hh:nn", true, "dd.mm.yyyy", "none"),
                                StampStyle{"rightbottom", 255, "DejaVu Sans"},
                                quality,
                                96,
                                false,
                                false,
                                {}};
    }

    // Asks until the head is prepared.
    static PreparedPhoto Next(PhotoRun& run, const std::vector<std::string>& ahead,
                              const PhotoRunSettings& settings) {
        // PhotoRun::Next returns an empty optional while the head is still being worked on, so it
        // is asked again every 2 ms with the same list. A photo that fails has to come back as
        // well, with its error set, or this loop would not end.
        for (;;) {
            if (auto photo = run.Next(ahead, settings, DateTextContext()))
                return std::move(*photo);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string folder_;
};

TEST_F(PhotoRunTest, HandsPhotosBackInListOrderWithTheCurrentSettings) {
    const std::vector<std::string> photos = {Photo("a.jpg", "2001:01:01 10:00:00"),
                                             Photo("b.jpg", "2002:02:02 10:00:00"),
                                             Photo("c.jpg", "2003:03:03 10:00:00")};
    // The callback can stay empty because the fixture's Next polls and needs no signal.
    PhotoRun run(
        2, [] {}, kAmpleBudget);
    const PreparedPhoto a = Next(run, photos, Settings(90));
    EXPECT_EQ(a.path, photos[0]);
    EXPECT_EQ(a.dateText, "01.01.2001 10:00");
    // b and c are being prepared at quality 90; the quality changes before b is taken.
    const PreparedPhoto b = Next(run, {photos[1], photos[2]}, Settings(30));
    const PreparedPhoto c = Next(run, {photos[2]}, Settings(30));
    EXPECT_EQ(b.path, photos[1]);
    EXPECT_EQ(c.path, photos[2]);
    DateTextContext context;
    for (const PreparedPhoto* photo : {&b, &c}) {
        EXPECT_EQ(photo->reached, PreparedPhoto::Stage::Encoded);
        // Encoding the same file directly at quality 30 gives the reference. Equal bytes show that
        // the result was made with the new settings, not with those in force when its preparation
        // began.
        EXPECT_EQ(photo->bytes, PreparePhoto(photo->path, Settings(30), context).bytes);
        // 320 x 240 already fits the frame, so the copy keeps the photo's size and is not
        // enlarged.
        EXPECT_EQ(photo->frameCopy.size(), QSize(320, 240));
    }
    // Guards the comparison above: if quality 90 and 30 produced the same bytes, stale results
    // would pass unnoticed.
    EXPECT_NE(a.bytes, PreparePhoto(photos[0], Settings(30), context).bytes);
}

// Lossless, the photo is not decoded whole: the frame's copy is its output decoded at the frame's
// size and turned upright. It must show what the full encode's copy shows (the upright picture
// with the date in its corner), not the photo as stored or without its date.
TEST_F(PhotoRunTest, ALosslessPhotosFrameCopyIsItsOutputTurnedUpright) {
    const std::string path = folder_ + "/turned.jpg";
    const std::vector<std::uint8_t> original = MakePhoto(
        PhotoSpec{.width = 320, .height = 240, .dateTimeOriginal = "2001:01:01 10:00:00", .orientation = 6});
    WriteFile(path, original);
    PhotoRunSettings full = Settings(100);
    PhotoRunSettings lossless = full;
    lossless.lossless = true;
    DateTextContext context;
    // The two runs differ in the lossless flag alone, and both have to reach the same frame size
    // by their different routes.
    const PreparedPhoto fullPhoto = PreparePhoto(path, full, context);
    const PreparedPhoto losslessPhoto = PreparePhoto(path, lossless, context);
    ASSERT_FALSE(losslessPhoto.error);
    EXPECT_EQ(losslessPhoto.reached, PreparedPhoto::Stage::Encoded);
    // The file is stored as 320 x 240 with orientation 6, so the upright size is 240 x 320, given
    // to FrameRect in that order.
    const QSize upright = FrameRect(240, 320).size();
    ASSERT_EQ(fullPhoto.frameCopy.size(), upright);
    ASSERT_EQ(losslessPhoto.frameCopy.size(), upright);

    // The original bytes, previewed without a stamp, serve as the background. Subtracting them
    // from either copy leaves the date plus small coding differences.
    const QImage unstamped =
        PreviewCopy(PreviewSource{std::make_shared<const std::vector<std::uint8_t>>(original), 6, upright,
                                  JpegPicture::kDefaultMaxPixels});
    const QImage a = fullPhoto.frameCopy.convertToFormat(QImage::Format_RGB32);
    const QImage b = losslessPhoto.frameCopy.convertToFormat(QImage::Format_RGB32);
    const QImage u = unstamped.convertToFormat(QImage::Format_RGB32);
    // Per pixel, the two copies agree within a few levels on average; the date (measured as how far
    // each copy's green departs from the unstamped copy's) is as strong in the one as in the other.
    long long difference = 0, fullDate = 0, losslessDate = 0;
    for (int y = 0; y < upright.height(); ++y) {
        for (int x = 0; x < upright.width(); ++x) {
            const QColor full(a.pixel(x, y)), kept(b.pixel(x, y)), plain(u.pixel(x, y));
            difference += std::abs(full.red() - kept.red()) + std::abs(full.green() - kept.green()) +
                          std::abs(full.blue() - kept.blue());
            fullDate += std::abs(full.green() - plain.green());
            losslessDate += std::abs(kept.green() - plain.green());
        }
    }
    // The average alone can't prove that the date is there: 225 x 300 is 67500 pixels, and a small
    // text hardly moves their mean. That is why the date's strength is summed separately.
    EXPECT_LT(difference / (3.0 * upright.width() * upright.height()), 4.0);
    EXPECT_GT(fullDate, 5000);
    // With fullDate at 10000, losslessDate must exceed 8000. The floor of 5000 above keeps this
    // from passing when neither copy shows a date.
    EXPECT_GT(losslessDate, fullDate * 4 / 5);
}

TEST_F(PhotoRunTest, AFailureComesBackAtItsPlaceWithWhatWasFound) {
    const std::string good = Photo("good.jpg", "2001:01:01 10:00:00");
    const std::string bad = folder_ + "/bad.jpg";
    WriteFile(bad, {'B', 'M', 0x3e, 0, 0, 0, 0, 0, 0, 0});
    PhotoRun run(
        2, [] {}, kAmpleBudget);
    // The list already holds the bad file, so its failure may happen while the good one is still
    // at the head. It must not be reported in the good one's place.
    EXPECT_FALSE(Next(run, {good, bad}, Settings(90)).error);
    const PreparedPhoto failed = Next(run, {bad}, Settings(90));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.reached, PreparedPhoto::Stage::None);
    try {
        // The worker's exception travels inside the result as an exception pointer. Rethrowing it
        // here is how its message is read on the calling thread.
        std::rethrow_exception(failed.error);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "JPEG error #53");
    }
    // Cleared work is never handed back: the next photo asked for is prepared anew.
    run.Clear();
    // good.jpg was handed out once before, and asking for it again after Clear must still work.
    EXPECT_EQ(Next(run, {good}, Settings(90)).path, good);
}

// The workers share one memory budget: a photo that needs more than all of it fails at its place
// with the budget's message and nothing else; photos that fit only one at a time all come back.
TEST_F(PhotoRunTest, PhotosShareTheMemoryBudget) {
    const std::string small = Photo("small.jpg", "2001:01:01 10:00:00");
    const std::string large = folder_ + "/large.jpg";
    WriteFile(large, MakePhoto(PhotoSpec{.width = 2400, .height = 1800}));
    const std::string after = Photo("after.jpg", "2002:02:02 10:00:00");
    const std::uint64_t smallNeed = PhotoMemoryNeed(320, 240, false, ReadFile(small).size());
    // Precondition for the budget below: at 3/2 of the small need it must lie under the large
    // photo's need. If the small photo needs 100, the budget is 150 and the large one needs more
    // than 200, while two small ones would need about 200 and have to take turns.
    ASSERT_LT(smallNeed * 2, PhotoMemoryNeed(2400, 1800, false, ReadFile(large).size()));

    PhotoRun run(
        2, [] {}, smallNeed * 3 / 2);
    EXPECT_FALSE(Next(run, {small, large, after}, Settings(90)).error);
    const PreparedPhoto failed = Next(run, {large, after}, Settings(90));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.reached, PreparedPhoto::Stage::None);
    try {
        std::rethrow_exception(failed.error);
    } catch (const std::exception& e) {
        // Just the beginning is compared, because the amounts that follow depend on the files and
        // the budget.
        EXPECT_TRUE(std::string(e.what()).starts_with("Not enough memory: the photo needs ")) << e.what();
    }
    // The refused photo must leave the budget usable, or the one behind it would never be prepared
    // and Next would keep waiting.
    const PreparedPhoto next = Next(run, {after}, Settings(90));
    EXPECT_FALSE(next.error);
    EXPECT_EQ(next.reached, PreparedPhoto::Stage::Encoded);
    EXPECT_EQ(next.dateText, "02.02.2002 10:00");
}

}  // namespace
}  // namespace stampora

int main(int argc, char** argv) {
    // Listing the tests runs this too, outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is built, so the variable has to be set
    // before it. The object must also outlive RUN_ALL_TESTS, since the tests draw text and images;
    // a platform already chosen in the environment is kept.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
