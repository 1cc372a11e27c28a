// SPDX-License-Identifier: GPL-3.0-or-later
// The date's edge through the one-photo pipeline: on the upright picture, at every corner, for
// photos stored turned.

#include "photofixtures.h"
#include "qrectof.h"
#include "pipeline/pipeline.h"

#include <QRect>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace stampora {
namespace {

using stampora::testing::MakePhoto;
using stampora::testing::MakeTempFolder;
using stampora::testing::RemoveTree;
using stampora::testing::WriteFile;

// Bounding box of the pixels that differ, as a QRect (empty when none do).
QRect Changed(const WorkingBitmap& before, const WorkingBitmap& after) {
    QRect box;
    const int bytes = before.bitsPerPixel / 8;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (!std::equal(before.Row(y) + x * bytes, before.Row(y) + (x + 1) * bytes,
                            after.Row(y) + x * bytes))
                box |= QRect(x, y, 1, 1);
    return box;
}

struct TurnedCase {
    int orientation;
    const char* datePos;
    StampEdge edge;
};

void PrintTo(const TurnedCase& c, std::ostream* os) {
    *os << "orientation " << c.orientation << " " << c.datePos << " " << StampEdgeName(c.edge);
}

class TurnedPhotoEdge : public ::testing::TestWithParam<TurnedCase> {
protected:
    void SetUp() override { folder_ = MakeTempFolder("stampora-edge"); }
    void TearDown() override { RemoveTree(folder_); }

    // The photo's upright raster before drawing and after drawing with `edge`; the job stays prepared.
    WorkingBitmap Drawn(PhotoJob& job, StampEdge edge, WorkingBitmap* undrawn = nullptr) {
        const std::string path = folder_ + "/turned.jpg";
        WriteFile(path, MakePhoto({.width = 900, .height = 600, .orientation = GetParam().orientation}));
        DateTextContext context(LocaleInfo::English());
        DateChoice choice;
        choice.useOtherDate = true;
        choice.otherDate = "24.12.2019";
        choice.dateTimeFormat = "dd.mm.yyyy";
        job.Load(path);
        job.MakeDateText(choice, context);
        job.Decode();
        if (undrawn)
            *undrawn = job.Bitmap();
        job.PrepareStamp(StampStyle{GetParam().datePos, 0x000000FF, "DejaVu Sans", edge}, 96);
        job.DrawStamp();
        return job.Bitmap();
    }

    std::string folder_;
};

TEST_P(TurnedPhotoEdge, EdgeSurroundsTheTextAtTheCornerOfTheUprightPicture) {
    const TurnedCase& c = GetParam();
    PhotoJob plainJob, edgedJob;
    WorkingBitmap undrawn;
    const WorkingBitmap plain = Drawn(plainJob, StampEdge::None);
    const WorkingBitmap edged = Drawn(edgedJob, c.edge, &undrawn);

    const bool turned = c.orientation >= 5;
    ASSERT_EQ(edged.width, turned ? 600 : 900);
    ASSERT_EQ(edged.height, turned ? 900 : 600);
    const QRect text = Changed(undrawn, plain);
    const QRect all = Changed(undrawn, edged);
    const QRect box = QRectOf(edgedJob.StampBox());
    ASSERT_FALSE(text.isEmpty());

    // Only the box changes, and the box is the text's, widened, at the named corner.
    EXPECT_TRUE(box.contains(all));
    EXPECT_TRUE(box.contains(QRectOf(plainJob.StampBox())));
    const std::string corner = c.datePos;
    const QPoint middle(edged.width / 2, edged.height / 2);
    EXPECT_EQ(box.center().x() < middle.x(), corner.rfind("left", 0) == 0);
    EXPECT_EQ(box.center().y() < middle.y(), corner.find("top") != std::string::npos);

    // The edge reaches past the text: all round for an outline, down and right for a shadow.
    const int width = StampEdgeWidth(StampCharacterHeight(edgedJob.StampMargin(), 96));
    EXPECT_TRUE(all.contains(text));
    EXPECT_GE(all.right(), text.right() + width);
    EXPECT_GE(all.bottom(), text.bottom() + width);
    if (c.edge == StampEdge::Outline) {
        EXPECT_LE(all.left(), text.left() - width);
        EXPECT_LE(all.top(), text.top() - width);
    } else {
        EXPECT_GE(all.left(), text.left() - 1);
        EXPECT_GE(all.top(), text.top() - 1);
    }
    // Red text: where only the edge changed the picture, it is white or nearly so at full cover.
    int white = 0;
    for (int y = all.top(); y <= all.bottom(); ++y)
        for (int x = all.left(); x <= all.right(); ++x) {
            const auto same = [x, y](const WorkingBitmap& a, const WorkingBitmap& b) {
                return std::equal(a.Row(y) + x * 3, a.Row(y) + x * 3 + 3, b.Row(y) + x * 3);
            };
            const std::uint8_t* p = edged.Row(y) + x * 3;
            white +=
                same(plain, undrawn) && !same(edged, undrawn) && p[0] == 255 && p[1] == 255 && p[2] == 255;
        }
    EXPECT_GT(white, text.width() / 4);
}

std::vector<TurnedCase> TurnedCases() {
    std::vector<TurnedCase> cases;
    for (const int orientation : {1, 3, 6, 8})
        for (const char* corner : {"lefttop", "rightbottom", "righttop", "leftbottom"})
            for (const StampEdge edge : {StampEdge::Outline, StampEdge::Shadow})
                cases.push_back({orientation, corner, edge});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Corners, TurnedPhotoEdge, ::testing::ValuesIn(TurnedCases()),
                         [](const ::testing::TestParamInfo<TurnedCase>& info) {
                             return "o" + std::to_string(info.param.orientation) + "_" + info.param.datePos +
                                    "_" + StampEdgeName(info.param.edge);
                         });

}  // namespace
}  // namespace stampora
