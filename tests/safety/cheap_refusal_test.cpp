// Files that would cost gigabytes and minutes are refused cheaply: a file that is no JPEG after its
// first bytes, a stub whose data ends long before the picture it declares, too many scans before
// decoding; and one memory budget for all workers. Well-compressing complete files and files cut
// off late still stamp. The times and peaks of the refusals are measured by
// tools/refusal-figures.sh (README); here only the refusal, its message and a memory bound.

#include "photofixtures.h"
#include "photoset.h"
#include "safetytest.h"
#include "stamp/jpegpicture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace stampora::safety {
namespace {

using stampora::testing::EncodeJpeg;
using stampora::testing::JpegEncoding;
using stampora::testing::WriteFile;

// A small textured photo.
std::vector<std::uint8_t> SmallPhoto(int width, int height, bool progressive) {
    JpegEncoding encoding;
    encoding.progressive = progressive;
    encoding.quality = 90;
    return EncodeJpeg(
        width, height, 3,
        [width](int y, std::uint8_t* row) {
            for (int x = 0; x < width * 3; ++x)
                row[x] = static_cast<std::uint8_t>((x * 7 + y * 13) ^ (x * y));
        },
        encoding);
}

// The same bytes with the frame header declaring width x height.
std::vector<std::uint8_t> Declaring(std::vector<std::uint8_t> bytes, int width, int height) {
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

constexpr const char* kDamaged = "Damaged JPEG file: its data ends long before the picture it declares";
constexpr long kPeakKb = 100L * 1024;

struct Hostile {
    const char* name;
    std::function<void(const std::string& path)> write;
    std::string message;
};
void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class CheapRefusal : public ::testing::TestWithParam<Hostile> {};

TEST_P(CheapRefusal, RefusesWithItsMessageAndLittleMemory) {
    TempFolder folder;
    TempFolder out;
    const std::string path = folder / "hostile.jpg";
    GetParam().write(path);
    const std::string before = Fingerprint(path);
    const ChildResult r = RunStamper(out.Path(), {path});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("failed " + path + ": " + GetParam().message + "\n"), std::string::npos)
        << Describe(r);
    EXPECT_LT(r.maxRssKb, kPeakKb) << "peak memory of the stamper in KiB";
    EXPECT_EQ(Fingerprint(path), before);
    EXPECT_EQ(FolderNames(out.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheapRefusal,
    ::testing::Values(
        // 2 GB (sparse) that is no JPEG: refused after its first bytes, never read whole.
        Hostile{"TwoGigabytesNotJpeg",
                [](const std::string& p) {
                    WriteFile(p, {'G', 'I', 'F', '8', '9', 'a'});
                    ASSERT_EQ(::truncate(p.c_str(), 2LL << 30), 0);
                },
                "JPEG error #53"},
        // 19 KB-class progressive stubs declaring 499.97 megapixels.
        Hostile{"ProgressiveStub",
                [](const std::string& p) { WriteFile(p, Declaring(SmallPhoto(96, 96, true), 22360, 22360)); },
                kDamaged},
        Hostile{
            "BaselineStub",
            [](const std::string& p) { WriteFile(p, Declaring(SmallPhoto(96, 96, false), 22360, 22360)); },
            kDamaged},
        // A real photo cut a few bytes into its image data.
        Hostile{"CutAtItsFirstScan",
                [](const std::string& p) {
                    std::vector<std::uint8_t> bytes = SmallPhoto(1024, 768, false);
                    for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
                        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
                            bytes.resize(i + 2 + (bytes[i + 2] << 8 | bytes[i + 3]) + 16);
                            break;
                        }
                    }
                    WriteFile(p, bytes);
                },
                kDamaged},
        // More than 500 scans over a large picture: counted before decoding.
        Hostile{"ManyScansLargePicture",
                [](const std::string& p) {
                    WriteFile(p, Declaring(PhotoWithScans(JpegPicture::kMaxScans + 1), 20000, 20000));
                },
                "JPEG file has more than 500 scans"}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return info.param.name; });

// Complete files that compress very well, and a file cut off late, stamp as before.
TEST(NotRefused, WellCompressingCompleteFilesAndLateCutsStamp) {
    TempFolder folder;
    TempFolder out;
    JpegEncoding arithmetic;
    arithmetic.arithmetic = true;
    const auto flat = [](int y, std::uint8_t* row) {
        std::fill(row, row + 4000 * 3, static_cast<std::uint8_t>(90 + y % 2));
    };
    const std::vector<std::uint8_t> tiny = EncodeJpeg(4000, 3000, 3, flat, arithmetic);
    EXPECT_LT(tiny.size(), 4096u) << "a 12 MP arithmetic-coded photo of a few hundred bytes";
    WriteFile(folder / "arith.jpg", tiny);
    JpegEncoding progressive;
    progressive.progressive = true;
    WriteFile(folder / "flat.jpg", EncodeJpeg(4000, 3000, 3, flat, progressive));
    std::vector<std::uint8_t> cut = SmallPhoto(1024, 768, false);
    cut.resize(cut.size() * 7 / 10);
    WriteFile(folder / "cut.jpg", cut);

    const ChildResult r =
        RunStamper(out.Path(), {folder / "arith.jpg", folder / "flat.jpg", folder / "cut.jpg"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(DecodeFile(out / "arith.jpg").width, 4000);
    EXPECT_EQ(DecodeFile(out / "flat.jpg").height, 3000);
    EXPECT_EQ(DecodeFile(out / "cut.jpg").width, 1024);
}

// ---- One memory budget for all workers --------------------------------------------------------

TEST(MemoryBudget, PhotoNeedingMoreThanTheWholeBudgetFails) {
    TempFolder folder;
    TempFolder out;
    const std::string photo = folder / "p.jpg";
    WriteFile(photo, SmallPhoto(2000, 1500, false));
    const ChildResult r = RunCli({"--max-memory", "16", "--out", out.Path(), photo});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const std::size_t at = r.err.find(photo + ": Not enough memory: the photo needs ");
    ASSERT_NE(at, std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find(" MB, the memory budget is 16 MB\n", at), std::string::npos) << Describe(r);
    EXPECT_EQ(FolderNames(out.Path()), std::vector<std::string>{});
}

// Room for one photo at a time but two workers: they take turns, and every photo is stamped.
TEST(MemoryBudget, WorkersWaitForRoomWithoutDeadlock) {
    TempFolder folder;
    TempFolder out;
    const std::vector<std::uint8_t> bytes = SmallPhoto(1000, 1000, false);
    std::vector<std::string> photos;
    for (int i = 0; i < 6; ++i) {
        photos.push_back(folder / ("p" + std::to_string(i) + ".jpg"));
        WriteFile(photos.back(), bytes);
    }
    std::vector<std::string> args = {"-j", "2", "--max-memory", "40", "--out", out.Path()};
    args.insert(args.end(), photos.begin(), photos.end());
    const ChildResult r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.err.find("6 stamped (6 without a date), 0 failed"), std::string::npos) << Describe(r);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(DecodeFile(out / ("p" + std::to_string(i) + ".jpg")).ok);
}

}  // namespace
}  // namespace stampora::safety
