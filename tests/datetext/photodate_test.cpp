// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers.h"

#include "datetext/photodate.h"
#include "photofixtures.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

namespace stampora {

void PrintTo(const FoundDate& d, std::ostream* os) {
    PrintTo(d.value, os);
    *os << (d.hasTime ? "" : " (day alone)");
}

void PrintTo(const PhotoDateText& d, std::ostream* os) {
    *os << '"' << d.text << "\" from source " << static_cast<int>(d.source);
}

namespace {

struct NameCase {
    const char* name;
    std::optional<FoundDate> expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

FoundDate WithTime(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
    return FoundDate{At(year, month, day, hour, minute, second, ms), true};
}
FoundDate DayAlone(int year, int month, int day) { return FoundDate{At(year, month, day), false}; }

class FileNameDate : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameDate, IsFound) { EXPECT_EQ(DateFromFileName(GetParam().name), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameDate,
    ::testing::Values(
        // What cameras, phones, messengers and screenshot tools write.
        NameCase{"IMG_20230105_142233.jpg", WithTime(2023, 1, 5, 14, 22, 33)},
        NameCase{"IMG-20230105-WA0001.jpg", DayAlone(2023, 1, 5)},
        NameCase{"PXL_20230105_142233123.jpg", WithTime(2023, 1, 5, 14, 22, 33, 123)},
        NameCase{"Screenshot_2023-01-05-14-22-33.jpg", WithTime(2023, 1, 5, 14, 22, 33)},
        NameCase{"2023-01-05 14.22.33.jpg", WithTime(2023, 1, 5, 14, 22, 33)},
        NameCase{"20230105_142233.jpg", WithTime(2023, 1, 5, 14, 22, 33)},
        NameCase{"DSC_20230105_142233.JPG", WithTime(2023, 1, 5, 14, 22, 33)},
        NameCase{"WhatsApp Image 2023-01-05 at 14.22.33.jpeg", WithTime(2023, 1, 5, 14, 22, 33)},
        NameCase{"photo_2023-01-05_14-22-33.jpg", WithTime(2023, 1, 5, 14, 22, 33)},
        NameCase{"IMG20230105142233.jpg", WithTime(2023, 1, 5, 14, 22, 33)},
        NameCase{"scan 1987.05.09.jpg", DayAlone(1987, 5, 9)},
        NameCase{"2024-02-29.jpg", DayAlone(2024, 2, 29)},
        NameCase{"IMG_20240229_235959.jpg", WithTime(2024, 2, 29, 23, 59, 59)},
        // Only the file's own name counts, not its folders.
        NameCase{"/photos/2019-05-05/IMG-20230105-WA0001.jpg", DayAlone(2023, 1, 5)},
        // A time that does not exist leaves the day alone.
        NameCase{"IMG_20230105_246199.jpg", DayAlone(2023, 1, 5)},
        NameCase{"Screenshot_2023-01-05-24-00-00.jpg", DayAlone(2023, 1, 5)},
        // A date that does not exist is no date; a later one in the name still counts.
        NameCase{"IMG_20230229_142233.jpg", std::nullopt}, NameCase{"IMG_20231305_142233.jpg", std::nullopt},
        NameCase{"IMG_20230132.jpg", std::nullopt}, NameCase{"1900-02-29.jpg", std::nullopt},
        NameCase{"IMG_20230229_x_2023-03-01.jpg", DayAlone(2023, 3, 1)},
        // Counters and other numbers.
        NameCase{"DSC_0001.JPG", std::nullopt}, NameCase{"IMG_12345678.jpg", std::nullopt},
        NameCase{"P1000123.JPG", std::nullopt}, NameCase{"00012345.jpg", std::nullopt},
        NameCase{"120230105.jpg", std::nullopt}, NameCase{"2023-1-5.jpg", std::nullopt},
        NameCase{"", std::nullopt}));

// A file whose modification time is 2021-07-08 09:10:11 local time.
class FallbackSources : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("stampora-photodate-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        plain_ = Touch("plain.jpg");
        named_ = Touch("IMG-20230105-WA0001.jpg");
        timedName_ = Touch("IMG_20230105_142233.jpg");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Touch(const std::string& name) {
        const std::string path = (folder_ / name).string();
        std::ofstream(path) << "x";
        stampora::testing::SetModifiedLocal(path, 2021, 7, 8, 9, 10, 11);
        return path;
    }

    PhotoDateText Date(const PhotoExifDates& exif, const std::string& path, DateFallbackMode mode,
                       const std::string& format = "dd.mm.yyyy hh:nn",
                       const std::string& dateOnly = "dd.mm.yyyy ") {
        return DateTextForPhoto(exif, path, mode, format, dateOnly, context_);
    }

    std::filesystem::path folder_;
    std::string plain_, named_, timedName_;
    DateTextContext context_{LocaleInfo::English()};
};

TEST_F(FallbackSources, ShootingDateComesFirstAndErrorsStay) {
    const PhotoExifDates exif{true, "1990:06:17 17:18:05", "2001:01:01 01:01:01", "2002:02:02 02:02:02"};
    for (const DateFallbackMode mode :
         {DateFallbackMode::None, DateFallbackMode::Name, DateFallbackMode::Mtime})
        EXPECT_EQ(Date(exif, timedName_, mode), (PhotoDateText{"17.06.1990 17:18", DateSource::Exif}));
    // An unreadable shooting date is an error whatever the fallback.
    EXPECT_THROW(
        Date(PhotoExifDates{true, "2021:13:45 10:00:00", "", ""}, timedName_, DateFallbackMode::Mtime),
        DateParseError);
    // No date wanted: nothing is read or looked up.
    EXPECT_EQ(Date(PhotoExifDates{true, "junk", "", ""}, timedName_, DateFallbackMode::Mtime, ""),
              PhotoDateText{});
    EXPECT_EQ(Date(PhotoExifDates{}, timedName_, DateFallbackMode::Mtime, ""), PhotoDateText{});
}

TEST_F(FallbackSources, WithoutShootingDateEachSourceInTurn) {
    const std::string unset = "0000:00:00 00:00:00";
    // None: as before, nothing.
    EXPECT_EQ(
        Date(PhotoExifDates{true, unset, "2001:01:01 01:01:01", ""}, timedName_, DateFallbackMode::None),
        PhotoDateText{});
    // DateTimeDigitized, then DateTime.
    EXPECT_EQ(Date(PhotoExifDates{true, unset, "2001:01:01 01:01:01", "2002:02:02 02:02:02"}, timedName_,
                   DateFallbackMode::Name),
              (PhotoDateText{"01.01.2001 01:01", DateSource::ExifDigitized}));
    EXPECT_EQ(Date(PhotoExifDates{true, "", "    :  :     :  :  ", "2002:02:02 02:02:02"}, timedName_,
                   DateFallbackMode::Name),
              (PhotoDateText{"02.02.2002 02:02", DateSource::ExifDateTime}));
    // Unreadable ones pass on to the file name; a time of day alone is no date.
    EXPECT_EQ(
        Date(PhotoExifDates{true, "", "2021:13:45 10:00:00", "17:18:05"}, timedName_, DateFallbackMode::Name),
        (PhotoDateText{"05.01.2023 14:22", DateSource::FileName}));
    // Without an EXIF block the file name still counts.
    EXPECT_EQ(Date(PhotoExifDates{false, "", "", ""}, timedName_, DateFallbackMode::Mtime),
              (PhotoDateText{"05.01.2023 14:22", DateSource::FileName}));
    // Name stops at the file name; mtime goes on to the file's time.
    EXPECT_EQ(Date(PhotoExifDates{}, plain_, DateFallbackMode::Name), PhotoDateText{});
    EXPECT_EQ(Date(PhotoExifDates{}, plain_, DateFallbackMode::Mtime),
              (PhotoDateText{"08.07.2021 09:10", DateSource::FileTime}));
    // A missing file has no time.
    EXPECT_EQ(Date(PhotoExifDates{}, (folder_ / "gone.jpg").string(), DateFallbackMode::Mtime),
              PhotoDateText{});
}

TEST_F(FallbackSources, DayAloneIsStampedWithoutTime) {
    EXPECT_EQ(Date(PhotoExifDates{}, named_, DateFallbackMode::Mtime),
              (PhotoDateText{"05.01.2023 ", DateSource::FileName}));
    EXPECT_EQ(Date(PhotoExifDates{}, named_, DateFallbackMode::Name, "dd mmmm yyyy, hh:nn", "dd mmmm yyyy "),
              (PhotoDateText{"05 January 2023 ", DateSource::FileName}));
    // The time alone is wanted: a day alone gives nothing rather than a false midnight.
    EXPECT_EQ(Date(PhotoExifDates{}, named_, DateFallbackMode::Mtime, "hh:nn", ""), PhotoDateText{});
    // With a time, the time-only format shows it.
    EXPECT_EQ(Date(PhotoExifDates{}, timedName_, DateFallbackMode::Name, "hh:nn", ""),
              (PhotoDateText{"14:22", DateSource::FileName}));
}

TEST(DateFallbackNames, ReadAndWritten) {
    for (const DateFallbackMode mode :
         {DateFallbackMode::None, DateFallbackMode::Name, DateFallbackMode::Mtime})
        EXPECT_EQ(ParseDateFallback(DateFallbackName(mode)), mode);
    EXPECT_EQ(ParseDateFallback("Name"), std::nullopt);
    EXPECT_EQ(ParseDateFallback(""), std::nullopt);
}

}  // namespace
}  // namespace stampora
