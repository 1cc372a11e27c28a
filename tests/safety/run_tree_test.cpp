// SPDX-License-Identifier: GPL-3.0-or-later
// A run's outputs never replace another photo of the run that is not stamped yet, and a photo that
// changes while it is stamped is never replaced: recursive runs over camera folders that repeat
// names, a flat output into the folder of a later photo, a source still being written.

#include "photofixtures.h"
#include "photoset.h"
#include "safetytest.h"
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::safety {
namespace {

using stampora::testing::MakePhoto;
using stampora::testing::PhotoSpec;
using stampora::testing::WriteFile;

// A photo of its own size, so that decoding an output tells whose it is.
std::string WritePhoto(const std::string& path, int width, int height) {
    PhotoSpec spec;
    spec.width = width;
    spec.height = height;
    spec.dateTimeOriginal = "2021:05:06 07:08:09";
    WriteFile(path, MakePhoto(spec));
    return path;
}

struct Sized {
    std::string path;
    int width, height;
};

// `stampora-cli stamp -r --in-place --out top top` over camera folders that repeat a name: each
// photo is replaced by its own stamped version, none by another's.
TEST(RecursiveRun, InPlaceTreeWithRepeatedNamesStampsEveryPhotoOverItself) {
    TempFolder top;
    ASSERT_EQ(::mkdir((top / "100CANON").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((top / "101CANON").c_str(), 0755), 0);
    const std::vector<Sized> photos = {{top / "IMG_0001.JPG", 64, 48},
                                       {top / "100CANON/IMG_0001.JPG", 80, 40},
                                       {top / "101CANON/IMG_0001.JPG", 48, 72}};
    std::vector<std::string> paths;
    for (const Sized& p : photos) paths.push_back(WritePhoto(p.path, p.width, p.height));
    const auto originals = Fingerprints(paths);

    const ChildResult r = RunCli({"-r", "--in-place", "--out", top.Path(), top.Path()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.err.find("3 stamped, 0 failed"), std::string::npos) << Describe(r);
    for (const Sized& p : photos) {
        EXPECT_NE(Fingerprint(p.path), originals.at(p.path)) << p.path << " was not stamped";
        const Decoded out = DecodeFile(p.path);
        EXPECT_TRUE(out.ok) << p.path;
        EXPECT_EQ(out.width, p.width) << p.path;
        EXPECT_EQ(out.height, p.height) << p.path;
    }
    EXPECT_EQ(FolderNames(top.Path()), (std::vector<std::string>{"100CANON", "101CANON", "IMG_0001.JPG"}));
    EXPECT_EQ(FolderNames(top / "100CANON"), std::vector<std::string>{"IMG_0001.JPG"});
}

// Listed on their own, without -r, a sub-folder's photo would write into the output folder where a
// photo of the same name lies, in either order: the run is refused before anything is written,
// so neither photo can be lost (the window's run, which keeps the later photo's output, fails the
// earlier photo instead: see its tests).
TEST(FlatRun, OutputThatWouldReplaceAnotherPhotoOfTheRunIsRefused) {
    TempFolder top;
    ASSERT_EQ(::mkdir((top / "100CANON").c_str(), 0755), 0);
    const std::string sub = WritePhoto(top / "100CANON/IMG_0001.JPG", 80, 40);
    const std::string flat = WritePhoto(top / "IMG_0001.JPG", 64, 48);
    const auto originals = Fingerprints({sub, flat});

    for (const auto& order : {std::vector<std::string>{sub, flat}, std::vector<std::string>{flat, sub}}) {
        const ChildResult r = RunCli({"--in-place", "-j", "2", "--out", top.Path(), order[0], order[1]});
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_NE(r.err.find(order[0] + " and " + order[1] + " would both write " + flat + ";"),
                  std::string::npos)
            << Describe(r);
        EXPECT_EQ(Fingerprints({sub, flat}), originals);
        EXPECT_EQ(FolderNames(top.Path()), (std::vector<std::string>{"100CANON", "IMG_0001.JPG"}));
    }
}

// ---- A photo that changes between its read and the replace ---------------------------------

struct SourceChange {
    const char* name;
    std::function<void(const std::string& photo)> change;
};
void PrintTo(const SourceChange& c, std::ostream* os) { *os << c.name; }

void Append(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

class ChangedSource : public ::testing::TestWithParam<SourceChange> {};

// The photo is read, decoded and encoded by the real steps; then it changes; the replace must not
// happen, in place or into another folder, and no temporary file is left.
TEST_P(ChangedSource, FailsThePhotoAndReplacesNothing) {
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "into another folder");
        TempFolder folder;
        TempFolder elsewhere;
        const std::string photo = WritePhoto(folder / "p.jpg", 64, 48);
        PhotoJob job;
        job.Load(photo);
        job.Decode();
        job.Encode(90);
        GetParam().change(photo);
        const std::string changed = Fingerprint(photo);

        const std::string outDir = WithTrailingSeparator(inPlace ? folder.Path() : elsewhere.Path());
        try {
            job.Save(outDir);
            ADD_FAILURE() << "the changed photo was replaced";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "\"" + photo + "\" changed while being stamped; nothing was written");
        }
        EXPECT_EQ(Fingerprint(photo), changed);
        EXPECT_EQ(FolderNames(elsewhere.Path()), std::vector<std::string>{});
        const std::vector<std::string> expected =
            Fingerprint(photo) == "missing" ? std::vector<std::string>{} : std::vector<std::string>{"p.jpg"};
        EXPECT_EQ(FolderNames(folder.Path()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedSource,
    ::testing::Values(
        // Still being copied in: the rest of the photo arrives.
        SourceChange{"Grown", [](const std::string& p) { Append(p, std::vector<std::uint8_t>(4096, 0x55)); }},
        // Rewritten at the same size: only the modification time tells.
        SourceChange{"RewrittenSameSize",
                     [](const std::string& p) {
                         std::vector<std::uint8_t> bytes = stampora::testing::ReadFile(p);
                         bytes[bytes.size() / 2] ^= 0xFF;
                         WriteFile(p, bytes);
                         struct stat info {};
                         ASSERT_EQ(::stat(p.c_str(), &info), 0);
                         const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 5, 0}};
                         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
                     }},
        // Another file moved into its place.
        SourceChange{"Replaced",
                     [](const std::string& p) {
                         WritePhoto(p + ".new", 64, 48);
                         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
                     }},
        SourceChange{"Removed", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }}),
    [](const ::testing::TestParamInfo<SourceChange>& info) { return info.param.name; });

// The unchanged photo goes through the same steps and is replaced.
TEST(UnchangedSource, IsReplaced) {
    TempFolder folder;
    const std::string photo = WritePhoto(folder / "p.jpg", 64, 48);
    const std::string before = Fingerprint(photo);
    PhotoJob job;
    job.Load(photo);
    job.Decode();
    job.Encode(50);
    job.Save(WithTrailingSeparator(folder.Path()));
    EXPECT_NE(Fingerprint(photo), before);
    EXPECT_TRUE(DecodeFile(photo).ok);
}

}  // namespace
}  // namespace stampora::safety
