// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF reader on JPEG heads built byte by byte. Every case is read both from a file and from
// memory, and both must give the same fields and the same failure.

#include "tests/exif/exiftestutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stampora::test {
namespace {

// Builds small TIFF blocks entry by entry, wraps them in JPEG heads and checks which fields and
// which failure the EXIF reader gives back. ReadTiff is the usual path from a TiffBuilder to a
// result, while tests that need odd segments, cut files or patched bytes assemble the JPEG
// themselves and call ReadBoth. Entry order matters, because the reader walks IFD0 first and the
// sub-IFD after it, and a failure keeps what was read up to then. Tables of cases cover the
// location of the block, texts, rationals and codes, and the single tests cover the walks, offsets
// and truncation. Offsets inside a block count from its TIFF header, not from the start of the
// file.
enum : std::uint16_t {
    kImageDescription = 0x010E,
    kMake = 0x010F,
    kModel = 0x0110,
    kOrientation = 0x0112,
    kXResolution = 0x011A,
    kYResolution = 0x011B,
    kSoftware = 0x0131,
    kDateTime = 0x0132,
    kArtist = 0x013B,
    kRightsNotice = 0x8298,
    kExposureTime = 0x829A,
    kFNumber = 0x829D,
    kExifPointer = 0x8769,
    kExposureProgram = 0x8822,
    kIso = 0x8827,
    kDateTimeOriginal = 0x9003,
    kDateTimeDigitized = 0x9004,
    kCompressedBitsPerPixel = 0x9102,
    kShutterSpeed = 0x9201,
    kAperture = 0x9202,
    kMaxAperture = 0x9205,
    kMeteringMode = 0x9207,
    kLightSource = 0x9208,
    kFlash = 0x9209,
    kUserComment = 0x9286,
    kPixelX = 0xA002,
    kPixelY = 0xA003,
};

// Reported when bytes the reader cannot do without, such as the first two of the file or an IFD
// entry, lie past the end. Texts and rationals past the end are tolerated and do not give this
// message.
const std::string kReadBeyondEnd = "Read beyond end of file";
// Reported when an offset plus the start of the TIFF block comes to 2^31 or more. That differs
// from a position merely past the end of the file, where the seek succeeds and only the read comes
// up short.
const std::string kSeekRefused = "I/O error 22";

// The result becomes part of test names, where GoogleTest accepts only letters, digits and
// underscores.
std::string ByteOrderName(ByteOrder order) { return order == ByteOrder::Little ? "II" : "MM"; }

// ---- Every field at once, in both byte orders

class FullFileTest : public ::testing::TestWithParam<ByteOrder> {};

TEST_P(FullFileTest, ReadsEveryField) {
    // The builder takes the byte order for the whole block, so the same calls give two different
    // byte layouts that must read alike.
    TiffBuilder tiff(GetParam());
    tiff.Ascii(Ifd::Zero, kImageDescription, "  A photo  ")
        .Data(Ifd::Zero, kMake, kAscii, 8, BytesOf(std::string("Canon\0\0\0", 8)))
        .Ascii(Ifd::Zero, kModel, "Canon EOS 5D")
        .Short(Ifd::Zero, kOrientation, 6)
        .Rational(Ifd::Zero, kXResolution, 72, 1)
        .Rational(Ifd::Zero, kYResolution, 720, 10)
        .Ascii(Ifd::Zero, kSoftware, "Ver 1.0")
        .Ascii(Ifd::Zero, kDateTime, "2020:01:02 03:04:05")
        .Ascii(Ifd::Zero, kArtist, "Ann")
        .Ascii(Ifd::Zero, kRightsNotice, "(c) Ann")
        .Rational(Ifd::Sub, kExposureTime, 1, 125)
        .Rational(Ifd::Sub, kFNumber, 28, 10)
        .Short(Ifd::Sub, kExposureProgram, 2)
        .Short(Ifd::Sub, kIso, 400)
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2021:03:04 05:06:07")
        .Ascii(Ifd::Sub, kDateTimeDigitized, "2021:03:04 05:06:08")
        .Rational(Ifd::Sub, kCompressedBitsPerPixel, 4, 1)
        .Rational(Ifd::Sub, kShutterSpeed, 6907, 1000, kSRational)
        .Rational(Ifd::Sub, kAperture, 297, 100)
        .Rational(Ifd::Sub, kMaxAperture, 13, 4)
        .Short(Ifd::Sub, kMeteringMode, 5)
        .Short(Ifd::Sub, kLightSource, 10)
        .Short(Ifd::Sub, kFlash, 25)
        .Data(Ifd::Sub, kUserComment, kUndefined, 13, BytesOf(std::string("ASCII\0\0\0hello", 13)))
        .Short(Ifd::Sub, kPixelX, 640)
        .Long(Ifd::Sub, kPixelY, 480);
    // Build comes before the expected values because the sub-IFD's offset, used at the end of
    // them, is taken from the builder once the block is laid out.
    const Bytes block = tiff.Build();

    // The whole structure is compared, so a field that the reader sets wrongly is noticed even if
    // no line below names it.
    ExifInfo expected;
    // The two leading spaces stay and the two trailing ones go.
    expected.ImageDescription = "  A photo";
    expected.Make = "Canon";
    expected.Model = "Canon EOS 5D";
    expected.Orientation = 6;
    expected.OrientationName = "Rotated 90 right";
    expected.RightsNotice = "(c) Ann";
    expected.ExifFound = true;
    expected.DateTime = "2020:01:02 03:04:05";
    expected.DateTimeOriginal = "2021:03:04 05:06:07";
    expected.DateTimeDigitized = "2021:03:04 05:06:08";
    // The comment's 13 bytes start with an eight-byte character code, "ASCII" and three zeros.
    // Text ends at the first zero, so "hello" is not reached.
    expected.UserComment = "ASCII";
    expected.ExposureTime = "1/125 seconds";
    expected.FNumber = "2.8";
    // The stored value is an exponent: 6907/1000 = 6.907, and 2^6.907 is about 120.01, which
    // rounds to 120.
    expected.ShutterSpeedValue = "1/120 seconds";
    expected.ApertureValue = "2.97";
    expected.MaxApertureValue = "3.25";
    expected.ExposureProgram = 2;
    expected.ExposureProgramName = "Normal Program";
    expected.PixelXDimension = 640;
    expected.PixelYDimension = 480;
    expected.XResolution = 72;
    // The resolution is the numerator alone: 720/10 gives 720, not 72.
    expected.YResolution = 720;
    expected.MeteringMode = 5;
    expected.MeteringModeName = "Pattern";
    expected.LightSource = 10;
    expected.LightSourceName = "Flash";
    expected.Flash = 25;
    expected.FlashName = "Flash (Auto)";
    expected.ISOSpeedRatings = 400;
    expected.Software = "Ver 1.0";
    expected.Artist = "Ann";
    expected.CompressedBitsPerPixel = "4.0";
    expected.ExifIFDPointer = tiff.subIfdOffset;

    const ReadResult result = ReadBoth(JpegBuilder().App0().Exif(block).End().Build());
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info, expected);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, FullFileTest, ::testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const auto& info) { return ByteOrderName(info.param); });

