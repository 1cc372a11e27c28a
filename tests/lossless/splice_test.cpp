// SPDX-License-Identifier: GPL-3.0-or-later
// Splicing a baseline photo's entropy-coded data: the spliced file must decode to exactly the
// coefficients that reading and writing every coefficient gives, for regions at every corner and
// edge, restart markers, the file's own tables, 4:4:4 and gray; files that cannot be spliced say
// so; damaged files are declined or come out as the full round trip reads them, never a crash.

#include "libjpegerrors.h"
#include "photofixtures.h"
#include "lossless/losslessjpeg.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stampora {
namespace {

using lossless::CoefficientPicture;
using lossless::PixelRect;
using stampora::testing::JpegEncoding;
using stampora::testing::MakePhoto;
using stampora::testing::PhotoSpec;
using Bytes = std::vector<std::uint8_t>;

// Every coefficient of a JPEG, component after component, block row after block row; nullopt when
// libjpeg fails or warns (damaged data).
std::optional<std::vector<JCOEF>> AllCoefficients(const Bytes& bytes) {
    jpeg_decompress_struct info{};
    stampora::testing::JpegErrors errors{};
    info.err = stampora::testing::InitJpegErrors(errors);
    std::vector<JCOEF> all;
    bool ok = false;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& comp = info.comp_info[c];
            for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
                JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info),
                                                                     arrays[c], row, 1, FALSE);
                const JCOEF* first = blocks[0][0];
                all.insert(all.end(), first, first + std::size_t{comp.width_in_blocks} * DCTSIZE2);
            }
        }
        jpeg_finish_decompress(&info);
        ok = info.err->num_warnings == 0;
    }
    jpeg_destroy_decompress(&info);
    if (!ok)
        return std::nullopt;
    return all;
}

// What changing a region of a photo gave.
struct Changed {
    bool read = false;      // CoefficientPicture::Read succeeded
    bool spliced = false;   // ... in splicing mode
    bool declined = false;  // SpliceDeclined
    std::string reason;     // why not
    Bytes out;
};

// Reads `photo` (splicing where `splice`), paints a hard pattern into `rect` widened to whole
// MCUs (every other pixel black or white, so every block there needs codes of its own) and
// writes it.
Changed ChangeRegion(const Bytes& photo, const PixelRect& rect, bool splice) {
    Changed result;
    CoefficientPicture picture;
    std::string reason;
    result.read = picture.Read(photo.data(), photo.size(), 1u << 26, 100, reason, splice);
    if (!result.read)
        return result;
    result.spliced = picture.Spliced();
    try {
        const PixelRect region = picture.Widened(rect);
        const WorkingBitmap before = picture.DecodeRegion(region);
        WorkingBitmap after = before;
        const int bytes = after.bitsPerPixel / 8;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x)
                std::memset(after.Row(y) + x * bytes, (x + y) % 3 ? 0 : 255, static_cast<std::size_t>(bytes));
        picture.ApplyChanges(before, after);
        if (!picture.Write({}, result.out, reason))
            result.out.clear();
    } catch (const lossless::SpliceDeclined& e) {
        result.declined = true;
        result.reason = e.what();
        result.out.clear();
    }
    return result;
}

JpegEncoding Encoding(int quality, void (*change)(JpegEncoding&) = nullptr) {
    JpegEncoding e;
    e.quality = quality;
    if (change)
        change(e);
    return e;
}

struct Coding {
    const char* name;
    PhotoSpec spec;
    JpegEncoding encoding;
};

struct Place {
    const char* name;
    PixelRect rect;  // on a picture of 330 x 250
};

