// SPDX-License-Identifier: GPL-3.0-or-later
// Stamping with the output folder = the input folder, through the real one-photo code in a child
// process (the tests' own front end over StampPhoto, and stampora-cli stamp -j 2), with the write
// made to fail at every stage. Afterwards every original must be byte-identical, no temporary
// file may be left, and the failure must have been reported, never a success.

#include "photofixtures.h"
#include "photoset.h"
#include "safetytest.h"
#include "fileio/tempname.h"
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::safety {
namespace {

std::vector<std::string> OrdinaryNames() {
    std::vector<std::string> names;
    for (const PhotoFile& photo : OrdinaryPhotos()) names.push_back(photo.name);
    return names;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

const std::vector<Stamper> kStampers = {Stamper(Stamper::OwnFrontEnd), Stamper(Stamper::CommandLine)};

// Size of the smallest stamped output, learnt once by stamping copies.
std::size_t SmallestOutput() {
    static const std::size_t smallest = [] {
        TempFolder scratch;
        const std::vector<std::string> copies = WriteOrdinaryPhotos(scratch.Path());
        const ChildResult r = RunStamper(scratch.Path(), copies);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        std::size_t least = SIZE_MAX;
        for (const std::string& copy : copies) {
            struct stat info {};
            EXPECT_EQ(::stat(copy.c_str(), &info), 0);
            least = std::min(least, static_cast<std::size_t>(info.st_size));
        }
        return least;
    }();
    return smallest;
}

class PhotoFolder {
public:
    PhotoFolder() : photos_(WriteOrdinaryPhotos(folder_.Path())), originals_(Fingerprints(photos_)) {}

    const std::string& Path() const { return folder_.Path(); }
    std::string operator/(const std::string& name) const { return folder_ / name; }
    const std::vector<std::string>& Photos() const { return photos_; }
    const std::map<std::string, std::string>& Originals() const { return originals_; }
    const std::string& Original(const std::string& photo) const { return originals_.at(photo); }

    // Every original as it was, and nothing else in the folder.
    void ExpectOriginalsIntact() const {
        EXPECT_EQ(Fingerprints(photos_), originals_);
        EXPECT_EQ(FolderNames(folder_.Path()), OrdinaryNames());
    }

private:
    TempFolder folder_;
    std::vector<std::string> photos_;
    std::map<std::string, std::string> originals_;
};

void ExpectEveryPhotoFailed(const Stamper& stamper, const ChildResult& r,
                            const std::vector<std::string>& photos,
                            const std::function<std::string(const std::string&)>& message) {
    EXPECT_TRUE(r.exited) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(stamper.StampedCount(r), 0) << Describe(r);
    for (const std::string& photo : photos)
        EXPECT_TRUE(stamper.ReportedFailure(r, photo, message(photo))) << photo << "\n" << Describe(r);
}

std::string StamperName(const ::testing::TestParamInfo<Stamper>& info) { return info.param.Name(); }

class NoLostPhoto : public ::testing::TestWithParam<Stamper> {
protected:
    const Stamper& stamper_ = GetParam();
    PhotoFolder folder_;
};

TEST_P(NoLostPhoto, StampingInPlaceReplacesEveryPhotoAndReportsIt) {
    const ChildResult r = stamper_.Run(folder_.Path(), folder_.Photos());
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(stamper_.StampedCount(r), 3) << Describe(r);
    for (std::size_t i = 0; i < folder_.Photos().size(); ++i) {
        const std::string& photo = folder_.Photos()[i];
        EXPECT_NE(Fingerprint(photo), folder_.Original(photo));
        const Decoded out = DecodeFile(photo);
        EXPECT_TRUE(out.ok) << photo;
        EXPECT_EQ(out.width, OrdinaryPhotos()[i].uprightWidth);
        EXPECT_EQ(out.height, OrdinaryPhotos()[i].uprightHeight);
    }
    EXPECT_EQ(FolderNames(folder_.Path()), OrdinaryNames());
}

// With SIGXFSZ at its default the tests' own front end dies in the middle of writing, as after a
// kill: nothing can remove the temporary file of the write in progress. The originals stay whole;
// a leftover is a hidden ".<name>.stampora-<host>-<pid>-XXXXXX" that no folder scan takes for a
// photo; the next run stamps everything and, the writer being dead (its lock gone with it) and
// the leftover old enough, removes it.
// (stampora-cli ignores SIGXFSZ and reports the failed write instead: see signals_test.cpp.)
TEST(KilledMidWrite, LeavesTheOriginalAndTheNextRunRemovesTheLeftover) {
    const Stamper stamper(Stamper::OwnFrontEnd);
    PhotoFolder folder;
    const long long limit = static_cast<long long>(SmallestOutput() / 2);
    const ChildResult killed = stamper.Run(folder.Path(), folder.Photos(), {limit, false});
    ASSERT_FALSE(killed.exited) << Describe(killed);
    EXPECT_EQ(killed.signal, SIGXFSZ);
    EXPECT_EQ(stamper.StampedCount(killed), 0) << Describe(killed);
    EXPECT_EQ(Fingerprints(folder.Photos()), folder.Originals());

    // The leftover: the first photo's temporary file, written by this machine, cut at the limit.
    const std::vector<std::string> photoNames = OrdinaryNames();
    std::vector<std::string> leftovers, rest;
    for (const std::string& name : FolderNames(folder.Path())) {
        const auto owner = fileio::OwnerOfTemporary(name);
        const bool temporary = owner && owner->host == fileio::HostTag() &&
                               name.rfind("." + photoNames[0] + ".stampora-", 0) == 0;
        (temporary ? leftovers : rest).push_back(name);
    }
    EXPECT_EQ(rest, photoNames);
    ASSERT_EQ(leftovers.size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat((folder / leftovers[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, limit);
    // A young temporary file may be one whose writer has not locked it yet: the leftover is made
    // as old as one that is taken for a leftover.
    const timespec old{std::time(nullptr) - fileio::kLeftoverMinimumAgeSeconds - 60, 0};
    const timespec times[2] = {old, old};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / leftovers[0]).c_str(), times, 0), 0);

    // The next run, over the folder as a folder scan sees it.
    std::vector<std::string> scanned;
    ForEachFolderPhoto(folder.Path(), [&](const std::string& name) { scanned.push_back(folder / name); });
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(scanned, folder.Photos());
    const ChildResult next = stamper.Run(folder.Path(), scanned);
    ASSERT_EQ(next.exitCode, 0) << Describe(next);
    EXPECT_EQ(stamper.StampedCount(next), 3) << Describe(next);
    for (std::size_t i = 0; i < folder.Photos().size(); ++i) {
        const std::string& photo = folder.Photos()[i];
        EXPECT_NE(Fingerprint(photo), folder.Original(photo));
        EXPECT_EQ(DecodeFile(photo).width, OrdinaryPhotos()[i].uprightWidth);
    }
    EXPECT_EQ(FolderNames(folder.Path()), OrdinaryNames());
}

// The output folder names one of the photos: nothing can be created in it.
TEST_P(NoLostPhoto, OutputFolderThatIsAFileIsReported) {
    const std::string outDir = folder_.Photos()[0];
    const ChildResult r = stamper_.Run(outDir, folder_.Photos());
    ExpectEveryPhotoFailed(stamper_, r, folder_.Photos(), [&](const std::string& path) {
        return "Cannot create file " + Quoted(outDir + "/" + OutputName(path)) + ". " +
               std::strerror(ENOTDIR);
    });
    folder_.ExpectOriginalsIntact();
}

// One target name is taken by a folder: that photo fails, the others are written, the folder and
// what it holds stay as they were.
TEST_P(NoLostPhoto, TargetThatIsAFolderIsReportedAndLeftAlone) {
    TempFolder out;
    ASSERT_EQ(::mkdir((out / "b.jpg").c_str(), 0755), 0);
    stampora::testing::WriteFile(out / "b.jpg/keep.txt", {'k', 'e', 'e', 'p'});
    const std::string kept = Fingerprint(out / "b.jpg/keep.txt");

    const ChildResult r = stamper_.Run(out.Path(), folder_.Photos());
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(stamper_.StampedCount(r), 2) << Describe(r);
    EXPECT_TRUE(stamper_.ReportedFailure(
        r, folder_.Photos()[1], "Cannot create file " + Quoted(out / "b.jpg") + ". " + std::strerror(EISDIR)))
        << Describe(r);
    EXPECT_TRUE(DecodeFile(out / "a.jpg").ok);
    EXPECT_TRUE(DecodeFile(out / "c.jpg").ok);
    EXPECT_EQ(FolderNames(out / "b.jpg"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(Fingerprint(out / "b.jpg/keep.txt"), kept);
    EXPECT_EQ(FolderNames(out.Path()), OrdinaryNames());
    folder_.ExpectOriginalsIntact();
}

// A read-only mount in a private mount namespace: as root, permission bits stop nothing, a
// read-only file system does.
TEST_P(NoLostPhoto, ReadOnlyFolderIsReported) {
    const ChildResult r = stamper_.Run(folder_.Path(), folder_.Photos(), {}, folder_.Path());
    if (r.exited && r.exitCode == 77)
        GTEST_SKIP() << "no private mount namespace here: " << r.err;
    ExpectEveryPhotoFailed(stamper_, r, folder_.Photos(), [](const std::string& path) {
        return "Cannot create file " + Quoted(path) + ". " + std::strerror(EROFS);
    });
    folder_.ExpectOriginalsIntact();
}

TEST_P(NoLostPhoto, FolderWithoutWritePermissionIsReported) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    ASSERT_EQ(::chmod(folder_.Path().c_str(), 0555), 0);
    const ChildResult r = stamper_.Run(folder_.Path(), folder_.Photos());
    ::chmod(folder_.Path().c_str(), 0755);
    ExpectEveryPhotoFailed(stamper_, r, folder_.Photos(), [](const std::string& path) {
        return "Cannot create file " + Quoted(path) + ". " + std::strerror(EACCES);
    });
    folder_.ExpectOriginalsIntact();
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, NoLostPhoto, ::testing::ValuesIn(kStampers), StamperName);

// A file size limit with SIGXFSZ ignored: write() fails with EFBIG, from the first byte to the
// last byte short of the whole output.
struct SizeLimit {
    const char* name;
    std::function<long long(std::size_t smallestOutput)> limit;
};

void PrintTo(const SizeLimit& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public ::testing::TestWithParam<std::tuple<Stamper, SizeLimit>> {};

TEST_P(FileSizeLimit, FailsEveryWriteAndKeepsEveryOriginal) {
    const auto& [stamper, sizeLimit] = GetParam();
    PhotoFolder folder;
    const ChildResult r =
        stamper.Run(folder.Path(), folder.Photos(), {sizeLimit.limit(SmallestOutput()), true});
    ExpectEveryPhotoFailed(stamper, r, folder.Photos(), [](const std::string& path) {
        return "Cannot write file " + Quoted(path) + ". " + std::strerror(EFBIG);
    });
    folder.ExpectOriginalsIntact();
}

INSTANTIATE_TEST_SUITE_P(
    InPlace, FileSizeLimit,
    ::testing::Combine(
        ::testing::ValuesIn(kStampers),
        ::testing::Values(
            SizeLimit{"NothingWritable", [](std::size_t) { return 0LL; }},
            SizeLimit{"OneByte", [](std::size_t) { return 1LL; }},
            SizeLimit{"HalfTheOutput", [](std::size_t n) { return static_cast<long long>(n / 2); }},
            SizeLimit{"AllButTheLastByte", [](std::size_t n) { return static_cast<long long>(n - 1); }})),
    [](const ::testing::TestParamInfo<std::tuple<Stamper, SizeLimit>>& info) {
        return std::string(std::get<0>(info.param).Name()) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace stampora::safety
