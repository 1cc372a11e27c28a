// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG layer's messages for writing without replacing, through jpegfileio and JpegPicture.

#include "jpeg/jpegfileio.h"
#include "jpeg/jpegpicture.h"

#include "folderfixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace stampora {
namespace {

using testing::ReadFile;
using testing::WriteFile;

using KeepingAJpeg = testing::FolderTest;

// The test compares the whole text, so any change to the wording or to the quotes around the path
// must be made here too.
std::string AppearedMessage(const std::string& path) {
    return "\"" + path +
           "\" appeared while the photo was being stamped (another run writing the same folder?); it was "
           "left "
           "as it is and nothing was written";
}

TEST_F(KeepingAJpeg, AFileThatAppearedIsReportedAndLeftAsItIs) {
    const std::string path = At("out.jpg");
    const std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xD9};
    try {
        // out.jpg does not exist when the call starts; the callback creates it during the call, as
        // another run would, and Keep must then turn the write into an error.
        jpegfileio::ReplaceFile(
            path, bytes.data(), bytes.size(),
            [&] {
                WriteFile(path, {1, 2, 3});
            },
            fileio::ExistingFile::Keep);
        // Reached only when nothing was thrown. The failure is not fatal, so the checks of the
        // file and folder below still run.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), AppearedMessage(path));
    }
    EXPECT_EQ(ReadFile(path), (std::vector<std::uint8_t>{1, 2, 3}));
    // A temporary file left behind by the refused write would show up as a second name.
    EXPECT_EQ(Names(), std::vector<std::string>{"out.jpg"});
}

TEST_F(KeepingAJpeg, SaveToFilePassesKeepOnAndReplacesByDefault) {
    const std::string path = At("out.jpg");
    WriteFile(path, {1, 2, 3});
    JpegPicture picture;  // no picture: saves an empty file
    try {
        // Here the file exists before the call, yet the same message is expected.
        picture.SaveToFile(path, {}, fileio::ExistingFile::Keep);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), AppearedMessage(path));
    }
    EXPECT_EQ(ReadFile(path), (std::vector<std::uint8_t>{1, 2, 3}));

    // With the default policy the same picture now replaces the three bytes with an empty file.
    picture.SaveToFile(path);
    EXPECT_EQ(ReadFile(path), std::vector<std::uint8_t>{});
}

}  // namespace
}  // namespace stampora
