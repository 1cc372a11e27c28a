// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer on real files: what opening gives for each kind of path, the replace policy for
// links and modes, and the folder reader.

#include "fileio/fileio.h"

#include "folderfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::fileio {
namespace {

using FileIoTest = testing::FolderTest;

TEST_F(FileIoTest, OpensOnlyRegularFilesAndNeverWaitsOnAFifo) {
    testing::WriteFile(At("photo.jpg"), {1, 2, 3});
    // Nothing ever opens the pipe for writing, so a plain blocking open for reading would hang the
    // test here instead of failing it.
    ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(At("folder"));

    const OpenedFile fifo = OpenRegularFile(At("pipe"));  // would block without a writer
    // A FIFO is reported through the notRegular flag with no descriptor held, while the folder and
    // the missing path below are told apart by their errno values.
    EXPECT_TRUE(fifo.notRegular);
    EXPECT_FALSE(fifo.file.IsOpen());
    EXPECT_EQ(OpenRegularFile(At("folder")).error, EISDIR);
    EXPECT_EQ(OpenRegularFile(At("missing")).error, ENOENT);

    OpenedFile photo = OpenRegularFile(At("photo.jpg"));
    ASSERT_TRUE(photo.Ok());
    // Masking with O_NONBLOCK leaves the access mode and other status flags out of the comparison.
    EXPECT_EQ(::fcntl(photo.file.Get(), F_GETFL) & O_NONBLOCK, 0) << "reads block as usual";
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(ReadToEnd(photo.file.Get(), bytes), 0);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(photo.file.Close(), 0);
    EXPECT_EQ(photo.file.Close(), 0) << "a second close does nothing";
}

TEST_F(FileIoTest, ReplaceTakesTheLinksPlaceAndKeepsTheMode) {
    testing::WriteFile(At("target.jpg"), {1});
    // The relative target is resolved from the link's own folder, so it names the target.jpg
    // written above whatever the working directory is.
    std::filesystem::create_symlink("target.jpg", At("link.jpg"));
    testing::WriteFile(At("kept.jpg"), {2});
    // An explicit chmod is not subject to the umask, so the starting mode is exactly 0640.
    ASSERT_EQ(::chmod(At("kept.jpg").c_str(), 0640), 0);

    const std::vector<std::uint8_t> bytes = {7, 8, 9};
    ASSERT_TRUE(ReplaceFile(At("link.jpg"), bytes.data(), bytes.size()).Ok());
    ASSERT_TRUE(ReplaceFile(At("kept.jpg"), bytes.data(), bytes.size()).Ok());

    // ReadFile on the link's path would give the new bytes even if they had been written through
    // the link; this check and the unchanged target.jpg rule that out.
    EXPECT_FALSE(std::filesystem::is_symlink(At("link.jpg")));
    EXPECT_EQ(testing::ReadFile(At("link.jpg")), bytes);
    EXPECT_EQ(testing::ReadFile(At("target.jpg")), std::vector<std::uint8_t>{1});
    struct stat info {};
    ASSERT_EQ(::stat(At("kept.jpg").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept.jpg", "link.jpg", "target.jpg"}))
        << "no temporary file left";
}

TEST_F(FileIoTest, ReplaceRefusesAFolderAndAFifo) {
    std::filesystem::create_directory(At("folder"));
    ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
    const std::uint8_t byte = 0;

    const ReplaceResult folder = ReplaceFile(At("folder"), &byte, 1);
    // Both refusals carry the step Create, but the folder gives an errno value and the FIFO sets
    // notRegular.
    EXPECT_EQ(folder.step, ReplaceResult::Create);
    EXPECT_EQ(folder.error, EISDIR);
    const ReplaceResult fifo = ReplaceFile(At("pipe"), &byte, 1);
    EXPECT_EQ(fifo.step, ReplaceResult::Create);
    EXPECT_TRUE(fifo.notRegular);
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "pipe"}));
}

TEST_F(FileIoTest, FolderReaderListsEntriesAndReportsAMissingFolder) {
    testing::WriteFile(At("a.jpg"), {});
    testing::WriteFile(At(".hidden"), {});
    std::vector<std::string> names;
    EXPECT_EQ(ForEachEntry(folder_, [&](const std::string& name) { names.push_back(name); }), 0);
    // Directory order is unspecified, so the names are sorted before comparing. The dot file must
    // be listed, but not the "." and ".." entries.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.jpg"}));

    EXPECT_EQ(ForEachEntry(At("missing"), [](const std::string&) {}), ENOENT);
    // The callback's exception must reach the caller. This needs a folder with at least one entry,
    // here the two files written above, or the callback would never run.
    EXPECT_THROW(ForEachEntry(folder_, [](const std::string&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace stampora::fileio