// ---- Finding the EXIF block

Bytes MakeOnlyTiff(const std::string& make = "Nikon") {
    // The make serves as a label: its value in the result tells which of several EXIF blocks in a
    // file was read.
    return TiffBuilder().Ascii(Ifd::Zero, kMake, make).Build();
}

// The length of 6 is given because a string made from the literal alone would stop at the first
// zero and lose both zero bytes of the identifier.
Bytes ExifPayload(const Bytes& tiff) { return BytesOf(std::string("Exif\0\0", 6)) + tiff; }

// Here found means that the EXIF identifier was met, not that tags could be read. It can therefore
// be true together with an error, as in the case where the file ends right after the identifier.
struct LocateCase {
    const char* name;
    Bytes file;
    bool found;
    std::string make;
    std::string error;
};

void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.name; }

std::vector<LocateCase> LocateCases() {
    const Bytes tiff = MakeOnlyTiff();
    // The count of 42 covers the zero that separates the identifier from the packet and the zero
    // that ends the literal.
    const Bytes xmp = BytesOf(std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42));
    Bytes icc = BytesOf(std::string("ICC_PROFILE\0\1\1", 14));
    // The filler makes the segment long enough that the search has to skip it by its length. The
    // value 0x20 cannot be taken for a marker, which starts with 0xFF.
    icc.resize(214, 0x20);
    // An APP0 whose data holds an APP1 marker with an EXIF identifier and a TIFF header of its own.
    const Bytes strayApp1 = BytesOf(std::string("JFIF\0\1\2", 7)) + Bytes{0xFF, 0xE1, 0x00, 0x40} +
                            ExifPayload(MakeOnlyTiff("Stray"));
    // A file too short for its first two bytes is an error, but one that ends later while segments
    // are being skipped just has no EXIF. A segment length counts its own two bytes, so a length
    // of 1 is impossible and stops the search, even with a good EXIF segment behind it. Once the
    // identifier is found, missing TIFF bytes are an error again.
    return {
        {"App1RightAfterStartOfImage", JpegBuilder().Exif(tiff).End().Build(), true, "Nikon", ""},
        {"App1AfterJfifApp0", JpegBuilder().App0(16).Exif(tiff).End().Build(), true, "Nikon", ""},
        {"App1AtEvenPositionAfterLongerApp0", JpegBuilder().App0(30).Exif(tiff).End().Build(), true, "Nikon",
         ""},
        {"App1AfterIccApp2", JpegBuilder().App0(16).Segment(0xE2, icc).Exif(tiff).End().Build(), true,
         "Nikon", ""},
        {"App1AfterXmpApp1", JpegBuilder().Segment(0xE1, xmp).Exif(tiff).End().Build(), true, "Nikon", ""},
        {"App1TooShortForAnIdentifier", JpegBuilder().Segment(0xE1, BytesOf("Ex")).Exif(tiff).End().Build(),
         true, "Nikon", ""},
        {"MarkerInsideAnotherSegmentIsData", JpegBuilder().Segment(0xE0, strayApp1).Exif(tiff).End().Build(),
         true, "Nikon", ""},
        {"FillBytesBeforeMarker", JpegBuilder().Raw({0xFF, 0xFF}).Exif(tiff).End().Build(), true, "Nikon",
         ""},
        {"OnlyXmpApp1", JpegBuilder().App0(16).Segment(0xE1, xmp).End().Build(), false, "", ""},
        {"ExifAfterStartOfScan", JpegBuilder().App0(16).End().Exif(tiff).Build(), false, "", ""},
        {"FileEndsInsideApp0", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}, false, "", ""},
        {"FileEndsInsideIdentifier", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x20, 'E', 'x'}, false, "", ""},
        {"FileEndsInsideMarker", Bytes{0xFF, 0xD8, 0xFF}, false, "", ""},
        {"NoMarkerAfterApp0", JpegBuilder().App0(16).Raw({0x00, 0x11, 0x22, 0x33}).Build(), false, "", ""},
        {"SegmentLengthBelowTwo", JpegBuilder().Raw({0xFF, 0xE2, 0x00, 0x01}).Exif(tiff).Build(), false, "",
         ""},
        {"StartOfImageOnly", Bytes{0xFF, 0xD8}, false, "", ""},
        {"NotAJpeg", BytesOf("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"), false, "", ""},
        {"TextFile", BytesOf("Date: 2021:03:04\n"), false, "", ""},
        {"EmptyFile", Bytes{}, false, "", kReadBeyondEnd},
        {"OneByte", Bytes{0xFF}, false, "", kReadBeyondEnd},
        {"FileEndsAfterExifIdentifier",
         Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x40} + BytesOf(std::string("Exif\0\0", 6)), true, "",
         kReadBeyondEnd},
    };
}

