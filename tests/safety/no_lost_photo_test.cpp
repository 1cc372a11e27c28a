// Stamping with the output folder = the input folder, through the real one-photo code in a child
// process, with the write made to fail at every stage. Afterwards every original must be
// byte-identical, no temporary file may be left, and the failure must have been reported.

#include "photofixtures.h"
#include "photoset.h"
#include "safetytest.h"
#include "stamp/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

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

// What the stamper said about one photo.
bool ReportedStamped(const ChildResult& r, const std::string& path) {
    return r.out.find("stamped " + path + "\n") != std::string::npos;
}
bool ReportedFailure(const ChildResult& r, const std::string& path, const std::string& message) {
    return r.err.find("failed " + path + ": " + message + "\n") != std::string::npos;
}

std::string Describe(const ChildResult& r) {
    return "exit " + std::to_string(r.exitCode) + ", signal " + std::to_string(r.signal) +
           "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

class NoLostPhoto : public ::testing::Test {
protected:
    void SetUp() override {
        photos_ = WriteOrdinaryPhotos(folder_.Path());
        originals_ = Fingerprints(photos_);
    }

    // Size of the smallest stamped output, learnt once by stamping copies.
    static std::size_t SmallestOutput() {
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

    // Every original as it was, and nothing else in the folder.
    void ExpectOriginalsIntact() {
        EXPECT_EQ(Fingerprints(photos_), originals_);
        EXPECT_EQ(FolderNames(folder_.Path()), OrdinaryNames());
    }

    void ExpectEveryPhotoFailed(const ChildResult& r, const std::function<std::string(const std::string&)>& message) {
        EXPECT_TRUE(r.exited) << Describe(r);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        for (const std::string& photo : photos_) {
            EXPECT_FALSE(ReportedStamped(r, photo)) << Describe(r);
            EXPECT_TRUE(ReportedFailure(r, photo, message(photo))) << Describe(r);
        }
    }

    TempFolder folder_;
    std::vector<std::string> photos_;
    std::map<std::string, std::string> originals_;
};

TEST_F(NoLostPhoto, StampingInPlaceReplacesEveryPhotoAndReportsIt) {
    const ChildResult r = RunStamper(folder_.Path(), photos_);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    for (std::size_t i = 0; i < photos_.size(); ++i) {
        EXPECT_TRUE(ReportedStamped(r, photos_[i])) << Describe(r);
        EXPECT_NE(Fingerprint(photos_[i]), originals_[photos_[i]]);
        const Decoded out = DecodeFile(photos_[i]);
        EXPECT_TRUE(out.ok) << photos_[i];
        EXPECT_EQ(out.width, OrdinaryPhotos()[i].uprightWidth);
        EXPECT_EQ(out.height, OrdinaryPhotos()[i].uprightHeight);
    }
    EXPECT_EQ(FolderNames(folder_.Path()), OrdinaryNames());
}

// A file size limit with SIGXFSZ ignored: write() fails with EFBIG, from the first byte to the
// last byte short of the whole output.
struct SizeLimit {
    const char* name;
    std::function<long long(std::size_t smallestOutput)> limit;
};
void PrintTo(const SizeLimit& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public NoLostPhoto, public ::testing::WithParamInterface<SizeLimit> {};

TEST_P(FileSizeLimit, FailsEveryWriteAndKeepsEveryOriginal) {
    const long long limit = GetParam().limit(SmallestOutput());
    const ChildResult r = RunStamper(folder_.Path(), photos_, {limit, true});
    ExpectEveryPhotoFailed(r, [](const std::string& path) {
        return "Cannot write file " + Quoted(path) + ". " + std::strerror(EFBIG);
    });
    ExpectOriginalsIntact();
}

INSTANTIATE_TEST_SUITE_P(
    InPlace, FileSizeLimit,
    ::testing::Values(SizeLimit{"NothingWritable", [](std::size_t) { return 0LL; }},
                      SizeLimit{"OneByte", [](std::size_t) { return 1LL; }},
                      SizeLimit{"HalfTheOutput", [](std::size_t n) { return static_cast<long long>(n / 2); }},
                      SizeLimit{"AllButTheLastByte", [](std::size_t n) { return static_cast<long long>(n - 1); }}),
    [](const ::testing::TestParamInfo<SizeLimit>& info) { return info.param.name; });

// With SIGXFSZ at its default the stamper dies in the middle of writing the first photo's
// temporary file, as after a kill: nothing can remove that file. The original stays whole, the
// leftover is a hidden ".<name>.stampora-XXXXXX" that no folder scan takes for a photo, and the
// next run stamps everything as if it were not there.
TEST_F(NoLostPhoto, KilledMidWriteLeavesTheOriginalAndDoesNotConfuseTheNextRun) {
    const long long limit = static_cast<long long>(SmallestOutput() / 2);
    const ChildResult killed = RunStamper(folder_.Path(), photos_, {limit, false});
    ASSERT_FALSE(killed.exited) << Describe(killed);
    EXPECT_EQ(killed.signal, SIGXFSZ);
    EXPECT_EQ(killed.out, "");
    EXPECT_EQ(Fingerprints(photos_), originals_);

    std::vector<std::string> names = FolderNames(folder_.Path());
    std::vector<std::string> leftovers;
    std::copy_if(names.begin(), names.end(), std::back_inserter(leftovers),
                 [](const std::string& n) { return n.rfind(".a.jpg.stampora-", 0) == 0; });
    ASSERT_EQ(leftovers.size(), 1u) << "the temporary file of the write that was cut";
    EXPECT_EQ(leftovers[0].size(), std::string(".a.jpg.stampora-").size() + 6);
    names.erase(std::find(names.begin(), names.end(), leftovers[0]));
    EXPECT_EQ(names, OrdinaryNames());
    const std::string leftover = folder_ / leftovers[0];
    const std::string leftoverPrint = Fingerprint(leftover);
    EXPECT_EQ(leftoverPrint.rfind(std::to_string(limit) + " bytes", 0), 0u) << leftoverPrint;

    std::vector<std::string> scanned;
    ForEachFolderPhoto(folder_.Path(), [&](const std::string& name) { scanned.push_back(name); });
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(scanned, OrdinaryNames());

    const ChildResult next = RunStamper(folder_.Path(), photos_);
    ASSERT_EQ(next.exitCode, 0) << Describe(next);
    for (std::size_t i = 0; i < photos_.size(); ++i) {
        EXPECT_TRUE(ReportedStamped(next, photos_[i]));
        EXPECT_NE(Fingerprint(photos_[i]), originals_[photos_[i]]);
        EXPECT_EQ(DecodeFile(photos_[i]).width, OrdinaryPhotos()[i].uprightWidth);
    }
    EXPECT_EQ(Fingerprint(leftover), leftoverPrint);
    names = OrdinaryNames();
    names.push_back(leftovers[0]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(FolderNames(folder_.Path()), names);
}

// The output folder names one of the photos: nothing can be created in it.
TEST_F(NoLostPhoto, OutputFolderThatIsAFileIsReported) {
    const std::string outDir = photos_[0];
    const ChildResult r = RunStamper(outDir, photos_);
    ExpectEveryPhotoFailed(r, [&](const std::string& path) {
        return "Cannot create file " + Quoted(outDir + "/" + OutputName(path)) + ". " + std::strerror(ENOTDIR);
    });
    ExpectOriginalsIntact();
}

// One target name is taken by a folder: that photo fails, the others are written, the folder and
// what it holds stay as they were.
TEST_F(NoLostPhoto, TargetThatIsAFolderIsReportedAndLeftAlone) {
    TempFolder out;
    ASSERT_EQ(::mkdir((out / "b.jpg").c_str(), 0755), 0);
    stampora::testing::WriteFile(out / "b.jpg/keep.txt", {'k', 'e', 'e', 'p'});
    const std::string kept = Fingerprint(out / "b.jpg/keep.txt");

    const ChildResult r = RunStamper(out.Path(), photos_);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_TRUE(ReportedStamped(r, photos_[0])) << Describe(r);
    EXPECT_TRUE(ReportedStamped(r, photos_[2])) << Describe(r);
    EXPECT_FALSE(ReportedStamped(r, photos_[1])) << Describe(r);
    EXPECT_TRUE(ReportedFailure(r, photos_[1], "Cannot create file " + Quoted(out / "b.jpg") + ". " +
                                                   std::strerror(EISDIR))) << Describe(r);
    EXPECT_TRUE(DecodeFile(out / "a.jpg").ok);
    EXPECT_TRUE(DecodeFile(out / "c.jpg").ok);
    EXPECT_EQ(FolderNames(out / "b.jpg"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(Fingerprint(out / "b.jpg/keep.txt"), kept);
    EXPECT_EQ(FolderNames(out.Path()), OrdinaryNames());
    ExpectOriginalsIntact();
}

// A read-only mount in a private mount namespace: as root, permission bits stop nothing, a
// read-only file system does.
TEST_F(NoLostPhoto, ReadOnlyFolderIsReported) {
    const ChildResult r = RunStamper(folder_.Path(), photos_, {}, {"--readonly-mount", folder_.Path()});
    if (r.exited && r.exitCode == 77) GTEST_SKIP() << "no private mount namespace here: " << r.err;
    ExpectEveryPhotoFailed(r, [](const std::string& path) {
        return "Cannot create file " + Quoted(path) + ". " + std::strerror(EROFS);
    });
    ExpectOriginalsIntact();
}

TEST_F(NoLostPhoto, FolderWithoutWritePermissionIsReported) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    ASSERT_EQ(::chmod(folder_.Path().c_str(), 0555), 0);
    const ChildResult r = RunStamper(folder_.Path(), photos_);
    ::chmod(folder_.Path().c_str(), 0755);
    ExpectEveryPhotoFailed(r, [](const std::string& path) {
        return "Cannot create file " + Quoted(path) + ". " + std::strerror(EACCES);
    });
    ExpectOriginalsIntact();
}

}  // namespace
}  // namespace stampora::safety