// 330 x 250 is no multiple of 16: the last MCU column and row are partial.
const Coding kCodings[] = {
    {"baseline 4:2:0", {.width = 330, .height = 250}, Encoding(85)},
    {"4:4:4", {.width = 330, .height = 250}, Encoding(95, [](JpegEncoding& e) { e.fullChroma = true; })},
    {"gray", {.width = 330, .height = 250, .grayscale = true}, Encoding(80)},
    {"restart every 3 MCUs",
     {.width = 330, .height = 250},
     Encoding(90, [](JpegEncoding& e) { e.restartInterval = 3; })},
    {"restart every MCU",
     {.width = 330, .height = 250},
     Encoding(90, [](JpegEncoding& e) { e.restartInterval = 1; })},
    {"restart every 2 rows, gray",
     {.width = 330, .height = 250, .grayscale = true},
     Encoding(90, [](JpegEncoding& e) { e.restartInterval = 84; })},
    {"quality 100", {.width = 330, .height = 250}, Encoding(100)},
};

const Place kPlaces[] = {
    {"top left MCU", {0, 0, 1, 1}},
    {"top right, to the row's end", {250, 0, 80, 40}},
    {"bottom right, the last MCU", {300, 220, 30, 30}},
    {"bottom left", {0, 200, 100, 50}},
    {"middle", {100, 90, 120, 50}},
    {"whole rows", {0, 100, 330, 40}},
    {"right edge mid-picture", {310, 120, 20, 20}},
    {"one MCU mid-row", {170, 170, 2, 2}},
    {"everything", {0, 0, 330, 250}},
};

TEST(EntropySplice, DecodesToTheCoefficientsOfTheFullRoundTrip) {
    for (const Coding& coding : kCodings) {
        const Bytes photo = MakePhoto(coding.spec, coding.encoding);
        const auto original = AllCoefficients(photo);
        ASSERT_TRUE(original.has_value()) << coding.name;
        for (const Place& place : kPlaces) {
            SCOPED_TRACE(std::string(coding.name) + ", " + place.name);
            const Changed spliced = ChangeRegion(photo, place.rect, true);
            const Changed whole = ChangeRegion(photo, place.rect, false);
            ASSERT_TRUE(spliced.read && whole.read);
            EXPECT_TRUE(spliced.spliced);
            EXPECT_FALSE(whole.spliced);
            ASSERT_FALSE(spliced.declined) << spliced.reason;
            const auto got = AllCoefficients(spliced.out);
            const auto expected = AllCoefficients(whole.out);
            ASSERT_TRUE(got.has_value()) << "the spliced file does not decode cleanly";
            ASSERT_TRUE(expected.has_value());
            EXPECT_NE(*expected, *original);  // the region did change
            EXPECT_TRUE(*got == *expected);
        }
    }
}

TEST(EntropySplice, NothingChangedKeepsTheDataAsItStands) {
    const Bytes photo =
        MakePhoto({.width = 100, .height = 60}, Encoding(90, [](JpegEncoding& e) { e.restartInterval = 2; }));
    const Changed spliced = ChangeRegion(photo, {}, true);
    ASSERT_TRUE(spliced.spliced);
    ASSERT_FALSE(spliced.declined) << spliced.reason;
    EXPECT_EQ(AllCoefficients(spliced.out), AllCoefficients(photo));
    // The scan's data is the original's byte for byte: from the scan header to the end of image.
    const Bytes sos{0xFF, 0xDA};
    const auto in = std::search(photo.begin(), photo.end(), sos.begin(), sos.end());
    const auto out = std::search(spliced.out.begin(), spliced.out.end(), sos.begin(), sos.end());
    ASSERT_NE(out, spliced.out.end());
    EXPECT_TRUE(std::equal(in, photo.end(), out, spliced.out.end()));
}

TEST(EntropySplice, FilesItCannotSpliceAreReadWhole) {
    const PhotoSpec spec{.width = 120, .height = 80};
    const Coding cases[] = {
        {"progressive", spec, Encoding(90, [](JpegEncoding& e) { e.progressive = true; })},
        {"arithmetic", spec, Encoding(90, [](JpegEncoding& e) { e.arithmetic = true; })},
    };
    for (const Coding& c : cases) {
        SCOPED_TRACE(c.name);
        const Changed result = ChangeRegion(MakePhoto(c.spec, c.encoding), {0, 0, 40, 40}, true);
        EXPECT_TRUE(result.read);
        EXPECT_FALSE(result.spliced);
        EXPECT_TRUE(AllCoefficients(result.out).has_value());
    }
}

