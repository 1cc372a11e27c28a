// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg/jpegpicture.h"
#include "testjpeg.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stampora {
namespace {

namespace fs = std::filesystem;
using test::Kind;
using test::MakeJpeg;

// Checks how JpegPicture meets a POSIX file system: the error text when a path cannot be opened,
// and what a save leaves on disk when it succeeds or fails. Each test works in a test::TempDir of
// its own. Expected messages are built from the quoted path plus strerror() or a set text. Several
// save tests also compare the folder listing, which shows that no helper file stays behind.
std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// Only std::runtime_error is turned into text; another exception type escapes and fails the test.
// A load that succeeds gives "no error", which matches none of the expected messages.
std::string LoadError(const fs::path& path) {
    JpegPicture picture;
    try {
        picture.LoadFromFile(path.string());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

struct OpenCase {
    const char* name;
    std::function<void(const fs::path&)> make;  // makes `path` (or not)
    // Held as a string because a later strerror() call may overwrite the buffer it returned.
    std::string reason;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenFailure : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenFailure, NamesThePathAndTheReason) {
    test::TempDir dir;
    const fs::path path = dir / "x.jpg";
    GetParam().make(path);
    EXPECT_EQ(LoadError(path), "Cannot open file " + Quoted(path) + ". " + GetParam().reason);
}

// The folder must give EISDIR although a read-only open() of a folder succeeds on Linux.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailure,
    testing::Values(OpenCase{"Missing", [](const fs::path&) {}, std::strerror(ENOENT)},
                    OpenCase{"Folder", [](const fs::path& p) { fs::create_directory(p); },
                             std::strerror(EISDIR)},
                    // Without a writer, a blocking open of a FIFO would wait for ever.
                    OpenCase{"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                             "Not a regular file"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

// A picture ready to be written: decoded from a fixture and handed back as a stamped raster.
JpegPicture StampedPicture(int w = 48, int h = 32) {
    JpegPicture picture;
    picture.LoadFromMemory(MakeJpeg(w, h, Kind::Colour420, false));
    picture.Decode();
    // Copied first, because AssignBitmap replaces the raster the picture holds. Afterwards there
    // is a bitmap but no bytes, so saving has to encode.
    WorkingBitmap stamped = picture.Bitmap();
    picture.AssignBitmap(std::move(stamped));
    return picture;
}

// The mask strips the file type and keeps the permission bits: 0100640 becomes 0640. If stat()
// fails, the zeroed struct yields 0 beside the recorded failure.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(SaveToFile, CreatesANewFileWithTheUmasksPermissions) {
    test::TempDir dir;
    // The umask belongs to the whole process, so it is pinned for the save and then put back. A
    // file created with 0666 gets 0666 & ~022 = 0644.
    const mode_t oldMask = ::umask(022);
    JpegPicture picture = StampedPicture();
    picture.SaveToFile((dir / "new.jpg").string());
    ::umask(oldMask);

    EXPECT_TRUE(picture.HasBytes());  // compressed on the way
    EXPECT_EQ(test::FileBytes(dir / "new.jpg"), picture.Bytes());
    EXPECT_TRUE(test::Read(picture.Bytes()).ok);
    EXPECT_EQ(ModeOf(dir / "new.jpg"), 0644u);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"new.jpg"});
}

TEST(SaveToFile, ReplacesTheInputUnderItsOwnNameKeepingItsPermissions) {
    test::TempDir dir;
    const fs::path path = dir / "photo.jpg";
    test::WriteBytes(path, MakeJpeg(48, 32, Kind::Colour420, false));
    // Under the usual umask of 022 a new file would get 0644, so 0640 after the save shows that
    // the mode was carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    JpegPicture picture;
    picture.LoadFromFile(path.string());
    picture.Decode();
    WorkingBitmap stamped = picture.Bitmap();
    picture.AssignBitmap(std::move(stamped));
    picture.SetQuality(50);
    picture.SaveToFile(path.string());

    EXPECT_EQ(test::FileBytes(path), picture.Bytes());
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"photo.jpg"});
}

TEST(SaveToFile, ReportsAFolderThatCannotTakeTheFile) {
    test::TempDir dir;
    JpegPicture picture = StampedPicture();
    const fs::path missing = dir / "no-such-folder" / "photo.jpg";
    try {
        picture.SaveToFile(missing.string());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file " + Quoted(missing) + ". " + std::strerror(ENOENT));
    }

    const fs::path folder = dir / "taken.jpg";
    fs::create_directory(folder);
    // The file inside must survive the refused save.
    test::WriteBytes(folder / "inside", {1, 2, 3});
    try {
        picture.SaveToFile(folder.string());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file " + Quoted(folder) + ". " + std::strerror(EISDIR));
    }
    EXPECT_EQ(test::FileBytes(folder / "inside"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"taken.jpg"});
}

// A write that fails half-way (here: the file size limit, EFBIG) must leave the photo as it
// was. The limit is set in a child process so that it binds nothing else.
TEST(SaveToFile, FailedWriteLeavesTheOriginalUntouchedAndIsReported) {
    test::TempDir dir;
    const fs::path path = dir / "photo.jpg";
    std::vector<std::uint8_t> original(20000);
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7);
    test::WriteBytes(path, original);

    // Quality 100 at this size gives more than 8192 bytes, twice the child's limit of 4096, so the
    // write has to stop part-way. Compressing here leaves the child only the writing.
    JpegPicture picture = StampedPicture(256, 256);
    picture.SetQuality(100);
    picture.Compress();
    ASSERT_GT(picture.Bytes().size(), 8192u);

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends with _exit, so the destructor of dir and the runner's exit handling do not
    // run in it. Status 3 means the limit was not set, 4 that the message was not fully sent.
    if (child == 0) {
        ::close(channel[0]);
        // By default SIGXFSZ kills the process; when it is ignored, the write fails with EFBIG
        // instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        std::string message = "no error";
        try {
            picture.SaveToFile(path.string());
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        const ssize_t written = ::write(channel[1], message.data(), message.size());
        ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 4);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[512];
    // End of file comes only once the parent's copy of the write end is closed too. Reading before
    // waitpid() keeps the child from blocking on a full pipe.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(message, "Cannot write file " + Quoted(path) + ". " + std::strerror(EFBIG));
    EXPECT_EQ(test::FileBytes(path), original);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"photo.jpg"});
}

TEST(SaveToFile, EmptyPictureWritesAnEmptyFile) {
    test::TempDir dir;
    test::WriteBytes(dir / "empty.jpg", {});
    JpegPicture picture;
    picture.LoadFromFile((dir / "empty.jpg").string());
    picture.Compress();  // nothing decoded: nothing to encode
    picture.SaveToFile((dir / "out.jpg").string());
    EXPECT_TRUE(fs::exists(dir / "out.jpg"));
    EXPECT_EQ(fs::file_size(dir / "out.jpg"), 0u);
}

}  // namespace
}  // namespace stampora
