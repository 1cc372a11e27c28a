// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers.h"

#include "datetext/photodate.h"
#include "datetext/xmpdate.h"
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
    PhotoDateText Shifted(const PhotoExifDates& exif, const std::string& path, DateFallbackMode mode,
                          const char* shift) {
        return DateTextForPhoto(exif, path, mode, "dd.mm.yyyy hh:nn:ss", "dd.mm.yyyy ", context_,
                                ParseTimeShift(shift).value());
    }

    std::filesystem::path folder_;
    std::string plain_, named_, timedName_;
    DateTextContext context_{LocaleInfo::English()};
};

TEST_F(FallbackSources, ShootingDateComesFirstAndErrorsStay) {
    const PhotoExifDates exif{true, "1990:06:17 17:18:05", "2001:01:01 01:01:01", "2002:02:02 02:02:02", "",
                              ""};
    for (const DateFallbackMode mode :
         {DateFallbackMode::None, DateFallbackMode::Name, DateFallbackMode::Mtime})
        EXPECT_EQ(Date(exif, timedName_, mode), (PhotoDateText{"17.06.1990 17:18", DateSource::Exif}));
    // An unreadable shooting date is an error whatever the fallback.
    EXPECT_THROW(Date(PhotoExifDates{true, "2021:13:45 10:00:00", "", "", "", ""}, timedName_,
                      DateFallbackMode::Mtime),
                 DateParseError);
    // No date wanted: nothing is read or looked up.
    EXPECT_EQ(Date(PhotoExifDates{true, "junk", "", "", "", ""}, timedName_, DateFallbackMode::Mtime, ""),
              PhotoDateText{});
    EXPECT_EQ(Date(PhotoExifDates{}, timedName_, DateFallbackMode::Mtime, ""), PhotoDateText{});
}