TEST(EntropySplice, TablesWithoutTheNeededCodesDecline) {
    // A flat picture with tables made for it: its AC table has hardly more than the end-of-block
    // code, so the hard pattern cannot be coded with it.
    const Bytes flat = stampora::testing::EncodeJpeg(
        96, 64, 3, [](int, std::uint8_t* row) { std::memset(row, 128, 96 * 3); },
        Encoding(75, [](JpegEncoding& e) { e.optimizeCoding = true; }));
    const Changed spliced = ChangeRegion(flat, {16, 16, 32, 32}, true);
    EXPECT_TRUE(spliced.spliced);
    EXPECT_TRUE(spliced.declined);
    const Changed whole = ChangeRegion(flat, {16, 16, 32, 32}, false);
    EXPECT_TRUE(AllCoefficients(whole.out).has_value());
}

// Pictures whose blocks the splice passes over in uncommon ways: every coefficient non-zero (noise
// at quality 100), long runs of zeros coded with ZRL (a checkerboard puts its energy into the last
// coefficient), and tables made for the picture (short codes, several within one lookup). Read
// spliced, the region's pixels must be the full read's, and with nothing drawn the written file
// must hold the original's coefficients: a block passed over at a wrong length would shift every
// later one, a wrong DC sum would shift the region's levels.
TEST(EntropySplice, PassingOverBlocksKeepsEveryLaterBlockInPlace) {
    constexpr int kWidth = 264, kHeight = 200;
    const auto noise = [](int components) {
        return [components](int y, std::uint8_t* row) {
            std::uint32_t state = static_cast<std::uint32_t>(y) * 2654435761u + 7u;
            for (int i = 0; i < kWidth * components; ++i) {
                state = state * 1664525u + 1013904223u;
                row[i] = static_cast<std::uint8_t>(state >> 24);
            }
        };
    };
    const auto checkerboard = [](int y, std::uint8_t* row) {
        for (int x = 0; x < kWidth; ++x) std::memset(row + 3 * x, (x + y) % 2 ? 160 : 96, 3);
    };
    const auto gradient = [](int y, std::uint8_t* row) {
        for (int x = 0; x < kWidth; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / kWidth);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / kHeight);
            row[3 * x + 2] = static_cast<std::uint8_t>((x + y) % 256);
        }
    };
    const auto optimised = [](JpegEncoding& e) { e.optimizeCoding = true; };
    struct Case {
        const char* name;
        int components;
        stampora::testing::RowFiller fill;
        JpegEncoding encoding;
    };
    const Case cases[] = {
        {"noise, quality 100", 3, noise(3), Encoding(100)},
        {"noise, quality 100, own tables", 3, noise(3), Encoding(100, optimised)},
        {"gray noise, own tables", 1, noise(1), Encoding(95, optimised)},
        {"checkerboard", 3, checkerboard, Encoding(90)},
        {"checkerboard, own tables", 3, checkerboard, Encoding(90, optimised)},
        {"gradient, own tables", 3, gradient, Encoding(75, optimised)},
    };
    const PixelRect regions[] = {{248, 184, 16, 16}, {120, 96, 16, 16}, {200, 0, 64, 8}};
    for (const Case& c : cases) {
        const Bytes photo = stampora::testing::EncodeJpeg(kWidth, kHeight, c.components, c.fill, c.encoding);
        const auto original = AllCoefficients(photo);
        ASSERT_TRUE(original.has_value()) << c.name;
        for (const PixelRect& rect : regions) {
            SCOPED_TRACE(std::string(c.name) + ", region at " + std::to_string(rect.left) + "," +
                         std::to_string(rect.top));
            CoefficientPicture spliced, whole;
            std::string reason;
            ASSERT_TRUE(spliced.Read(photo.data(), photo.size(), 1u << 26, 100, reason, true)) << reason;
            ASSERT_TRUE(whole.Read(photo.data(), photo.size(), 1u << 26, 100, reason, false)) << reason;
            ASSERT_TRUE(spliced.Spliced());
            const PixelRect region = spliced.Widened(rect);
            const WorkingBitmap before = spliced.DecodeRegion(region);
            const WorkingBitmap expected = whole.DecodeRegion(region);
            ASSERT_EQ(before.height, expected.height);
            for (int y = 0; y < before.height; ++y)
                ASSERT_EQ(std::memcmp(before.Row(y), expected.Row(y),
                                      static_cast<std::size_t>(before.width * before.bitsPerPixel / 8)),
                          0)
                    << "row " << y;
            EXPECT_EQ(spliced.ApplyChanges(before, before), 0);
            Bytes out;
            ASSERT_TRUE(spliced.Write({}, out, reason)) << reason;
            EXPECT_TRUE(AllCoefficients(out) == original);
        }
    }
}

