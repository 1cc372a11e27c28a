// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF reader's dealings with the file system: what is no file, what cannot be read, the stated
// messages, and reads that cross the file layer's buffer blocks.

#include "exif/exiffile.h"
#include "tests/exif/exiftestutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::test {
namespace {

constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kModel = 0x0110;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;

Bytes DatedPhoto() {
    TiffBuilder tiff;
    tiff.Ascii(Ifd::Zero, kMake, "Canon").Ascii(Ifd::Sub, kDateTimeOriginal, "2021:03:04 05:06:07");
    return JpegBuilder().App0().Exif(tiff.Build()).End().Build();
}

std::string ErrorOf(TExif& exif, const std::string& path) {
    try {
        exif.ReadExif(path);
    } catch (const ExifIoError& e) {
        return e.what();
    }
    return "";
}

TEST(ExifFileTest, MissingFileChangesNothing) {
    TempDir dir;
    TExif exif;
    exif.ReadExif(dir.Write("a.jpg", DatedPhoto()));
    const ExifInfo before = exif.Info();
    ASSERT_EQ(before.DateTimeOriginal, "2021:03:04 05:06:07");

    EXPECT_EQ(ErrorOf(exif, (dir.path() / "missing.jpg").string()), "");
    EXPECT_EQ(exif.Info(), before);
    // A path through a regular file is no file either.
    EXPECT_EQ(ErrorOf(exif, (dir.path() / "a.jpg" / "b.jpg").string()), "");
    EXPECT_EQ(exif.Info(), before);
    EXPECT_FALSE(ExifPathExists((dir.path() / "missing.jpg").string()));
    EXPECT_TRUE(ExifPathExists((dir.path() / "a.jpg").string()));
}

TEST(ExifFileTest, EachReadOfAFileStartsCleared) {
    TempDir dir;
    TExif exif;
    exif.ReadExif(dir.Write("a.jpg", DatedPhoto()));
    ASSERT_TRUE(exif.Info().ExifFound);
    exif.ReadExif(dir.Write("b.png", BytesOf("\x89PNG\r\n")));
    EXPECT_EQ(exif.Info(), ExifInfo{});
}

TEST(ExifFileTest, WhatIsNoRegularFileFailsClearly) {
    TempDir dir;
    const std::filesystem::path folder = dir.path() / "folder.jpg";
    std::filesystem::create_directory(folder);
    const std::filesystem::path fifo = dir.path() / "fifo.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& path : {folder.string(), fifo.string(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        TExif exif;
        EXPECT_EQ(ErrorOf(exif, path), "Not a regular file");
        EXPECT_FALSE(exif.Info().ExifFound);
    }
}

// Runs in a child process as an ordinary user (root reads files whatever their permissions say)
// and exits 0 when the reader reports the file as access denied.
[[noreturn]] void ReadAsOrdinaryUser(const std::string& path) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(2);
    TExif exif;
    ::_exit(ErrorOf(exif, path) == "File access denied" ? 0 : 1);
}

TEST(ExifFileTest, UnreadableFileIsAccessDenied) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string path = dir.Write("locked.jpg", DatedPhoto());
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EXIT(ReadAsOrdinaryUser(path), ::testing::ExitedWithCode(0), "");
}

// Runs in a child process: keeps the descriptors it has, may open no more, and exits 0 when the
// reader reports that.
[[noreturn]] void ReadWithNoDescriptorLeft(const std::string& path) {
    // A read and a failure first: the undefined-behaviour sanitizer checks an object's type through
    // a pipe the first time it meets that type, which it could not open later.
    TExif warmUp;
    warmUp.ReadExif(path);
    ErrorOf(warmUp, std::filesystem::path(path).parent_path().string());
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    ::close(lowestFree);
    const rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    TExif exif;
    ::_exit(ErrorOf(exif, path) == "Too many open files" ? 0 : 1);
}

TEST(ExifFileTest, NoDescriptorLeftIsTooManyOpenFiles) {
    TempDir dir;
    const std::string path = dir.Write("a.jpg", DatedPhoto());
    EXPECT_EXIT(ReadWithNoDescriptorLeft(path), ::testing::ExitedWithCode(0), "");
}

TEST(ExifFileTest, MessagesByErrorCode) {
    using exif_detail::IoErrorMessage;
    EXPECT_EQ(IoErrorMessage(ENOENT), "File not found");
    EXPECT_EQ(IoErrorMessage(EACCES), "File access denied");
    EXPECT_EQ(IoErrorMessage(EPERM), "File access denied");
    EXPECT_EQ(IoErrorMessage(EMFILE), "Too many open files");
    EXPECT_EQ(IoErrorMessage(EIO), "I/O error " + std::to_string(EIO));
    EXPECT_EQ(IoErrorMessage(EINVAL), "I/O error 22");
}

TEST(ExifFileTest, ReadsAcrossBufferBlocks) {
    // The EXIF block lies at the start; Make's text straddles the 64 KiB mark, Model's text spans
    // two whole blocks further on. File and memory must agree.
    constexpr std::uint32_t kMakeAt = 65536 - 5;
    constexpr std::uint32_t kModelAt = 3 * 65536 - 7;
    const std::uint32_t base = 2 + 10;
    TiffBuilder tiff;
    tiff.Field(Ifd::Zero, kMake, kAscii, 20, kMakeAt - base)
        .Field(Ifd::Zero, kModel, kAscii, 70000, kModelAt - base);
    Bytes file = JpegBuilder().Exif(tiff.Build()).End().Build();
    file.resize(kModelAt + 70000, '.');
    const std::string make = "straddling";
    std::copy(make.begin(), make.end(), file.begin() + kMakeAt);
    file[kMakeAt + make.size()] = 0;
    std::fill(file.begin() + kModelAt, file.begin() + kModelAt + 65000, 'm');
    file[kModelAt + 65000] = 0;

    const ReadResult result = ReadBoth(file);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.info.Make, "straddling");
    EXPECT_EQ(result.info.Model, std::string(65000, 'm'));
}

}  // namespace
}  // namespace stampora::test