class LocateTest : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateTest, FindsTheFirstExifApp1BeforeTheImageData) {
    const LocateCase& c = GetParam();
    const ReadResult result = ReadBoth(c.file);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.info.ExifFound, c.found);
    EXPECT_EQ(result.info.Make, c.make);
    // Without an EXIF block the result must equal a default one in each field, not just lack a
    // make.
    if (!c.found) {
        ExifInfo cleared;
        EXPECT_EQ(result.info, cleared);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocateTest, ::testing::ValuesIn(LocateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The walks over IFD0 and the sub-IFD

ReadResult ReadTiff(TiffBuilder& tiff) {
    // The builder is taken by reference so that a test can look at ifd0Offset or subIfdOffset
    // after the block has been built here.
    return ReadBoth(JpegBuilder().App0().Exif(tiff.Build()).End().Build());
}

// Writing the data area first pushes IFD0 away from its usual place at offset 8, so the reader has
// to follow the offset in the TIFF header.
TEST(IfdWalkTest, Ifd0AtAnotherOffset) {
    TiffBuilder tiff(ByteOrder::Big);
    tiff.DataFirst()
        .Ascii(Ifd::Zero, kMake, "Pentax")
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2001:02:03 04:05:06");
    const ReadResult result = ReadTiff(tiff);
    // Guards the test itself: with IFD0 at 8 the checks below would pass for a reader that ignores
    // the header's offset.
    ASSERT_NE(tiff.ifd0Offset, 8u);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.Make, "Pentax");
    EXPECT_EQ(result.info.DateTimeOriginal, "2001:02:03 04:05:06");
}

TEST(IfdWalkTest, Ifd0CountZeroWalksAHundredEntries) {
    TiffBuilder tiff;
    // The 99 fillers make Model entry 100 and Make entry 101. With a stated count of 0 the walk
    // takes in the first and stops before the second.
    for (int i = 0; i < 99; ++i) tiff.Short(Ifd::Zero, 0x0200, 1);
    tiff.Ascii(Ifd::Zero, kModel, "hundredth").Ascii(Ifd::Zero, kMake, "hundred-and-first").Ifd0CountField(0);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.Model, "hundredth");
    EXPECT_EQ(result.info.Make, "");
}

TEST(IfdWalkTest, Ifd0CountZeroStopsAtTheZeroTagAfterTheEntries) {
    TiffBuilder tiff;
    // The bytes after the two real entries start with the zero offset of a next IFD. Read as an
    // entry they give tag 0, which ends the walk long before a hundred entries.
    tiff.Ascii(Ifd::Zero, kMake, "Sony").Short(Ifd::Zero, kOrientation, 3).Ifd0CountField(0);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.Make, "Sony");
    EXPECT_EQ(result.info.Orientation, 3);
}

TEST(IfdWalkTest, SubIfdCountZeroReadsNothing) {
    TiffBuilder tiff;
    // A zero count means different things in the two tables: IFD0 is walked regardless, while the
    // sub-IFD is taken as empty. The EXIF block still counts as found.
    tiff.Ascii(Ifd::Sub, kDateTimeOriginal, "2001:02:03 04:05:06").SubCountField(0);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.info.ExifFound);
    EXPECT_EQ(result.info.DateTimeOriginal, "");
}

TEST(IfdWalkTest, TagZeroEndsIfd0ButAPointerMetBeforeStillCounts) {
    TiffBuilder tiff;
    // Pointer() fixes the place of the sub-IFD entry ahead of the zero tag. The sub-IFD is walked
    // after IFD0 ends, so the early end does not cancel it, and a zero tag ends that second walk
    // in the same way.
    tiff.Pointer()
        .Field(Ifd::Zero, 0x0000, kShort, 1, 0)
        .Ascii(Ifd::Zero, kMake, "after the end")
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2001:02:03 04:05:06")
        .Field(Ifd::Sub, 0x0000, kShort, 1, 0)
        .Ascii(Ifd::Sub, kDateTimeDigitized, "2001:02:03 04:05:07");
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.Make, "");
    EXPECT_EQ(result.info.DateTimeOriginal, "2001:02:03 04:05:06");
    EXPECT_EQ(result.info.DateTimeDigitized, "");
}

TEST(IfdWalkTest, NoPointerLeavesTheSubIfdUnread) {
    TiffBuilder tiff;
    // The sub-IFD is present in the block, but no pointer to it stands before the zero tag, so the
    // reader has no way to learn its position and the pointer field stays 0.
    tiff.Ascii(Ifd::Zero, kMake, "Olympus")
        .Field(Ifd::Zero, 0x0000, kShort, 1, 0)
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2001:02:03 04:05:06");
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.info.ExifFound);
    EXPECT_EQ(result.info.Make, "Olympus");
    EXPECT_EQ(result.info.ExifIFDPointer, 0u);
    EXPECT_EQ(result.info.DateTimeOriginal, "");
}

TEST(IfdWalkTest, EachTableRecognisesOnlyItsOwnTags) {
    TiffBuilder tiff;
    // The tags are valid and the values well formed; only the table they stand in is wrong. They
    // are passed over without an error.
    tiff.Ascii(Ifd::Zero, kDateTimeOriginal, "in IFD0")
        .Short(Ifd::Zero, kIso, 100)
        .Ascii(Ifd::Sub, kMake, "in the sub-IFD")
        .Short(Ifd::Sub, kOrientation, 6);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.info.DateTimeOriginal, "");
    EXPECT_EQ(result.info.ISOSpeedRatings, 0);
    EXPECT_EQ(result.info.Make, "");
    EXPECT_EQ(result.info.Orientation, 0);
}

TEST(IfdWalkTest, ATagMetTwiceKeepsItsLastValue) {
    TiffBuilder tiff;
    // The name belongs to the code, so it has to change with it: code 3 and its name must both be
    // replaced when 8 arrives.
    tiff.Ascii(Ifd::Zero, kMake, "First make")
        .Short(Ifd::Zero, kOrientation, 3)
        .Ascii(Ifd::Zero, kMake, "Second make")
        .Short(Ifd::Zero, kOrientation, 8)
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2001:01:01 01:01:01")
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2002:02:02 02:02:02");
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.info.Make, "Second make");
    EXPECT_EQ(result.info.Orientation, 8);
    EXPECT_EQ(result.info.OrientationName, "Rotated 90 left");
    EXPECT_EQ(result.info.DateTimeOriginal, "2002:02:02 02:02:02");
}

TEST(IfdWalkTest, SubIfdPointerBackIntoIfd0WalksIfd0OnceMore) {
    // The sub-IFD walk reads IFD0's entries with the sub-IFD's table: the date that IFD0 ignores
    // is taken then, and nothing loops.
    TiffBuilder tiff;
    // Offset 8 is where IFD0 itself starts. The second walk meets the pointer entry again, but the
    // sub-IFD's table does not act on that tag, so there is no third walk.
    tiff.Ascii(Ifd::Zero, kMake, "Loop")
        .Ascii(Ifd::Zero, kDateTimeOriginal, "2003:03:03 03:03:03")
        .Field(Ifd::Zero, kExifPointer, kLong, 1, 8);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.Make, "Loop");
    EXPECT_EQ(result.info.ExifIFDPointer, 8u);
    EXPECT_EQ(result.info.DateTimeOriginal, "2003:03:03 03:03:03");
}

// ---- Texts