TEST_F(FallbackSources, WithoutShootingDateEachSourceInTurn) {
    const std::string unset = "0000:00:00 00:00:00";
    // None: as before, nothing.
    EXPECT_EQ(Date(PhotoExifDates{true, unset, "2001:01:01 01:01:01", "", "", ""}, timedName_,
                   DateFallbackMode::None),
              PhotoDateText{});
    // DateTimeDigitized, then DateTime.
    EXPECT_EQ(Date(PhotoExifDates{true, unset, "2001:01:01 01:01:01", "2002:02:02 02:02:02", "", ""},
                   timedName_, DateFallbackMode::Name),
              (PhotoDateText{"01.01.2001 01:01", DateSource::ExifDigitized}));
    EXPECT_EQ(Date(PhotoExifDates{true, "", "    :  :     :  :  ", "2002:02:02 02:02:02", "", ""}, timedName_,
                   DateFallbackMode::Name),
              (PhotoDateText{"02.02.2002 02:02", DateSource::ExifDateTime}));
    // Unreadable ones pass on to the file name; a time of day alone is no date.
    EXPECT_EQ(Date(PhotoExifDates{true, "", "2021:13:45 10:00:00", "17:18:05", "", ""}, timedName_,
                   DateFallbackMode::Name),
              (PhotoDateText{"05.01.2023 14:22", DateSource::FileName}));
    // Without an EXIF block the file name still counts.
    EXPECT_EQ(Date(PhotoExifDates{false, "", "", "", "", ""}, timedName_, DateFallbackMode::Mtime),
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

// The sidecar, then EXIF's shooting date, then the photo's own XMP date, then the fallbacks.
TEST_F(FallbackSources, SidecarAndXmpDatesInTheirPlace) {
    const std::string unset = "0000:00:00 00:00:00";
    const auto dates = [](std::string original, std::string xmp, std::string sidecar) {
        return PhotoExifDates{true, std::move(original), "2001:01:01 01:01:01",
                              "",   std::move(xmp),      std::move(sidecar)};
    };
    // The photo's XMP date counts when EXIF has no shooting date, whatever the fallback; the zone
    // is not applied.
    EXPECT_EQ(Date(dates(unset, "2019-03-04T05:06:07+02:00", ""), plain_, DateFallbackMode::None),
              (PhotoDateText{"04.03.2019 05:06", DateSource::Xmp}));
    EXPECT_EQ(Date(dates("1990:06:17 17:18:05", "2019-03-04T05:06:07", ""), plain_, DateFallbackMode::None),
              (PhotoDateText{"17.06.1990 17:18", DateSource::Exif}));
    // A date-only XMP value is stamped without the time; a year or a month alone is no date.
    EXPECT_EQ(Date(dates(unset, "2019-03-04", ""), plain_, DateFallbackMode::None),
              (PhotoDateText{"04.03.2019 ", DateSource::Xmp}));
    EXPECT_EQ(Date(dates(unset, "2019-03", ""), plain_, DateFallbackMode::Name),
              (PhotoDateText{"01.01.2001 01:01", DateSource::ExifDigitized}));
    EXPECT_EQ(Date(dates(unset, "yesterday", ""), plain_, DateFallbackMode::None), PhotoDateText{});
    // The sidecar comes before everything, an unreadable one passes on.
    EXPECT_EQ(Date(dates("1990:06:17 17:18:05", "2019-03-04", "2020-02-29T23:59:58"), plain_,
                   DateFallbackMode::None),
              (PhotoDateText{"29.02.2020 23:59", DateSource::Sidecar}));
    EXPECT_EQ(Date(PhotoExifDates{false, "", "", "", "", "2020-02-29"}, plain_, DateFallbackMode::None),
              (PhotoDateText{"29.02.2020 ", DateSource::Sidecar}));
    EXPECT_EQ(Date(dates("1990:06:17 17:18:05", "", "2020-02-30"), plain_, DateFallbackMode::None),
              (PhotoDateText{"17.06.1990 17:18", DateSource::Exif}));
}

// Every date from the camera's clock moves; a sidecar's correction (a date other than the camera's)
// does not, a sidecar repeating the camera's date does.
TEST_F(FallbackSources, TimeShiftMovesTheCameraDatesOnly) {
    const std::string unset = "0000:00:00 00:00:00";
    const struct {
        PhotoExifDates exif;
        const std::string* path;
        DateFallbackMode mode;
        const char* shift;
        PhotoDateText expected;
    } cases[] = {
        {PhotoExifDates{true, "2022:12:31 23:30:00", "", "", "", ""},
         &plain_,
         DateFallbackMode::None,
         "+1:30",
         {"01.01.2023 01:00:00", DateSource::Exif}},
        {PhotoExifDates{true, "2024:03:01 01:00:00", "", "", "", ""},
         &plain_,
         DateFallbackMode::None,
         "-2:00",
         {"29.02.2024 23:00:00", DateSource::Exif}},
        {PhotoExifDates{true, "2024:02:29 12:00:00", "", "", "", ""},
         &plain_,
         DateFallbackMode::None,
         "+1y",
         {"28.02.2025 12:00:00", DateSource::Exif}},
        {PhotoExifDates{true, unset, "", "", "2019-03-04T23:00:00Z", ""},
         &plain_,
         DateFallbackMode::None,
         "+1:30",
         {"05.03.2019 00:30:00", DateSource::Xmp}},
        // A day alone moves by whole days only: the hours of the shift do not move it.
        {PhotoExifDates{true, unset, "", "", "2019-03-04", ""},
         &plain_,
         DateFallbackMode::None,
         "-1d 3:00",
         {"03.03.2019 ", DateSource::Xmp}},
        {PhotoExifDates{true, unset, "", "", "2019-03-04", ""},
         &plain_,
         DateFallbackMode::None,
         "-3:00",
         {"04.03.2019 ", DateSource::Xmp}},
        {PhotoExifDates{true, unset, "2001:01:01 01:01:01", "", "", ""},
         &plain_,
         DateFallbackMode::Name,
         "-2:00",
         {"31.12.2000 23:01:01", DateSource::ExifDigitized}},
        {PhotoExifDates{},
         &timedName_,
         DateFallbackMode::Name,
         "+0:0:30",
         {"05.01.2023 14:23:03", DateSource::FileName}},
        {PhotoExifDates{},
         &plain_,
         DateFallbackMode::Mtime,
         "+2d",
         {"10.07.2021 09:10:11", DateSource::FileTime}},
        // The sidecar corrects the camera: used as it is.
        {PhotoExifDates{true, "2023:05:06 07:08:09", "", "", "", "2023-05-06T09:08:09+02:00"},
         &plain_,
         DateFallbackMode::None,
         "+1:00",
         {"06.05.2023 09:08:09", DateSource::Sidecar}},
        // The sidecar repeats the camera's date (EXIF, else the photo's XMP): moved like it.
        {PhotoExifDates{true, "2023:05:06 07:08:09", "", "", "", "2023-05-06T07:08:09+02:00"},
         &plain_,
         DateFallbackMode::None,
         "+1:00",
         {"06.05.2023 08:08:09", DateSource::Sidecar}},
        {PhotoExifDates{true, unset, "", "", "2023-05-06T07:08", "2023-05-06T07:08:00"},
         &plain_,
         DateFallbackMode::None,
         "+1:00",
         {"06.05.2023 08:08:00", DateSource::Sidecar}},
        {PhotoExifDates{true, "2023:05:06 07:08:09", "", "", "", "2023-05-06"},
         &plain_,
         DateFallbackMode::None,
         "+1d",
         {"07.05.2023 ", DateSource::Sidecar}},
        // Without any camera date a sidecar's date is a correction.
        {PhotoExifDates{}, &timedName_, DateFallbackMode::Name, "+1d", {"06.05.2023 ", DateSource::Sidecar}},
    };
    for (auto c : cases) {
        if (c.exif.sidecarDate.empty() && c.expected.source == DateSource::Sidecar)
            c.exif.sidecarDate = "2023-05-06";
        EXPECT_EQ(Shifted(c.exif, *c.path, c.mode, c.shift), c.expected) << c.shift << " " << c.expected.text;
    }
    // No shift: the text of before, byte for byte.
    const PhotoExifDates exif{true, "1990:06:17 17:18:05", "", "", "", ""};
    EXPECT_EQ(Shifted(exif, plain_, DateFallbackMode::None, "0"),
              Date(exif, plain_, DateFallbackMode::None, "dd.mm.yyyy hh:nn:ss"));
}

TEST(DateFallbackNames, ReadAndWritten) {
    for (const DateFallbackMode mode :
         {DateFallbackMode::None, DateFallbackMode::Name, DateFallbackMode::Mtime})
        EXPECT_EQ(ParseDateFallback(DateFallbackName(mode)), mode);
    EXPECT_EQ(ParseDateFallback("Name"), std::nullopt);
    EXPECT_EQ(ParseDateFallback(""), std::nullopt);
}

struct XmpTextCase {
    const char* text;
    std::optional<FoundDate> read;
    const char* shift;
    std::optional<std::string> shifted;  // in the same form
};
void PrintTo(const XmpTextCase& c, std::ostream* os) { *os << '"' << c.text << "\" by " << c.shift; }

class XmpDateTexts : public ::testing::TestWithParam<XmpTextCase> {};

TEST_P(XmpDateTexts, ReadAndShiftedInTheirForm) {
    const XmpTextCase& c = GetParam();
    EXPECT_EQ(ReadXmpDate(c.text), c.read);
    EXPECT_EQ(ShiftXmpDateText(c.text, ParseTimeShift(c.shift).value()), c.shifted);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, XmpDateTexts,
    ::testing::Values(
        XmpTextCase{"2023-12-31T23:30:00+01:00", WithTime(2023, 12, 31, 23, 30, 0), "+1:00",
                    "2024-01-01T00:30:00+01:00"},
        XmpTextCase{"2024-02-29T10:00:00.25Z", WithTime(2024, 2, 29, 10, 0, 0, 250), "+1y",
                    "2025-02-28T10:00:00.25Z"},
        XmpTextCase{"2024-03-01T00:10", WithTime(2024, 3, 1, 0, 10, 0), "-0:20", "2024-02-29T23:50"},
        XmpTextCase{"2024-03-01T00:10-05:30", WithTime(2024, 3, 1, 0, 10, 0), "-1:2:3 4:5:6",
                    "2022-12-28T20:04-05:30"},
        XmpTextCase{"2024-03-01", DayAlone(2024, 3, 1), "-1d 23:00", "2024-02-29"},
        // No day: read as nothing and left as it is.
        XmpTextCase{"2024", std::nullopt, "+1d", std::nullopt},
        XmpTextCase{"2024-03", std::nullopt, "+1d", std::nullopt},
        XmpTextCase{"2023-02-29", std::nullopt, "+1d", std::nullopt},
        XmpTextCase{"2023-01-05 10:00:00", std::nullopt, "+1d", std::nullopt},
        XmpTextCase{"2023-01-05T24:00", std::nullopt, "+1d", std::nullopt},
        XmpTextCase{"2023-01-05T10:00:00+0100", std::nullopt, "+1d", std::nullopt},
        XmpTextCase{"2023-01-05T10:00:00.", std::nullopt, "+1d", std::nullopt},
        XmpTextCase{"9999-12-31T23:00", WithTime(9999, 12, 31, 23, 0, 0), "+1:00", std::nullopt}));

TEST(ExifDateText, ShiftedInItsForm) {
    const auto shift = [](const char* text, const char* by) {
        return ShiftExifDateText(text, *ParseTimeShift(by));
    };
    EXPECT_EQ(shift("2022:12:31 23:30:00", "+1:30"), "2023:01:01 01:00:00");
    EXPECT_EQ(shift("2024:02:29 08:00:00", "-1y"), "2023:02:28 08:00:00");
    EXPECT_EQ(shift("0000:00:00 00:00:00", "+1:30"), std::nullopt);
    EXPECT_EQ(shift("    :  :     :  :  ", "+1:30"), std::nullopt);
    EXPECT_EQ(shift("2022:12:31 23:30", "+1:30"), std::nullopt);
}

}  // namespace
}  // namespace stampora
