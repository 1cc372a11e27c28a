// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/jpegpicture.h"

#include <gtest/gtest.h>

#include <vector>

namespace stampora {
namespace {

// The stored 3 x 2 picture holds pixel ids
//   0 1 2
//   3 4 5
// and each case lists the ids of the upright picture row by row.
struct OrientCase {
    // The Exif value handed to OrientUpright; the table also holds 0 and 9, which lie outside the
    // valid 1 to 8.
    int orientation;
    // Size of the upright picture, so 5 to 8 swap the stored 3 x 2 into 2 x 3.
    int width, height;
    std::vector<int> ids;
};

// For orientation 6 the ids split into rows of two: 3 0, 4 1, 5 2. The stored left column, read
// from the bottom up, has become the top row.
const std::vector<OrientCase> kCases = {
    {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}},  // mirror horizontal
    {3, 3, 2, {5, 4, 3, 2, 1, 0}},                                 // rotate 180
    {4, 3, 2, {3, 4, 5, 0, 1, 2}},                                 // mirror vertical
    {5, 2, 3, {0, 3, 1, 4, 2, 5}},                                 // transpose
    {6, 2, 3, {3, 0, 4, 1, 5, 2}},                                 // rotate 90 clockwise
    {7, 2, 3, {5, 2, 4, 1, 3, 0}},                                 // transverse
    {8, 2, 3, {2, 5, 1, 4, 0, 3}},                                 // rotate 90 counter-clockwise
    {0, 3, 2, {0, 1, 2, 3, 4, 5}},                                 // not an orientation: unchanged
    {9, 3, 2, {0, 1, 2, 3, 4, 5}},
};

// Ids as 24-bit pixels whose three bytes differ, or as 8-bit indices into a palette.
WorkingBitmap Stored(int bitsPerPixel) {
    WorkingBitmap stored;
    stored.Allocate(3, 2, bitsPerPixel);
    for (int id = 0; id < 6; ++id) {
        // Id 4 lands in row 1, column 1, which is byte offset 3 at 24 bits and 1 at 8 bits.
        std::uint8_t* p = stored.Row(id / 3) + (id % 3) * (bitsPerPixel / 8);
        if (bitsPerPixel == 24) {
            p[0] = static_cast<std::uint8_t>(id);
            p[1] = static_cast<std::uint8_t>(100 + id);
            p[2] = static_cast<std::uint8_t>(200 + id);
        } else {
            p[0] = static_cast<std::uint8_t>(id);
        }
    }
    if (bitsPerPixel == 8) {
        // One palette entry per id; the largest, 5 * 40 = 200, still fits a byte.
        for (int id = 0; id < 6; ++id) stored.palette.push_back({static_cast<std::uint8_t>(id * 40), 7, 9});
    }
    return stored;
}

// Builds the wanted raster by looking ids up in the case's list, with no orientation arithmetic,
// so a mistake in turning cannot be repeated here.
WorkingBitmap Expected(const OrientCase& c, const WorkingBitmap& stored) {
    WorkingBitmap want;
    want.Allocate(c.width, c.height, stored.bitsPerPixel);
    want.palette = stored.palette;
    const int bytes = stored.bitsPerPixel / 8;
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
        const int id = c.ids[i];
        const std::uint8_t* from = stored.Row(id / 3) + (id % 3) * bytes;
        // Orientation 6, i = 3: the target is row 1, column 1, and the id there is 1, copied from
        // stored row 0, column 1.
        std::uint8_t* to = want.Row(static_cast<int>(i) / c.width) + (static_cast<int>(i) % c.width) * bytes;
        for (int b = 0; b < bytes; ++b) to[b] = from[b];
    }
    return want;
}

TEST(OrientUpright, AppliesEachExifOrientationToBothDepths) {
    for (int depth : {24, 8}) {
        const WorkingBitmap stored = Stored(depth);
        for (const OrientCase& c : kCases) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) + ", " + std::to_string(depth) +
                         " bits");
            const WorkingBitmap upright = OrientUpright(stored, c.orientation);
            EXPECT_EQ(upright, Expected(c, stored));
            // A turned picture is 2 pixels wide, so its stride must follow the new width, not the
            // stored 3.
            EXPECT_EQ(upright.stride, WorkingBitmap::StrideFor(c.width, depth));
        }
    }
}

TEST(OrientUpright, EmptyRasterStaysEmpty) {
    const WorkingBitmap empty;
    EXPECT_EQ(OrientUpright(empty, 6), empty);
}

}  // namespace
}  // namespace stampora