struct TextCase {
    const char* name;
    std::uint16_t type;
    // The count written into the entry, which may differ from the number of stored bytes. That is
    // how a case states a text that is longer or shorter than its data.
    std::uint32_t count;
    Bytes stored;  // in the value field when four bytes or fewer, else in the data area
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

std::vector<TextCase> TextCases() {
    // Reading stops at the count or at the first zero, whichever comes first, and then spaces and
    // control characters are cut from the end. With count 19 the stored "XYZ" after the date is
    // left out, and with count 2 "ABCD" gives "AB". Up to four bytes sit in the entry's value
    // field, so "HTC" with its zero needs no offset. The list covers both places.
    return {
        {"DateOfCount20", kAscii, 20, BytesOf(std::string("2021:03:04 05:06:07\0", 20)),
         "2021:03:04 05:06:07"},
        {"DateWithoutRoomForATerminator", kAscii, 19, BytesOf("2021:03:04 05:06:07XYZ"),
         "2021:03:04 05:06:07"},
        {"PaddedWithZeros", kAscii, 8, BytesOf(std::string("Canon\0\0\0", 8)), "Canon"},
        {"StopsAtTheFirstZero", kAscii, 12, BytesOf(std::string("Fuji\0FILM\0\0\0", 12)), "Fuji"},
        {"TrailingSpacesGoLeadingStay", kAscii, 12, BytesOf(std::string("  Leica   \0\0", 12)), "  Leica"},
        {"TrailingControlCharacters", kAscii, 10, BytesOf(std::string("Ricoh\t\r\n\x01\0", 10)), "Ricoh"},
        {"ThreeLettersInTheValueField", kAscii, 4, BytesOf(std::string("HTC\0", 4)), "HTC"},
        {"TwoLettersInTheValueField", kAscii, 3, BytesOf(std::string("LG\0", 3)), "LG"},
        {"FullValueFieldWithoutTerminator", kAscii, 4, BytesOf("ABCD"), "ABCD"},
        {"CountLimitsTheValueField", kAscii, 2, BytesOf("ABCD"), "AB"},
        {"TerminatorAlone", kAscii, 1, Bytes{0}, ""},
        {"CountZero", kAscii, 0, BytesOf("ABCD"), ""},
        {"CharacterCodePrefixOfAComment", kUndefined, 16, BytesOf(std::string("ASCII\0\0\0a comment", 16)),
         "ASCII"},
        {"EightBitBytesKept", kAscii, 6, BytesOf(std::string("Caf\xE9!\0", 6)), "Caf\xE9!"},
    };
}

class TextTest : public ::testing::TestWithParam<std::tuple<TextCase, ByteOrder>> {};

TEST_P(TextTest, ReadsUpToCountOrTheFirstZeroAndTrimsTheEnd) {
    const auto& [c, order] = GetParam();
    TiffBuilder tiff(order);
    // The same bytes go into a text tag of each IFD, so one case checks that both walks treat
    // texts alike, whatever type the entry states.
    tiff.Data(Ifd::Zero, kArtist, c.type, c.count, c.stored)
        .Data(Ifd::Sub, kUserComment, c.type, c.count, c.stored);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.Artist, c.expected);
    EXPECT_EQ(result.info.UserComment, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextTest,
                         ::testing::Combine(::testing::ValuesIn(TextCases()),
                                            ::testing::Values(ByteOrder::Little, ByteOrder::Big)),
                         [](const auto& info) {
                             // The byte order is added because each case runs twice and test names
                             // within a suite must differ.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    ByteOrderName(std::get<1>(info.param));
                         });

TEST(TextEdgeTest, TextRunningIntoTheEndOfFileIsEmpty) {
    // Make points at the file's last three bytes, which hold no terminator.
    JpegBuilder head;
    head.App0();
    // Ten bytes stand between the end of the previous segment and the TIFF header: marker 2,
    // length 2 and identifier 6.
    const std::uint32_t base = static_cast<std::uint32_t>(head.Size()) + 10;
    TiffBuilder probe;
    // A trial block with offset 0 gives the size of the final one, since the value of an offset
    // does not change the length. Only then is it known where the appended bytes will lie.
    probe.Field(Ifd::Zero, kMake, kAscii, 10, 0).Ascii(Ifd::Zero, kModel, "complete");
    const std::uint32_t tailPosition = static_cast<std::uint32_t>(head.Size() + 10 + probe.Build().size());
    TiffBuilder tiff;
    tiff.Field(Ifd::Zero, kMake, kAscii, 10, tailPosition - base).Ascii(Ifd::Zero, kModel, "complete");
    const Bytes file = head.Exif(tiff.Build()).Raw(BytesOf("xyz")).Build();
    // Confirms that the three letters are the last bytes of the file, right where Make points.
    ASSERT_EQ(file.size(), tailPosition + 3);
    const ReadResult result = ReadBoth(file);
    EXPECT_EQ(result.error, "");
    // Make asks for 10 bytes and finds 3. The incomplete text is dropped rather than returned as
    // "xyz", and the walk goes on to Model.
    EXPECT_EQ(result.info.Make, "");
    EXPECT_EQ(result.info.Model, "complete");
}

TEST(TextEdgeTest, OffsetsWrapAroundAt32Bits) {
    // base + 0xFFFFFFFA wraps to base - 6: the "Exif" identifier of the segment.
    TiffBuilder tiff;
    // Those six bytes are "Exif" and two zeros, so the text stops after four letters. Without the
    // wrap-around the position would be far beyond the end of the file.
    tiff.Field(Ifd::Zero, kMake, kAscii, 10, 0xFFFFFFFAu);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.Make, "Exif");
}

TEST(TextEdgeTest, OffsetPastTheEndGivesAnEmptyText) {
    TiffBuilder tiff;
    // Position 100000 is past the end of this small file but still one that can be sought. The
    // text comes out empty without an error, unlike an offset near 2^31, which ends the read.
    tiff.Field(Ifd::Zero, kMake, kAscii, 10, 100000).Ascii(Ifd::Zero, kModel, "still read");
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.Make, "");
    EXPECT_EQ(result.info.Model, "still read");
}

