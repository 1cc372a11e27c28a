// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile inputs through the one-photo code: pictures over the pixel or scan limits, and paths
// that are no regular file. Each must end that photo with a clear error, like any decoding
// error, while the other photos of the batch go through; nothing may hang.

#include "photoset.h"
#include "safetytest.h"
#include "photofixtures.h"
#include "jpeg/jpegpicture.h"
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::safety {
namespace {

using stampora::testing::WriteFile;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// ---- Files that are not regular files, through PhotoJob's Load and MakeDateText ----------------

struct NotAFile {
    const char* name;
    // Makes `path`; may keep a descriptor open in `held` for the test's duration.
    std::function<void(const std::string& path, int& held)> make;
    std::string loadReason;  // the reason in "Cannot open file "<path>". <reason>"
};
void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

class NotARegularFile : public ::testing::TestWithParam<NotAFile> {
protected:
    void TearDown() override {
        if (held_ >= 0)
            ::close(held_);
    }
    TempFolder folder_;
    int held_ = -1;
};

TEST_P(NotARegularFile, EveryStepRefusesItAtOnce) {
    const std::string path = folder_ / "x.jpg";
    GetParam().make(path, held_);

    PhotoJob job;
    try {
        job.Load(path);
        FAIL() << "Load accepted it";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + Quoted(path) + ". " + GetParam().loadReason);
    }

    // The EXIF step, should a front end reach it: refused too, not read from.
    DateTextContext context(LocaleInfo::English());
    DateChoice choice;
    choice.dateTimeFormat = "dd.mm.yyyy";
    try {
        job.MakeDateText(choice, context);
        FAIL() << "MakeDateText accepted it";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not a regular file");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NotARegularFile,
    ::testing::Values(
        NotAFile{"Folder", [](const std::string& p, int&) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); },
                 std::strerror(EISDIR)},
        // A blocking open would wait for a writer for ever.
        NotAFile{"FifoWithoutWriter",
                 [](const std::string& p, int&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                 "Not a regular file"},
        // A writer that never writes: a blocking read would wait for ever.
        NotAFile{"FifoWithIdleWriter",
                 [](const std::string& p, int& held) {
                     ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                     held = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
                     ASSERT_GE(held, 0);
                 },
                 "Not a regular file"},
        // A device without end: reading it whole would never finish.
        NotAFile{"EndlessDevice",
                 [](const std::string& p, int&) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
                 "Not a regular file"},
        NotAFile{"EmptyDevice",
                 [](const std::string& p, int&) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); },
                 "Not a regular file"}),
    [](const ::testing::TestParamInfo<NotAFile>& info) { return info.param.name; });

// ---- A batch of hostile photos stamped in place --------------------------------------------------

TEST(HostilePhotos, EachEndsItsPhotoWhileTheOthersAreStamped) {
    TempFolder folder;
    const std::vector<std::string> ordinary = WriteOrdinaryPhotos(folder.Path());
    const std::string huge = folder / "huge.jpg";
    const std::string scans = folder / "scans.jpg";
    const std::string fifo = folder / "fifo.jpg";
    const std::string dir = folder / "folder.jpg";
    WriteFile(huge, PhotoDeclaring(30000, 20000));  // 600 megapixels
    WriteFile(scans, PhotoWithScans(JpegPicture::kMaxScans + 1));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const auto before = Fingerprints({huge, scans});
    const std::vector<std::string> names = FolderNames(folder.Path());

    // Ordinary photos first, last and in between, so that a refusal is seen not to end the batch.
    const ChildResult r =
        RunStamper(folder.Path(), {ordinary[0], huge, fifo, ordinary[1], scans, dir, ordinary[2]});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {huge, "Image too large: 30000 x 20000 pixels"},
        {scans, "JPEG file has more than 500 scans"},
        {fifo, "Cannot open file " + Quoted(fifo) + ". Not a regular file"},
        {dir, "Cannot open file " + Quoted(dir) + ". " + std::strerror(EISDIR)},
    };
    for (const auto& [path, message] : refusals) {
        EXPECT_NE(r.err.find("failed " + path + ": " + message + "\n"), std::string::npos) << Describe(r);
        EXPECT_EQ(r.out.find(path), std::string::npos) << Describe(r);
    }
    for (const std::string& photo : ordinary) {
        EXPECT_NE(r.out.find("stamped " + photo + "\n"), std::string::npos) << Describe(r);
        EXPECT_TRUE(DecodeFile(photo).ok);
    }
    EXPECT_EQ(Fingerprints({huge, scans}), before);
    EXPECT_EQ(FolderNames(folder.Path()), names);
}

// The pixel limit is checked from the header, before the raster (1.8 GB here) or libjpeg's
// buffers are allocated: the stamper's peak memory stays far below the picture's size.
TEST(HostilePhotos, OversizedPictureIsRefusedBeforeAnyLargeAllocation) {
    TempFolder folder;
    const std::string huge = folder / "huge.jpg";
    WriteFile(huge, PhotoDeclaring(30000, 20000));
    const ChildResult r = RunStamper(folder.Path(), {huge});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("Image too large: 30000 x 20000 pixels"), std::string::npos) << Describe(r);
    EXPECT_LT(r.maxRssKb, 512L * 1024) << "peak memory of the stamper in KiB";
}

}  // namespace
}  // namespace stampora::safety
