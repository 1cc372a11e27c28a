// SPDX-License-Identifier: GPL-3.0-or-later
// Files that would cost gigabytes and minutes are refused cheaply, in every stamping mode (the
// full encode, --lossless, --keep-exif): a file that is no JPEG after its first bytes, a stub whose
// data ends long before the picture it declares (however many scans, whatever its coding), too many
// scans before decoding; and one memory budget for all workers. Real photos, whole and cut off, and
// well-compressing complete files still stamp. The times and peaks of the refusals are measured by
// tools/refusal-figures.py (README); here only the refusal, its message and a memory bound.

#include "photofixtures.h"
#include "photoset.h"
#include "safetytest.h"
#include "jpeg/jpegpicture.h"
#include "jpeg/jpegprecheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::safety {
namespace {

using stampora::testing::EncodeJpeg;
using stampora::testing::JpegEncoding;
using stampora::testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

// A small textured photo.
Bytes SmallPhoto(int width, int height, JpegEncoding encoding) {
    return EncodeJpeg(
        width, height, 3,
        [width](int y, std::uint8_t* row) {
            for (int x = 0; x < width * 3; ++x)
                row[x] = static_cast<std::uint8_t>((x * 7 + y * 13) ^ (x * y));
        },
        encoding);
}

JpegEncoding Encoding(bool progressive, int quality = 90) {
    JpegEncoding encoding;
    encoding.progressive = progressive;
    encoding.quality = quality;
    return encoding;
}

Bytes SmallPhoto(int width, int height, bool progressive) {
    return SmallPhoto(width, height, Encoding(progressive));
}

// The same bytes with the frame header (baseline, extended, progressive; Huffman or arithmetic)
// declaring width x height.
Bytes Declaring(Bytes bytes, int width, int height) {
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        const std::uint8_t marker = bytes[i + 1];
        if (bytes[i] == 0xFF && ((marker >= 0xC0 && marker <= 0xC2) || marker == 0xC9 || marker == 0xCA)) {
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

// ---- crafted files ------------------------------------------------------------------------------

Bytes Segment(std::uint8_t marker, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    Bytes out = {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Entropy-coded bytes without a marker in them.
Bytes Noise(std::size_t size, unsigned seed) {
    Bytes out(size);
    for (std::uint8_t& byte : out) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
        if (byte == 0xFF)
            byte = 0x7F;
    }
    return out;
}

void Append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// A progressive 20000 x 20000 (4:2:0) file: a DC scan of `dcBytes` bytes of data, then `acScans`
// scans of the luma's AC coefficients of `acBytes` bytes each.
Bytes ScansOverLargePicture(std::size_t dcBytes, int acScans, std::size_t acBytes) {
    Bytes out = {0xFF, 0xD8};
    Bytes quant(65, 16);
    quant[0] = 0;
    Append(out, Segment(0xDB, quant));
    // Huffman tables 0 with every code 4 bits long: the 12 DC size classes; 14 end-of-band runs and
    // size 1 for AC (libjpeg has no default tables for progressive files).
    Bytes tables = {0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint8_t size = 0; size < 12; ++size) tables.push_back(size);
    Append(tables, {0x10, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (std::uint8_t run = 0; run < 14; ++run) tables.push_back(static_cast<std::uint8_t>(run << 4));
    tables.push_back(1);
    Append(out, Segment(0xC4, tables));
    Append(out, Segment(0xC2, {8, 0x4E, 0x20, 0x4E, 0x20, 3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0}));
    Append(out, Segment(0xDA, {3, 1, 0, 2, 0, 3, 0, 0, 0, 0}));
    Append(out, Noise(dcBytes, 1));
    for (int i = 0; i < acScans; ++i) {
        Append(out, Segment(0xDA, {1, 1, 0, 1, 63, 0}));
        Append(out, Noise(acBytes, 2u + static_cast<unsigned>(i)));
    }
    Append(out, {0xFF, 0xD9});
    return out;
}

constexpr const char* kDamaged = "Damaged JPEG file: its data ends long before the picture it declares";
constexpr long kPeakKb = 100L * 1024;

// ---- hostile files, every stamping mode ---------------------------------------------------------

struct Hostile {
    const char* name;
    std::function<void(const std::string& path)> write;
    std::string message;
};

struct Mode {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class CheapRefusal : public ::testing::TestWithParam<std::tuple<Hostile, Mode>> {};

// The file as it stands: its inode, size and modification time, and its bytes' fingerprint unless it
// is too large to read cheaply (the 2 GB file: reading it twice under the sanitizers takes minutes,
// and no write of ours could leave its inode, size and time as they were).
std::string StateOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "missing";
    std::string state = std::to_string(info.st_ino) + ' ' + std::to_string(info.st_size) + ' ' +
                        std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec);
    if (info.st_size < (64 << 20))
        state += ' ' + Fingerprint(path);
    return state;
}

TEST_P(CheapRefusal, RefusesWithItsMessageAndLittleMemory) {
    const auto& [hostile, mode] = GetParam();
    TempFolder folder;
    TempFolder out;
    const std::string path = folder / "hostile.jpg";
    hostile.write(path);
    const std::string before = StateOf(path);
    std::vector<std::string> options = mode.options;
    options.insert(options.end(), {"--out", out.Path(), path});
    const ChildResult r = RunCli(options);
    EXPECT_TRUE(r.exited) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    // A JPEG error's number may be followed by its reason.
    const std::string line = path + ": " + hostile.message;
    EXPECT_TRUE(r.err.find(line + "\n") != std::string::npos || r.err.find(line + ": ") != std::string::npos)
        << Describe(r);
    EXPECT_LT(r.maxRssKb, kPeakKb) << "peak memory of the stamper in KiB";
    EXPECT_EQ(StateOf(path), before);
    EXPECT_EQ(FolderNames(out.Path()), std::vector<std::string>{});
}

const Hostile kHostiles[] = {
    // 2 GB (sparse) that is no JPEG: refused after its first bytes, never read whole.
    Hostile{"TwoGigabytesNotJpeg",
            [](const std::string& p) {
                WriteFile(p, {'G', 'I', 'F', '8', '9', 'a'});
                ASSERT_EQ(::truncate(p.c_str(), 2LL << 30), 0);
            },
            "JPEG error #53"},
    // Small photos whose frame headers declare 499.97 megapixels, in every coding.
    Hostile{"ProgressiveStub",
            [](const std::string& p) { WriteFile(p, Declaring(SmallPhoto(96, 96, true), 22360, 22360)); },
            kDamaged},
    Hostile{"BaselineStub",
            [](const std::string& p) { WriteFile(p, Declaring(SmallPhoto(96, 96, false), 22360, 22360)); },
            kDamaged},
    Hostile{"RestartMarkerStub",
            [](const std::string& p) {
                JpegEncoding encoding = Encoding(false);
                encoding.restartInterval = 1;
                WriteFile(p, Declaring(SmallPhoto(96, 96, encoding), 22360, 22360));
            },
            kDamaged},
    Hostile{"ArithmeticStub",
            [](const std::string& p) {
                JpegEncoding encoding = Encoding(false);
                encoding.arithmetic = true;
                const Bytes stub = Declaring(SmallPhoto(96, 96, encoding), 22360, 22360);
                ASSERT_LT(stub.size(), 8192u);
                WriteFile(p, stub);
            },
            kDamaged},
    Hostile{"ArithmeticProgressiveStub",
            [](const std::string& p) {
                JpegEncoding encoding = Encoding(true);
                encoding.arithmetic = true;
                WriteFile(p, Declaring(SmallPhoto(96, 96, encoding), 22360, 22360));
            },
            kDamaged},
    // A real photo cut a few bytes into its image data.
    Hostile{"CutAtItsFirstScan",
            [](const std::string& p) {
                Bytes bytes = SmallPhoto(1024, 768, false);
                for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
                    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
                        bytes.resize(i + 2 + (bytes[i + 2] << 8 | bytes[i + 3]) + 16);
                        break;
                    }
                }
                WriteFile(p, bytes);
            },
            kDamaged},
    // 400 megapixels: a DC scan with enough data for a tenth of its own blocks, then 497 scans of
    // 16 bytes each (131 KB in all; once stamped as a grey picture after 30 s and 2.3 GB): each scan
    // over the picture counts, not the first one alone.
    Hostile{"ScansOfSixteenBytes",
            [](const std::string& p) { WriteFile(p, ScansOverLargePicture(118 * 1024, 497, 16)); }, kDamaged},
    // The same with the AC scans' data moved into the DC scan: each AC scan empty, and all of them
    // together still short of a tenth of what they need.
    Hostile{"DataInTheFirstScanOnly",
            [](const std::string& p) { WriteFile(p, ScansOverLargePicture(126 * 1024, 497, 0)); }, kDamaged},
    // More than 500 scans over a large picture: counted before decoding.
    Hostile{"ManyScansLargePicture",
            [](const std::string& p) {
                WriteFile(p, Declaring(PhotoWithScans(JpegPicture::kMaxScans + 1), 20000, 20000));
            },
            "JPEG file has more than 500 scans"},
    // A flat 12-megapixel picture, arithmetic-coded, is a couple of hundred bytes of header and
    // next to no data: it cannot be told from a stub, and is refused like one.
    Hostile{"FlatArithmeticPicture",
            [](const std::string& p) {
                JpegEncoding arithmetic;
                arithmetic.arithmetic = true;
                WriteFile(p, EncodeJpeg(
                                 4000, 3000, 3,
                                 [](int y, std::uint8_t* row) {
                                     std::fill(row, row + 4000 * 3, static_cast<std::uint8_t>(90 + y % 2));
                                 },
                                 arithmetic));
            },
            kDamaged},
};

const Mode kModes[] = {{"Full", {}}, {"Lossless", {"--lossless"}}, {"KeepExif", {"--keep-exif"}}};

INSTANTIATE_TEST_SUITE_P(FilesAndModes, CheapRefusal,
                         ::testing::Combine(::testing::ValuesIn(kHostiles), ::testing::ValuesIn(kModes)),
                         [](const ::testing::TestParamInfo<std::tuple<Hostile, Mode>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- the data rule on both sides ----------------------------------------------------------------

struct Coding {
    const char* name;
    JpegEncoding encoding;
};

std::vector<Coding> Codings() {
    std::vector<Coding> codings;
    codings.push_back({"baseline q90", Encoding(false)});
    codings.push_back({"baseline q30", Encoding(false, 30)});
    codings.push_back({"progressive q90", Encoding(true)});
    codings.push_back({"progressive q30", Encoding(true, 30)});
    JpegEncoding restart = Encoding(false);
    restart.restartInterval = 2;
    codings.push_back({"restart markers", restart});
    JpegEncoding restartProgressive = Encoding(true);
    restartProgressive.restartInterval = 2;
    codings.push_back({"progressive restart markers", restartProgressive});
    JpegEncoding fullChroma = Encoding(true);
    fullChroma.fullChroma = true;
    codings.push_back({"progressive 4:4:4", fullChroma});
    JpegEncoding optimized = Encoding(false, 50);
    optimized.optimizeCoding = true;
    codings.push_back({"optimised tables", optimized});
    JpegEncoding arithmetic = Encoding(false);
    arithmetic.arithmetic = true;
    codings.push_back({"arithmetic", arithmetic});
    JpegEncoding arithmeticProgressive = Encoding(true, 30);
    arithmeticProgressive.arithmetic = true;
    codings.push_back({"arithmetic progressive q30", arithmeticProgressive});
    return codings;
}

// Whether the cheap checks refuse `bytes` as a stub, failing the test on any other refusal.
bool RefusedAsStub(const Bytes& bytes) {
    try {
        jpegprecheck::CheckBeforeDecode(bytes.data(), bytes.size(), JpegPicture::kDefaultMaxPixels);
        return false;
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kDamaged);
        return true;
    }
}

// Real photos of every coding, several sizes, whole or cut off at 90 % and 50 % of the file, pass
// (a cut photo keeps its grey fill); the same photos declaring 499.97 megapixels do not.
TEST(DataRule, RealPhotosWholeOrCutPassAndTheirStubsDoNot) {
    for (const Coding& coding : Codings()) {
        for (const auto& [width, height] : {std::pair{160, 120}, std::pair{1024, 768}}) {
            const Bytes photo = SmallPhoto(width, height, coding.encoding);
            for (const int percent : {100, 90, 50}) {
                SCOPED_TRACE(std::string(coding.name) + " " + std::to_string(width) + " x " +
                             std::to_string(height) + " cut at " + std::to_string(percent) + " %");
                const Bytes cut(photo.begin(),
                                photo.begin() + static_cast<long>(photo.size() * percent / 100));
                EXPECT_FALSE(RefusedAsStub(cut));
            }
        }
        SCOPED_TRACE(coding.name);
        EXPECT_TRUE(RefusedAsStub(Declaring(SmallPhoto(160, 120, coding.encoding), 22360, 22360)));
    }
}

// Where each rule holds exactly: a complete Huffman-coded scan needs its least bits (here a DC scan
// of one bit a block and AC scans at the longest end-of-band run), all scans together a tenth of
// theirs; arithmetic-coded scans are judged together only.
TEST(DataRule, BoundariesOfTheRule) {
    // 20000 x 20000 at 4:2:0: 2500 x 2500 luma and 2 x 1250 x 1250 chroma blocks, one bit each.
    constexpr std::size_t kDcBits = 2500u * 2500u + 2u * 1250u * 1250u;
    // 2500 x 2500 luma blocks at 15 bits per run of 32767 blocks.
    constexpr std::size_t kAcBits = 2500u * 2500u * 15u / 32767u;
    struct Case {
        const char* name;
        Bytes bytes;
        bool refused;
    };
    const Case cases[] = {
        {"complete DC scan with its bits, then an AC scan with its own",
         ScansOverLargePicture(kDcBits / 8 + 1, 1, kAcBits / 8 + 1), false},
        {"complete DC scan a byte short", ScansOverLargePicture(kDcBits / 8 - 1, 1, kAcBits / 8 + 1), true},
        {"complete AC scan a byte short", ScansOverLargePicture(kDcBits / 8 + 1, 2, kAcBits / 8 - 1), true},
        {"last scan cut, a tenth of all there", ScansOverLargePicture(kDcBits / 80 + 64, 0, 0), false},
        {"last scan cut, less than a tenth there", ScansOverLargePicture(kDcBits / 80 - 64, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RefusedAsStub(c.bytes), c.refused);
    }
}

// Complete files that compress very well, and files cut off late, stamp as before, in every mode.
TEST(NotRefused, WellCompressingCompleteFilesAndLateCutsStamp) {
    TempFolder folder;
    const auto flat = [](int y, std::uint8_t* row) {
        std::fill(row, row + 4000 * 3, static_cast<std::uint8_t>(90 + y % 2));
    };
    WriteFile(folder / "flat.jpg", EncodeJpeg(4000, 3000, 3, flat, Encoding(true)));
    Bytes cut = SmallPhoto(1024, 768, false);
    cut.resize(cut.size() * 7 / 10);
    WriteFile(folder / "cut.jpg", cut);
    JpegEncoding arithmetic = Encoding(true);
    arithmetic.arithmetic = true;
    Bytes arithmeticCut = SmallPhoto(1024, 768, arithmetic);
    arithmeticCut.resize(arithmeticCut.size() / 2);
    WriteFile(folder / "arith-cut.jpg", arithmeticCut);

    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        TempFolder out;
        std::vector<std::string> options = mode.options;
        options.insert(options.end(), {"--out", out.Path(), folder / "flat.jpg", folder / "cut.jpg",
                                       folder / "arith-cut.jpg"});
        const ChildResult r = RunCli(options);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(DecodeFile(out / "flat.jpg").height, 3000);
        EXPECT_EQ(DecodeFile(out / "cut.jpg").width, 1024);
        EXPECT_EQ(DecodeFile(out / "arith-cut.jpg").width, 1024);
    }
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