TEST(TextEdgeTest, ManyEntriesPointingAtOneLongTextStayBounded) {
    // 65535 entries, each a text of count 2^32 - 1 over 70000 letters: every text stops at 65535
    // bytes, and the last entry's text is the one kept.
    constexpr std::uint32_t kEntries = 65535;
    // The sum is the TIFF header (8), the entry count (2), twelve bytes per entry and the next-IFD
    // offset (4): 786434, the first byte after IFD0.
    constexpr std::uint32_t kDataOffset = 8 + 2 + 12 * kEntries + 4;
    TiffBuilder tiff;
    for (std::uint32_t i = 0; i < kEntries; ++i)
        tiff.Field(Ifd::Zero, kMake, kAscii, 0xFFFFFFFFu, kDataOffset);
    Bytes block = tiff.Build();
    // The entries carry a raw offset and no data of their own, so the block ends exactly where
    // they point and the letters can be appended there.
    ASSERT_EQ(block.size(), kDataOffset);
    block.resize(block.size() + 70000, 'a');
    block.push_back(0);
    // The segment is written by hand because the block is far longer than a two-byte length can
    // state. The reader follows the offsets past the stated end of the segment, limited by the
    // file alone.
    const Bytes file = JpegBuilder().Raw({0xFF, 0xE1, 0xFF, 0xFF}).Raw(ExifPayload(block)).Build();
    const ReadResult result = ReadBoth(file);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.Make, std::string(65535, 'a'));
}

// ---- Rationals and their texts

struct RationalCase {
    const char* name;
    std::uint16_t tag;
    std::uint32_t numerator;
    std::uint32_t denominator;
    // A pointer to a member lets one test body check whichever text field belongs to the tag.
    std::string ExifInfo::*field;
    std::string expected;
};

void PrintTo(const RationalCase& c, std::ostream* os) { *os << c.name; }

std::vector<RationalCase> RationalCases() {
    // Exposure times keep numerator and denominator as stored, except that millionths give 0.
    // F-numbers, apertures and bits per pixel are rounded half up to two decimals and then lose
    // one trailing zero: 4/1 gives 4.00 and so "4.0", while 5/8 = 0.625 gives "0.63". Shutter
    // speeds take the value as an exponent of two: 3/2 gives 2^1.5 = 2.83 and so "1/3 seconds". A
    // result too large for a number, as with 2^20000, leaves an empty text.
    return {
        {"ExposureFraction", kExposureTime, 1, 125, &ExifInfo::ExposureTime, "1/125 seconds"},
        {"ExposureNotReduced", kExposureTime, 10, 125, &ExifInfo::ExposureTime, "10/125 seconds"},
        {"ExposureMillionthsGiveZero", kExposureTime, 4000, 1000000, &ExifInfo::ExposureTime, "0 seconds"},
        {"ExposureZeroDenominator", kExposureTime, 5, 0, &ExifInfo::ExposureTime, "5/0 seconds"},
        {"ExposureLargestNumbers", kExposureTime, 4294967295u, 4294967295u, &ExifInfo::ExposureTime,
         "4294967295/4294967295 seconds"},
        {"FNumberDropsOneTrailingZero", kFNumber, 28, 10, &ExifInfo::FNumber, "2.8"},
        {"FNumberWhole", kFNumber, 4, 1, &ExifInfo::FNumber, "4.0"},
        {"FNumberTwoDecimals", kFNumber, 13, 4, &ExifInfo::FNumber, "3.25"},
        {"FNumberZero", kFNumber, 0, 1, &ExifInfo::FNumber, "0.0"},
        {"FNumberZeroOverZero", kFNumber, 0, 0, &ExifInfo::FNumber, ""},
        {"FNumberHalfRoundsUp", kFNumber, 1, 8, &ExifInfo::FNumber, "0.13"},
        {"FNumberHalfRoundsUpAgain", kFNumber, 5, 8, &ExifInfo::FNumber, "0.63"},
        {"FNumberHalfOfAHundredth", kFNumber, 1, 200, &ExifInfo::FNumber, "0.01"},
        {"FNumberBelowHalfOfAHundredth", kFNumber, 1, 201, &ExifInfo::FNumber, "0.0"},
        {"FNumberRoundsDown", kFNumber, 1, 3, &ExifInfo::FNumber, "0.33"},
        {"FNumberLargest", kFNumber, 4294967295u, 1, &ExifInfo::FNumber, "4294967295.0"},
        {"Aperture", kAperture, 297, 100, &ExifInfo::ApertureValue, "2.97"},
        {"MaxAperture", kMaxAperture, 10, 3, &ExifInfo::MaxApertureValue, "3.33"},
        {"CompressedBitsPerPixel", kCompressedBitsPerPixel, 5, 2, &ExifInfo::CompressedBitsPerPixel, "2.5"},
        {"ShutterOneTwentieth", kShutterSpeed, 6907, 1000, &ExifInfo::ShutterSpeedValue, "1/120 seconds"},
        {"ShutterWholeApex", kShutterSpeed, 10, 1, &ExifInfo::ShutterSpeedValue, "1/1024 seconds"},
        {"ShutterRoundsHalfUp", kShutterSpeed, 3, 2, &ExifInfo::ShutterSpeedValue, "1/3 seconds"},
        {"ShutterZero", kShutterSpeed, 0, 1, &ExifInfo::ShutterSpeedValue, "1/1 seconds"},
        {"ShutterZeroDenominator", kShutterSpeed, 5, 0, &ExifInfo::ShutterSpeedValue, "1/1 seconds"},
        {"ShutterNegativeReadUnsigned", kShutterSpeed, 0xFFFFFFFDu, 1, &ExifInfo::ShutterSpeedValue,
         "1 seconds"},
        {"Shutter65535", kShutterSpeed, 65535, 1, &ExifInfo::ShutterSpeedValue, "1 seconds"},
        {"ShutterHugeButFinite", kShutterSpeed, 100, 1, &ExifInfo::ShutterSpeedValue,
         "1/1267650600228229401496703205376 seconds"},
        {"ShutterOverflow", kShutterSpeed, 20000, 1, &ExifInfo::ShutterSpeedValue, ""},
    };
}

class RationalTest : public ::testing::TestWithParam<std::tuple<RationalCase, ByteOrder>> {};