// Damaged copies of a photo: bytes of the header and the data changed, the data cut, a Huffman
// table's counts wrong, a marker inserted. Each is declined, refused or spliced; when both ways succeed they
// agree.
TEST(EntropySplice, DamagedFilesAreDeclinedOrAgreeWithTheRoundTrip) {
    const PhotoSpec spec{.width = 200, .height = 120};
    const Bytes plain = MakePhoto(spec, Encoding(85));
    const Bytes restarts = MakePhoto(spec, Encoding(85, [](JpegEncoding& e) { e.restartInterval = 4; }));
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int spliced = 0, declined = 0;
    for (const Bytes* photo : {&plain, &restarts}) {
        for (int trial = 0; trial < 60; ++trial) {
            Bytes damaged = *photo;
            switch (trial % 5) {
            case 0:  // a few bytes anywhere after the start of image
                for (int i = 0; i < 3; ++i)
                    damaged[2 + next() % (damaged.size() - 2)] = static_cast<std::uint8_t>(next());
                break;
            case 1:  // one bit in the second half (the picture data)
                damaged[damaged.size() / 2 + next() % (damaged.size() / 2)] ^=
                    static_cast<std::uint8_t>(1u << (next() % 8));
                break;
            case 2:  // cut
                damaged.resize(damaged.size() / 2 + next() % (damaged.size() / 2));
                break;
            case 3: {  // a Huffman table's code counts: too many codes of one length
                const Bytes dht{0xFF, 0xC4};
                const auto table = std::search(damaged.begin() + 2, damaged.end(), dht.begin(), dht.end());
                ASSERT_NE(table, damaged.end());
                table[5 + static_cast<long>(next() % 12)] = static_cast<std::uint8_t>(next() % 200 + 2);
                break;
            }
            default:  // a restart marker or 0xFF put into the data
                damaged.insert(damaged.begin() + static_cast<long>(damaged.size() / 2 + next() % 100),
                               {0xFF, static_cast<std::uint8_t>(trial % 8 ? 0xD0 + trial % 8 : 0xFF)});
                break;
            }
            SCOPED_TRACE("trial " + std::to_string(trial));
            const PixelRect rect{static_cast<int>(next() % 180), static_cast<int>(next() % 100), 30, 20};
            const Changed splice = ChangeRegion(damaged, rect, true);
            const Changed whole = ChangeRegion(damaged, rect, false);
            if (!splice.spliced || splice.declined) {
                ++declined;
                continue;
            }
            ++spliced;
            const auto wholeCoefficients = whole.read ? AllCoefficients(whole.out) : std::nullopt;
            if (wholeCoefficients) {
                EXPECT_TRUE(AllCoefficients(splice.out) == wholeCoefficients);
            }
        }
    }
    // Both ways were taken.
    EXPECT_GT(spliced, 0);
    EXPECT_GT(declined, 0);
}

}  // namespace
}  // namespace stampora
