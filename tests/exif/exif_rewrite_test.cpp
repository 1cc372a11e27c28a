// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF block's rewriting for a stamped photo: patched in place, thumbnail gone, and refused
// whenever the block's own offsets cannot be trusted.

#include "exif/exifrewrite.h"
#include "tests/exif/jpegbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <string>

namespace stampora::test {
namespace {

// The tags whose values the rewriting is expected to change. Orientation is placed in IFD0 and the
// two pixel sizes in the sub-IFD, so their expected positions are worked out from different IFD
// offsets.
constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kPixelX = 0xA002;
constexpr std::uint16_t kPixelY = 0xA003;

class ExifRewrite : public ::testing::TestWithParam<ByteOrder> {};

// The same block with the orientation, the sizes and the thumbnail link changed, and nothing else.
TEST_P(ExifRewrite, PatchesInPlaceAndCutsTheThumbnailOff) {
    TiffBuilder tiff(GetParam());
    // Orientation goes in first although 0x010F is the lower tag. The offsets below count on that:
    // Orientation is entry 0 of IFD0, the text entry 1 and the sub-IFD pointer entry 2.
    tiff.Short(Ifd::Zero, kOrientation, 6)
        .Ascii(Ifd::Zero, 0x010F, "Example")
        .Short(Ifd::Sub, kPixelX, 4000)
        .Long(Ifd::Sub, kPixelY, 3000)
        .Ascii(Ifd::Sub, 0x9003, "2021:03:04 05:06:07")
        .Thumbnail(Bytes(300, 0xAB));
    const Bytes block = tiff.Build();
    // Orientation 6 means a quarter turn, so the stored 4000 by 3000 becomes 3000 by 4000 once
    // upright. The two numbers passed are the output's width and height, in that order.
    const Bytes out = UprightExifBlock(block, 3000, 4000);

    // The thumbnail ends the block and is cut off; IFD1 lies before the texts and is cleared.
    Bytes expected(block.begin(), block.begin() + tiff.thumbnailOffset);
    // Writes a number into the expected bytes in the block's own byte order and at the field's own
    // width. A SHORT thus touches two of the four value bytes, and the final comparison shows that
    // the other two were left alone.
    auto put = [&](std::size_t at, std::uint32_t value, int size) {
        const Bytes number = tiff.Number(value, size);
        std::copy(number.begin(), number.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // An IFD is a two-byte count, then twelve-byte entries, then a four-byte link to the next IFD.
    // An entry's value field starts at its byte 8, so entry 0's value is at 2 + 8 and the link
    // after three entries is at 2 + 36.
    put(tiff.ifd0Offset + 2 + 8, 1, 2);            // Orientation
    put(tiff.ifd0Offset + 2 + 12 * 3, 0, 4);       // no next IFD
    put(tiff.subIfdOffset + 2 + 8, 3000, 2);       // PixelXDimension
    put(tiff.subIfdOffset + 2 + 12 + 8, 4000, 4);  // PixelYDimension
    // IFD1 holds two entries, so 2 + 24 + 4 = 30 bytes are zeroed. It can't be cut off here
    // because the texts follow it and the entries' offsets to them must stay valid.
    std::fill(expected.begin() + tiff.ifd1Offset, expected.begin() + tiff.ifd1Offset + 2 + 2 * 12 + 4, 0);
    // This checks the built input, not the result: the comparison below assumes a thumbnail at an
    // even offset, so the test stops here if the layout ever changes.
    ASSERT_EQ(tiff.thumbnailOffset % 2, 0u);
    EXPECT_EQ(out, expected);
}

// For a picture that keeps its stored pixels: only the thumbnail goes; orientation and sizes stay.
TEST_P(ExifRewrite, WithoutThumbnailKeepsOrientationAndSizes) {
    TiffBuilder tiff(GetParam());
    tiff.Short(Ifd::Zero, kOrientation, 6)
        .Short(Ifd::Sub, kPixelX, 4000)
        .Long(Ifd::Sub, kPixelY, 3000)
        .Thumbnail(Bytes(300, 0xAB));
    // No texts this time, so nothing is stored between IFD1 and the thumbnail. That is what lets
    // the expected block end at IFD1 instead of keeping a zeroed one.
    const Bytes block = tiff.Build();
    const Bytes out = ExifBlockWithoutThumbnail(block);

    // IFD1 and the thumbnail end the block: both are cut off, and IFD0 links to nothing after it.
    Bytes expected(block.begin(), block.begin() + tiff.ifd1Offset);
    // IFD0 has two entries here, Orientation and the sub-IFD pointer, which puts its link at 2 +
    // 24 = 26 bytes from its start. The link must become zero, or it would point past the
    // shortened block.
    const Bytes noNext = tiff.Number(0, 4);
    std::copy(noNext.begin(), noNext.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(tiff.ifd0Offset + 2 + 12 * 2));
    EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ExifRewrite, ::testing::Values(ByteOrder::Little, ByteOrder::Big));

TEST(OrientationOnlyExif, HoldsOneShortEntry) {
    // The result is 26 bytes: an 8-byte big-endian header, the entry count, one 12-byte entry and
    // a zero link. The orientation is the SHORT at bytes 18 and 19, so byte 19 is its low byte,
    // which goes from 7 to 1 below.
    const Bytes block = OrientationOnlyExifBlock(7);
    EXPECT_EQ(block, (Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                            3,   0,   0, 0,  1, 0, 7, 0, 0, 0, 0,    0,    0}));
    // It stands the same checks as any block.
    EXPECT_EQ(UprightExifBlock(block, 1, 1)[19], 1);
}

// A thumbnail followed by data that something may still point to is cleared, never cut off.
TEST(ExifRewriteThumbnail, ClearedInPlaceWhenOtherDataFollows) {
    TiffBuilder tiff;
    tiff.Short(Ifd::Zero, kOrientation, 3).Thumbnail(Bytes(64, 0xAB));
    Bytes block = tiff.Build();
    // Added after the build, so no offset or length in the block accounts for these four bytes.
    // The thumbnail is then no longer the last thing in the block.
    block.insert(block.end(), {'t', 'a', 'i', 'l'});  // bytes no walked tag names
    const Bytes out = UprightExifBlock(block, 10, 10);
    // Equal size shows that nothing was cut, and has to hold before the iterators below are formed
    // from offsets of the input.
    ASSERT_EQ(out.size(), block.size());
    EXPECT_EQ(Bytes(out.begin() + tiff.thumbnailOffset, out.begin() + tiff.thumbnailOffset + 64),
              Bytes(64, 0));
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), BytesOf("tail"));
}

// The entries of the IFD at `offset`: tag to its type, count and value field.
struct EntryFields {
    std::uint16_t type;
    // The field is the raw four bytes read as one number, whether they hold the value itself or an
    // offset to it. Comparing it therefore also shows that offsets to values stored apart didn't
    // move.
    std::uint32_t count, field;
    bool operator==(const EntryFields&) const = default;
};
// The map compares entries by tag and ignores their order in the IFD. If a tag occurred twice, the
// later entry would replace the earlier one.
std::map<std::uint16_t, EntryFields> EntriesAt(const Bytes& block, std::uint32_t offset, ByteOrder order) {
    // Puts a number together byte by byte. The bytes 0F A0 give 0x0FA0 = 4000 in big-endian order
    // and 0xA00F in little-endian order. Reading past the end throws through at() instead of
    // returning stray memory.
    const auto number = [&](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= std::uint32_t{block.at(at + i)}
                     << (order == ByteOrder::Little ? 8 * i : 8 * (size - 1 - i));
        return value;
    };
    std::map<std::uint16_t, EntryFields> entries;
    const std::uint32_t count = number(offset, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = offset + 2 + 12 * i;
        entries[static_cast<std::uint16_t>(number(at, 2))] = {static_cast<std::uint16_t>(number(at + 2, 2)),
                                                              number(at + 4, 4), number(at + 8, 4)};
    }
    return entries;
}

struct OddTagCase {
    const char* name;
    Ifd ifd;
    std::uint16_t tag, type;
    // The field is given as a raw number: for a value of more than four bytes it is an offset into
    // the block, otherwise it holds the value.
    std::uint32_t count, field;
    // The entry afterwards, given how a SHORT stands in the value field.
    std::function<EntryFields(std::function<std::uint32_t(std::uint32_t)>)> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the object's bytes.
void PrintTo(const OddTagCase& c, std::ostream* os) { *os << c.name; }

class OddTag : public ::testing::TestWithParam<std::tuple<OddTagCase, ByteOrder>> {};

// A size or orientation tag that is not one SHORT or LONG value (two values, a RATIONAL) becomes
// one holding the output's number: the block and every other tag stay.
TEST_P(OddTag, IsMadeOneValueAndTheBlockKept) {
    const auto& [c, order] = GetParam();
    TiffBuilder tiff(order);
    tiff.Ascii(Ifd::Zero, 0x010F, "Example").Ascii(Ifd::Zero, 0x0110, "Test Camera");
    // A case for IFD0 brings its own tag instead of the usual Orientation. The ImageWidth case
    // thus has no Orientation at all, and the comparison below expects that none is added.
    if (c.ifd == Ifd::Zero)
        tiff.Field(Ifd::Zero, c.tag, c.type, c.count, c.field);
    else
        tiff.Short(Ifd::Zero, kOrientation, 6);
    tiff.Ascii(Ifd::Sub, 0x9003, "2021:03:04 05:06:07");
    if (c.ifd == Ifd::Sub)
        tiff.Field(Ifd::Sub, c.tag, c.type, c.count, c.field);
    tiff.Short(Ifd::Sub, kPixelY, 3000).Thumbnail(Bytes(100, 0xAB));
    const Bytes block = tiff.Build();
    const Bytes out = UprightExifBlock(block, 3000, 4000);

    // A SHORT stands first in its value field.
    const auto shortField = [order = order](std::uint32_t value) {
        // For 3000 = 0x0BB8 the field reads 0x00000BB8 in little-endian order and 0x0BB80000 in
        // big-endian order. The other half is zero, so a second SHORT that stood there must be
        // gone.
        return order == ByteOrder::Little ? value : value << 16;
    };
    // The expectation starts from the input's own entries and changes only the tags that should
    // differ, so any other altered, lost or added entry fails the comparison.
    std::map<std::uint16_t, EntryFields> ifd0 = EntriesAt(block, tiff.ifd0Offset, order);
    std::map<std::uint16_t, EntryFields> sub = EntriesAt(block, tiff.subIfdOffset, order);
    (c.ifd == Ifd::Zero ? ifd0 : sub)[c.tag] = c.expected(shortField);
    if (c.ifd != Ifd::Zero)
        ifd0[kOrientation].field = shortField(1);
    sub[kPixelY].field = shortField(4000);
    EXPECT_EQ(EntriesAt(out, tiff.ifd0Offset, order), ifd0);
    EXPECT_EQ(EntriesAt(out, tiff.subIfdOffset, order), sub);
    // IFD0 links to no thumbnail.
    const std::size_t next = tiff.ifd0Offset + 2 + 12 * ifd0.size();
    EXPECT_EQ(Bytes(out.begin() + next, out.begin() + next + 4), Bytes(4, 0));
    // The values stored apart (the texts) keep their bytes and places, after the cleared IFD1.
    const std::size_t values = tiff.ifd1Offset + 2 + 2 * 12 + 4;
    // The output may be longer than this, but if it were shorter, the range taken from it below
    // would run past its end.
    ASSERT_GE(out.size(), tiff.thumbnailOffset);
    EXPECT_EQ(Bytes(out.begin() + values, out.begin() + tiff.thumbnailOffset),
              Bytes(block.begin() + values, block.begin() + tiff.thumbnailOffset));
}

INSTANTIATE_TEST_SUITE_P(
    Tags, OddTag,
    ::testing::Combine(
        ::testing::Values(OddTagCase{"PixelXDimensionOfTwoShorts", Ifd::Sub, kPixelX, kShort, 2, 0x00010FA0,
                                     [](auto shortField) {
                                         return EntryFields{kShort, 1, shortField(3000)};
                                     }},
                          OddTagCase{"PixelXDimensionOfTwoLongs", Ifd::Sub, kPixelX, kLong, 2, 8,
                                     [](auto) {
                                         // Two LONGs take eight bytes, so the input's field is an
                                         // offset: 8, just past the TIFF header and inside the
                                         // block. Afterwards the field holds 3000 itself, and a
                                         // LONG fills it in either byte order.
                                         return EntryFields{kLong, 1, 3000};
                                     }},
                          OddTagCase{"PixelXDimensionAsRational", Ifd::Sub, kPixelX, kRational, 1, 8,
                                     [](auto) {
                                         // A RATIONAL can't fit in the four-byte field, so the
                                         // type changes to LONG along with the value.
                                         return EntryFields{kLong, 1, 3000};
                                     }},
                          OddTagCase{"ImageWidthOfTwoShorts", Ifd::Zero, 0x0100, kShort, 2, 0x0FA00FA0,
                                     [](auto shortField) {
                                         return EntryFields{kShort, 1, shortField(3000)};
                                     }},
                          OddTagCase{"OrientationOfTwoValues", Ifd::Zero, kOrientation, kShort, 2, 0x00060006,
                                     [](auto shortField) {
                                         return EntryFields{kShort, 1, shortField(1)};
                                     }},
                          OddTagCase{"OrientationAsLong", Ifd::Zero, kOrientation, kLong, 1, 6,
                                     [](auto shortField) {
                                         // Unlike a size tag, which may stay a LONG, Orientation
                                         // is expected to become a SHORT even when its count was
                                         // already one.
                                         return EntryFields{kShort, 1, shortField(1)};
                                     }}),
        ::testing::Values(ByteOrder::Little, ByteOrder::Big)),
    [](const ::testing::TestParamInfo<std::tuple<OddTagCase, ByteOrder>>& info) {
        // The byte order is part of the name because each case runs in both orders and GoogleTest
        // requires unique test names.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == ByteOrder::Little ? "Little" : "Big");
    });

struct UnsafeCase {
    const char* name;
    // A function and not finished bytes, so each block is built when its test runs and not while
    // the tests are being registered.
    std::function<Bytes()> block;
    const char* message;
};

void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }

class UnsafeBlock : public ::testing::TestWithParam<UnsafeCase> {};

TEST_P(UnsafeBlock, IsRefusedWithItsReason) {
    try {
        UprightExifBlock(GetParam().block(), 100, 100);
        // Reached only when nothing was thrown. An exception of another type isn't caught here and
        // fails the test through GoogleTest itself.
        FAIL() << "no error";
    } catch (const ExifRewriteError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// Works on its own copy, so the caller's block is unchanged. A position outside the block throws.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// The first case passes its length of 8 explicitly because the text contains zero bytes; without
// it the string would end after "XX*". The escape \10 is octal for 8, the IFD0 offset.
INSTANTIATE_TEST_SUITE_P(
    Blocks, UnsafeBlock,
    ::testing::Values(UnsafeCase{"NoByteOrderMark", [] { return BytesOf(std::string("XX*\0\10\0\0\0", 8)); },
                                 "no TIFF byte order mark"},
                      UnsafeCase{"CutHeader", [] { return BytesOf("II*"); }, "the TIFF header is cut off"},
                      UnsafeCase{"Ifd0OutsideTheBlock",
                                 [] {
                                     // Bytes 4 to 7 of the header hold the IFD0 offset. In
                                     // little-endian order byte 5 counts 256s, so 0x10 there adds
                                     // 4096, far past the end of this small block.
                                     TiffBuilder tiff;
                                     tiff.Short(Ifd::Zero, kOrientation, 6);
                                     return WithByte(tiff.Build(), 5, 0x10);  // IFD0 offset 0x1008
                                 },
                                 "an IFD lies outside the block"},
                      UnsafeCase{"EntriesRunPastTheEnd",
                                 [] {
                                     TiffBuilder tiff;
                                     // IFD0 itself starts inside the block, but 40 entries would
                                     // need 2 + 480 + 4 = 486 bytes, and only the count was
                                     // raised.
                                     tiff.Short(Ifd::Zero, kOrientation, 6).Ifd0CountField(40);
                                     return tiff.Build();
                                 },
                                 "an IFD lies outside the block"},
                      UnsafeCase{"ValueOutsideTheBlock",
                                 [] {
                                     TiffBuilder tiff;
                                     // Forty bytes of text don't fit in the value field, so 0x2000
                                     // is taken as an offset, and it lies well past the end.
                                     tiff.Field(Ifd::Zero, 0x010F, kAscii, 40, 0x2000);
                                     return tiff.Build();
                                 },
                                 "the value of tag 0x010F lies outside the block"},
                      UnsafeCase{"SubIfdPointsBackAtIfd0",
                                 [] {
                                     TiffBuilder tiff;
                                     tiff.Short(Ifd::Zero, kOrientation, 6).Long(Ifd::Sub, kPixelX, 10);
                                     Bytes block = tiff.Build();
                                     // The sub-IFD pointer is entry 1 of IFD0, so its value starts
                                     // at 2 + 12 + 8 = 22 bytes. Changing one byte is enough
                                     // because both offsets are small and differ only in the
                                     // lowest byte, which comes first in little-endian order.
                                     return WithByte(block, tiff.ifd0Offset + 2 + 12 + 8,
                                                     static_cast<std::uint8_t>(tiff.ifd0Offset));
                                 },
                                 "its IFDs form a loop"},
                      UnsafeCase{"ExifPointerOfTwoValues",
                                 [] {
                                     TiffBuilder tiff;
                                     // The offset 8 lies inside the block, so it is the count of
                                     // two that gets the pointer refused, not its position.
                                     tiff.Field(Ifd::Zero, 0x8769, kLong, 2, 8);
                                     return tiff.Build();
                                 },
                                 "tag 0x8769 is no IFD pointer"}),
    [](const ::testing::TestParamInfo<UnsafeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stampora::test