TEST_P(RationalTest, MakesItsText) {
    const auto& [c, order] = GetParam();
    TiffBuilder tiff(order);
    // Shutter speed is written with the signed type that its tag normally has. The case with
    // numerator 0xFFFFFFFD shows that the reader takes the numerator as unsigned even so.
    tiff.Rational(Ifd::Sub, c.tag, c.numerator, c.denominator,
                  c.tag == kShutterSpeed ? kSRational : kRational);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    // The member pointer applies to result.info, because the plain dot binds tighter than the
    // pointer-to-member operator.
    EXPECT_EQ(result.info.*c.field, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RationalTest,
                         ::testing::Combine(::testing::ValuesIn(RationalCases()),
                                            ::testing::Values(ByteOrder::Little, ByteOrder::Big)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    ByteOrderName(std::get<1>(info.param));
                         });

TEST(RationalEdgeTest, ResolutionKeepsTheNumeratorOnly) {
    TiffBuilder tiff(ByteOrder::Big);
    // The pair 72/1 cannot tell a numerator from a quotient, but 720/10 can: a division would give
    // 72.
    tiff.Rational(Ifd::Zero, kXResolution, 72, 1).Rational(Ifd::Zero, kYResolution, 720, 10);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.info.XResolution, 72u);
    EXPECT_EQ(result.info.YResolution, 720u);
}

TEST(RationalEdgeTest, UnreadableValuesAreAbsorbed) {
    TiffBuilder tiff;
    // The offsets of 100000 are past the end and are absorbed one by one, each leaving its own
    // kind of text. The aperture entry has to come after them and before the date, since its
    // refused seek stops the walk and the missing date shows that it did.
    tiff.Field(Ifd::Zero, kXResolution, kRational, 1, 100000)
        .Field(Ifd::Sub, kExposureTime, kRational, 1, 100000)
        .Field(Ifd::Sub, kFNumber, kRational, 1, 100000)
        .Field(Ifd::Sub, kShutterSpeed, kSRational, 1, 100000)
        .Field(Ifd::Sub, kAperture, kRational, 1, 0x7FFFFFF0u)  // a refused seek ends the read
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2004:04:04 04:04:04");
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, kSeekRefused);
    EXPECT_EQ(result.info.XResolution, 0u);
    // The unit is added even though no fraction could be read.
    EXPECT_EQ(result.info.ExposureTime, " seconds");
    EXPECT_EQ(result.info.FNumber, "");
    // An unreadable exponent counts as 0, and 2^0 = 1, the same text as for a stored zero.
    EXPECT_EQ(result.info.ShutterSpeedValue, "1/1 seconds");
    EXPECT_EQ(result.info.ApertureValue, "");
    EXPECT_EQ(result.info.DateTimeOriginal, "");
}

TEST(RationalEdgeTest, ShutterAbsorbsEvenARefusedSeek) {
    TiffBuilder tiff;
    // The offset that ends the read for an aperture does not end it here. The text is empty, not
    // "1/1 seconds" as for an offset past the end, and the date after it shows that the walk
    // continued.
    tiff.Field(Ifd::Sub, kShutterSpeed, kSRational, 1, 0x7FFFFFF0u)
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2004:04:04 04:04:04");
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.ShutterSpeedValue, "");
    EXPECT_EQ(result.info.DateTimeOriginal, "2004:04:04 04:04:04");
}

TEST(RationalEdgeTest, LongResolutionInTheValueFieldIsTheNumber) {
    TiffBuilder tiff(ByteOrder::Big);
    // A LONG fits the four-byte value field, so that field holds the number itself and not an
    // offset to a rational. A SHORT fills only two of the bytes, which is too little for the
    // resolution, and the field stays 0.
    tiff.Long(Ifd::Zero, kXResolution, 300).Short(Ifd::Zero, kYResolution, 300);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.info.XResolution, 300u);
    EXPECT_EQ(result.info.YResolution, 0u);  // two bytes of data cannot give four
}

// ---- Codes, their names, and the widths of numbers

struct CodeCase {
    const char* name;
    std::uint16_t tag;
    std::uint16_t type;
    // Wide enough for a LONG, so that a case can hold more than the single byte that the result
    // keeps.
    std::uint32_t value;
    // Together with the next member this selects the field pair to check: the one-byte code and
    // the text made from it.
    std::uint8_t ExifInfo::*code;
    std::string ExifInfo::*nameField;
    std::uint8_t expectedCode;
    std::string expectedName;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

std::vector<CodeCase> CodeCases() {
    // These short names pair each code with its text, O with ON and so on, so that a case fits on
    // one row of the table.
    const auto O = &ExifInfo::Orientation;
    const auto ON = &ExifInfo::OrientationName;
    const auto E = &ExifInfo::ExposureProgram;
    const auto EN = &ExifInfo::ExposureProgramName;
    const auto M = &ExifInfo::MeteringMode;
    const auto MN = &ExifInfo::MeteringModeName;
    const auto L = &ExifInfo::LightSource;
    const auto LN = &ExifInfo::LightSourceName;
    const auto F = &ExifInfo::Flash;
    const auto FN = &ExifInfo::FlashName;
    // The code kept is the low byte: 0x0106 gives 6. What the name is made from depends on the tag
    // and type. Orientation uses the low byte even for a LONG, so 0x10003 is named as 3. Exposure
    // program and metering mode use the whole LONG: 258 keeps code 2 but is "Unknown". A SHORT is
    // cut first, so metering mode 0x01FF is named as 255, "Other".
    return {
        {"Orientation1", kOrientation, kShort, 1, O, ON, 1, "Normal"},
        {"Orientation2", kOrientation, kShort, 2, O, ON, 2, "Mirrored"},
        {"Orientation3", kOrientation, kShort, 3, O, ON, 3, "Rotated 180"},
        {"Orientation4", kOrientation, kShort, 4, O, ON, 4, "Rotated 180, mirrored"},
        {"Orientation5", kOrientation, kShort, 5, O, ON, 5, "Rotated 90 left, mirrored"},
        {"Orientation6", kOrientation, kShort, 6, O, ON, 6, "Rotated 90 right"},
        {"Orientation7", kOrientation, kShort, 7, O, ON, 7, "Rotated 90 right, mirrored"},
        {"Orientation8", kOrientation, kShort, 8, O, ON, 8, "Rotated 90 left"},
        {"Orientation0", kOrientation, kShort, 0, O, ON, 0, "Unknown"},
        {"Orientation9", kOrientation, kShort, 9, O, ON, 9, "Unknown"},
        {"OrientationLowByteOfShort", kOrientation, kShort, 0x0106, O, ON, 6, "Rotated 90 right"},
        {"OrientationLowByteOfLong", kOrientation, kLong, 0x10003, O, ON, 3, "Rotated 180"},
        {"ExposureProgram2", kExposureProgram, kShort, 2, E, EN, 2, "Normal Program"},
        {"ExposureProgram8", kExposureProgram, kShort, 8, E, EN, 8, "Landscape Mode"},
        {"ExposureProgram0", kExposureProgram, kShort, 0, E, EN, 0, "Unknown"},
        {"ExposureProgram9", kExposureProgram, kShort, 9, E, EN, 9, "Unknown"},
        {"ExposureProgramNameByWholeLong", kExposureProgram, kLong, 258, E, EN, 2, "Unknown"},
        {"MeteringMode5", kMeteringMode, kShort, 5, M, MN, 5, "Pattern"},
        {"MeteringMode2", kMeteringMode, kShort, 2, M, MN, 2, "Center Weighted Average"},
        {"MeteringMode255", kMeteringMode, kShort, 255, M, MN, 255, "Other"},
        {"MeteringMode7", kMeteringMode, kShort, 7, M, MN, 7, "Unknown"},
        {"MeteringModeShortCutTo255", kMeteringMode, kShort, 0x01FF, M, MN, 255, "Other"},
        {"MeteringModeNameByWholeLong", kMeteringMode, kLong, 0x1FF, M, MN, 255, "Unknown"},
        {"LightSource10", kLightSource, kShort, 10, L, LN, 10, "Flash"},
        {"LightSource2", kLightSource, kShort, 2, L, LN, 2, "Flourescent"},
        {"LightSource21", kLightSource, kShort, 21, L, LN, 21, "D65"},
        {"LightSource4", kLightSource, kShort, 4, L, LN, 4, "Unknown"},
        {"LightSource255", kLightSource, kShort, 255, L, LN, 255, "Other"},
        {"Flash25", kFlash, kShort, 25, F, FN, 25, "Flash (Auto)"},
        {"Flash1", kFlash, kShort, 1, F, FN, 1, "Flash"},
        {"Flash5", kFlash, kShort, 5, F, FN, 5, "Flash No Strobe"},
        {"Flash7", kFlash, kShort, 7, F, FN, 7, "Flash Strobe"},
        {"Flash16", kFlash, kShort, 16, F, FN, 16, "No Flash"},
        {"Flash9", kFlash, kShort, 9, F, FN, 9, "No Flash"},
    };
}

class CodeTest : public ::testing::TestWithParam<std::tuple<CodeCase, ByteOrder>> {};

TEST_P(CodeTest, KeepsTheLowByteAndNamesIt) {
    const auto& [c, order] = GetParam();
    TiffBuilder tiff(order);
    // Among these tags only orientation belongs to IFD0. Written into the other table, a tag would
    // be ignored and its code would stay 0.
    const Ifd ifd = c.tag == kOrientation ? Ifd::Zero : Ifd::Sub;
    // The SHORT cases have values up to 0x01FF, so the cast drops nothing and the cut to one byte
    // is left to the reader.
    if (c.type == kShort)
        tiff.Short(ifd, c.tag, static_cast<std::uint16_t>(c.value));
    else
        tiff.Long(ifd, c.tag, c.value);
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.info.*c.code, c.expectedCode);
    EXPECT_EQ(result.info.*c.nameField, c.expectedName);
}

