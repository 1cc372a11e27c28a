// SPDX-License-Identifier: GPL-3.0-or-later
// The plain reason after a JPEG error's number, for the errors real inputs raise, in both languages.

#include "jpeg/jpegpicture.h"
#include "jpeg/jpegreason.h"
#include "testjpeg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stampora {
namespace {

using test::Kind;
using test::MakeJpeg;

// The message of the error that loading and decoding `bytes` raises.
std::string FailureOf(std::vector<std::uint8_t> bytes) {
    try {
        JpegPicture picture;
        picture.LoadFromMemory(std::move(bytes));
        picture.Decode();
    } catch (const JpegError& e) {
        return e.what();
    }
    return "no error";
}

struct ReasonCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* english;
    const char* russian;
};

class JpegReasonTest : public testing::TestWithParam<ReasonCase> {};

TEST_P(JpegReasonTest, FollowsTheNumberInEitherLanguage) {
    const ReasonCase& c = GetParam();
    const std::string message = FailureOf(c.bytes);
    EXPECT_EQ(WithJpegReason(message, ReasonLanguage::English), c.english);
    EXPECT_EQ(WithJpegReason(message, ReasonLanguage::Russian), c.russian);
}

std::vector<std::uint8_t> CutAfter(std::size_t size) {
    std::vector<std::uint8_t> bytes = MakeJpeg(64, 48, Kind::Colour420, false);
    bytes.resize(size);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    RealInputs, JpegReasonTest,
    testing::Values(ReasonCase{"Bmp",
                               {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0},
                               "JPEG error #53: not a JPEG file",
                               "JPEG error #53: это не файл JPEG"},
                    ReasonCase{"Empty", {}, "JPEG error #42: the file is empty", "JPEG error #42: файл пуст"},
                    // Cut after its first segment, before the picture begins.
                    ReasonCase{"CutInTheHeader", CutAfter(20),
                               "JPEG error #51: the file ends before the picture does",
                               "JPEG error #51: файл обрывается раньше, чем снимок"},
                    // Cut inside its tables, after the frame header.
                    ReasonCase{"CutAfterTheFrameHeader", CutAfter(200),
                               "JPEG error #59: the file ends before the picture does",
                               "JPEG error #59: файл обрывается раньше, чем снимок"},
                    ReasonCase{"SoiThenEoi",
                               {0xFF, 0xD8, 0xFF, 0xD9},
                               "JPEG error #51: the file ends before the picture does",
                               "JPEG error #51: файл обрывается раньше, чем снимок"}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

TEST(JpegReason, EveryCodeHasOneAndOtherMessagesStayAsTheyAre) {
    // A code without a reason of its own still gets a plain one.
    EXPECT_EQ(JpegErrorReason(8, ReasonLanguage::English), "the file is damaged");  // bad Huffman table
    EXPECT_EQ(JpegErrorReason(9999, ReasonLanguage::Russian), "файл повреждён");
    for (const char* message :
         {"JPEG error #", "JPEG error #53.", "JPEG error #5x", "JPEG error #1234567890123",
          "Cannot open file \"a.jpg\". No such file or directory", ""})
        EXPECT_EQ(WithJpegReason(message, ReasonLanguage::English), message);
}

}  // namespace
}  // namespace stampora