INSTANTIATE_TEST_SUITE_P(Cases, CodeTest,
                         ::testing::Combine(::testing::ValuesIn(CodeCases()),
                                            ::testing::Values(ByteOrder::Little, ByteOrder::Big)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    ByteOrderName(std::get<1>(info.param));
                         });

class NumberWidthTest : public ::testing::TestWithParam<ByteOrder> {};

TEST_P(NumberWidthTest, DimensionsAndIsoKeepSixteenBits) {
    TiffBuilder shorts(GetParam());
    // The value 65535 is the largest SHORT and would show both a cut to one byte and a reading as
    // a negative number.
    shorts.Short(Ifd::Sub, kPixelX, 640).Short(Ifd::Sub, kPixelY, 65535).Short(Ifd::Sub, kIso, 400);
    ReadResult result = ReadTiff(shorts);
    EXPECT_EQ(result.info.PixelXDimension, 640u);
    EXPECT_EQ(result.info.PixelYDimension, 65535u);
    EXPECT_EQ(result.info.ISOSpeedRatings, 400);

    // A fresh builder is needed, as the first one still holds the SHORT entries.
    TiffBuilder longs(GetParam());
    longs.Long(Ifd::Sub, kPixelX, 100000).Long(Ifd::Sub, kPixelY, 480).Long(Ifd::Sub, kIso, 70000);
    result = ReadTiff(longs);
    EXPECT_EQ(result.info.PixelXDimension, 100000u);
    EXPECT_EQ(result.info.PixelYDimension, 480u);
    // 70000 - 65536 = 4464: the ISO value keeps 16 bits even from a LONG, while the width above
    // keeps its full 100000.
    EXPECT_EQ(result.info.ISOSpeedRatings, 70000 & 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, NumberWidthTest, ::testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const auto& info) { return ByteOrderName(info.param); });

// ---- Failures that end the read, and what they leave

TEST(FailureTest, BadIfd0Offsets) {
    TiffBuilder past;
    // Bytes 4 to 7 of the TIFF header hold the offset of IFD0, low byte first in this block.
    // Overwriting them after Build leaves a sound IFD0 that the header no longer points to.
    Bytes block = past.Ascii(Ifd::Zero, kMake, "Nikon").Build();
    block[4] = 0x00;
    block[5] = 0x10;
    block[6] = 0x00;
    block[7] = 0x00;  // IFD0 at 4096
    ReadResult result = ReadBoth(JpegBuilder().Exif(block).Build());
    // A missing IFD ends the read with an error, whereas a text at such a position would just be
    // empty. The found flag is set already, since the identifier comes before the TIFF header.
    EXPECT_EQ(result.error, kReadBeyondEnd);
    EXPECT_TRUE(result.info.ExifFound);

    block[4] = 0x00;
    block[5] = 0x00;
    block[6] = 0x00;
    block[7] = 0x80;  // base + 2^31
    result = ReadBoth(JpegBuilder().Exif(block).Build());
    EXPECT_EQ(result.error, kSeekRefused);
    EXPECT_TRUE(result.info.ExifFound);
}

TEST(FailureTest, BadSubIfdPointersKeepIfd0) {
    // The two pointers fail in different ways: 0x1000 is a position past the end of the small
    // file, where the read fails, and 0x7FFFFFF0 plus the start of the block reaches 2^31, where
    // the seek is refused.
    for (const auto& [pointer, error] :
         {std::pair{0x1000u, kReadBeyondEnd}, std::pair{0x7FFFFFF0u, kSeekRefused}}) {
        TiffBuilder tiff(ByteOrder::Big);
        tiff.Ascii(Ifd::Zero, kMake, "Nikon")
            .Short(Ifd::Zero, kOrientation, 6)
            .Field(Ifd::Zero, kExifPointer, kLong, 1, pointer);
        const ReadResult result = ReadTiff(tiff);
        EXPECT_EQ(result.error, error);
        // IFD0 is read to its end before the pointer is followed, so its fields are complete. The
        // pointer is kept as stored although it leads nowhere.
        EXPECT_EQ(result.info.Make, "Nikon");
        EXPECT_EQ(result.info.Orientation, 6);
        EXPECT_EQ(result.info.ExifIFDPointer, pointer);
    }
}

TEST(FailureTest, RefusedTextSeekKeepsWhatCameBefore) {
    TiffBuilder tiff;
    // Make appears twice, first readable and then with an offset that cannot be sought. The
    // failure must not blank the earlier value, and Artist behind it must stay unread.
    tiff.Ascii(Ifd::Zero, kModel, "Canon EOS 5D")
        .Ascii(Ifd::Zero, kMake, "Canon")
        .Field(Ifd::Zero, kMake, kAscii, 10, 0x7FFFFFF0u)
        .Ascii(Ifd::Zero, kArtist, "after the failure");
    const ReadResult result = ReadTiff(tiff);
    EXPECT_EQ(result.error, kSeekRefused);
    EXPECT_EQ(result.info.Model, "Canon EOS 5D");
    EXPECT_EQ(result.info.Make, "Canon");
    EXPECT_EQ(result.info.Artist, "");
}

TEST(FailureTest, HugeEntryCountRunsIntoTheEndOfFile) {
    TiffBuilder tiff;
    // End() is left out on purpose below. Behind the two entries lie the next-IFD offset (4 bytes)
    // and "Nikon" with its zero (6), ten bytes where a third entry needs twelve. The walk thus
    // meets the end of the file before it can take the zero offset for tag 0.
    tiff.Ascii(Ifd::Zero, kMake, "Nikon").Short(Ifd::Zero, kOrientation, 3).Ifd0CountField(65535);
    const ReadResult result = ReadBoth(JpegBuilder().Exif(tiff.Build()).Build());
    EXPECT_EQ(result.error, kReadBeyondEnd);
    EXPECT_EQ(result.info.Orientation, 3);
}

TEST(FailureTest, FileCutInsideIfd0) {
    TiffBuilder tiff;
    // "Ann" with its zero is four bytes and lives inside its entry, so it survives a cut that
    // removes the data area. The model name is longer and would need that area.
    tiff.Short(Ifd::Zero, kOrientation, 8)
        .Ascii(Ifd::Zero, kArtist, "Ann")
        .Ascii(Ifd::Zero, kModel, "a model name")
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2005:05:05 05:05:05");
    JpegBuilder head;
    head.App0();
    const std::size_t base = head.Size() + 10;
    Bytes file = head.Exif(tiff.Build()).Build();
    // What remains of the block is the header (8), the count (2), two entries (24) and 5 of the
    // third entry's 12 bytes, 39 in all.
    file.resize(base + 8 + 2 + 2 * 12 + 5);  // inside the third entry
    const ReadResult result = ReadBoth(file);
    EXPECT_EQ(result.error, kReadBeyondEnd);
    EXPECT_TRUE(result.info.ExifFound);
    EXPECT_EQ(result.info.Orientation, 8);
    EXPECT_EQ(result.info.Artist, "Ann");
    EXPECT_EQ(result.info.Model, "");
}

TEST(FailureTest, FileCutInsideSubIfdKeepsIfd0Texts) {
    TiffBuilder tiff(ByteOrder::Big);
    // With the data area ahead of both tables, the texts of IFD0 lie before the cut. In the usual
    // layout they could be lost with the sub-IFD.
    tiff.DataFirst()
        .Ascii(Ifd::Zero, kMake, "Canon")
        .Ascii(Ifd::Zero, kModel, "Canon EOS 5D")
        .Short(Ifd::Sub, kIso, 800)
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2005:05:05 05:05:05");
    JpegBuilder head;
    // No APP0 here: the builder holds just the two-byte start of image, so the TIFF header is at
    // 12.
    const std::size_t base = head.Size() + 10;
    Bytes file = head.Exif(tiff.Build()).Build();
    // The offset is valid because Build ran in the line before the cut. The cut keeps the
    // sub-IFD's count (2), its first entry (12) and half of the second, so the ISO value is read
    // and the date is not.
    file.resize(base + tiff.subIfdOffset + 2 + 12 + 6);  // inside the second sub-IFD entry
    const ReadResult result = ReadBoth(file);
    EXPECT_EQ(result.error, kReadBeyondEnd);
    EXPECT_EQ(result.info.Make, "Canon");
    EXPECT_EQ(result.info.Model, "Canon EOS 5D");
    EXPECT_EQ(result.info.ISOSpeedRatings, 800);
    EXPECT_EQ(result.info.DateTimeOriginal, "");
}

TEST(FailureTest, CutAnywhereGivesAResultOrReadBeyondEnd) {
    TiffBuilder tiff(ByteOrder::Big);
    tiff.Ascii(Ifd::Zero, kMake, "Canon")
        .Short(Ifd::Zero, kOrientation, 6)
        .Rational(Ifd::Zero, kXResolution, 72, 1)
        .Ascii(Ifd::Sub, kDateTimeOriginal, "2021:03:04 05:06:07")
        .Rational(Ifd::Sub, kExposureTime, 1, 60)
        .Rational(Ifd::Sub, kShutterSpeed, 6, 1, kSRational);
    const Bytes whole = JpegBuilder().App0().Exif(tiff.Build()).End().Build();
    // The uncut file has to read without error first; otherwise failures at the cuts would say
    // nothing about the cutting.
    const ReadResult complete = ReadBoth(whole);
    ASSERT_EQ(complete.error, "");
    ASSERT_EQ(complete.info.DateTimeOriginal, "2021:03:04 05:06:07");
    // Sizes run from 0 to one byte short of the whole, so cuts fall inside markers, lengths, the
    // TIFF header, entries and data alike.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        const ReadResult result =
            ReadBoth(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        // A cut may leave a usable result or run into the end of the file. The stored offsets are
        // small, so a refused seek would mean that the reader made a position out of bytes it did
        // not have.
        EXPECT_TRUE(result.error.empty() || result.error == kReadBeyondEnd) << result.error;
    }
}

}  // namespace
}  // namespace stampora::test
