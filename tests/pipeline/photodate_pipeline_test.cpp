// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's date through the one-photo pipeline, from real files: what the window's run and
// stampora-cli both do with it.

#include "photofixtures.h"
#include "pipeline/pipeline.h"
#include "testlocales.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace stampora {
namespace {

using stampora::testing::MakePhoto;
using stampora::testing::MakeTempFolder;
using stampora::testing::PhotoSpec;
using stampora::testing::RemoveTree;
using stampora::testing::WriteFile;

class PhotoDateTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder("stampora-pipeline"); }
    void TearDown() override { RemoveTree(folder_); }

    std::string Photo(const std::string& name, const PhotoSpec& spec) {
        const std::string path = folder_ + "/" + name;
        WriteFile(path, MakePhoto(spec));
        return path;
    }

    // The settings as the window and the command line make the choice from them.
    static DateChoice Choice(const std::string& fallback = "none", bool showTime = true) {
        return MakeDateChoice(false, std::string(),
                              CreateDateTimeFormat(true, "dd.mm.yyyy", showTime, "hh:nn"), true, "dd.mm.yyyy",
                              fallback);
    }

    std::string folder_;
};

struct ShootingDateCase {
    const char* text;
    const char* stamped;  // nullptr: the photo fails with the date error
};

void PrintTo(const ShootingDateCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ShootingDate : public PhotoDateTest, public ::testing::WithParamInterface<ShootingDateCase> {};

// Every DateTimeOriginal through the whole photo: a date is stamped, an unset clock stamps
// nothing and the photo is still written, anything else fails naming the text.
TEST_P(ShootingDate, ThroughTheOnePhotoCode) {
    const std::string path = Photo("photo.jpg", {.dateTimeOriginal = GetParam().text});
    DateTextContext context(LocaleInfo::English());
    PhotoJob job;
    job.Load(path);
    StampJobSettings settings;
    settings.date = Choice("none");
    settings.outDir = folder_ + "/out/";
    settings.style = StampStyle{"rightbottom", 255, "DejaVu Sans"};
    if (!GetParam().stamped) {
        try {
            job.MakeDateText(settings.date, context);
            FAIL() << "no error";
        } catch (const DateParseError& e) {
            // The EXIF reader drops the text's trailing blanks.
            std::string text = GetParam().text;
            text.erase(text.find_last_not_of(' ') + 1);
            EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid date and time");
        }
        EXPECT_THROW(StampPhoto(path, settings, context), DateParseError);
        EXPECT_FALSE(std::filesystem::exists(folder_ + "/out/photo.jpg"));
        return;
    }
    job.MakeDateText(settings.date, context);
    EXPECT_EQ(job.DateText(), GetParam().stamped);
    EXPECT_EQ(job.DateTextSource(), *GetParam().stamped ? DateSource::Exif : DateSource::None);
    EXPECT_EQ(StampPhoto(path, settings, context).path, folder_ + "/out/photo.jpg");
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/out/photo.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShootingDate,
    ::testing::Values(
        // Unset clocks: no shooting date.
        ShootingDateCase{"0000:00:00 00:00:00", ""}, ShootingDateCase{"    :  :     :  :  ", ""},
        ShootingDateCase{"0000:00:00", ""}, ShootingDateCase{"  :  :  ", ""},
        ShootingDateCase{"2005:00:00 00:00:00", ""}, ShootingDateCase{"2005:06:00 12:00:00", ""},
        ShootingDateCase{"0000:06:17 12:00:00", ""},
        // Not dates: errors as ever.
        ShootingDateCase{"2021:13:45 10:00:00", nullptr}, ShootingDateCase{"1990:06:31 10:00:00", nullptr},
        ShootingDateCase{"2023:02:29 10:00:00", nullptr}, ShootingDateCase{"1900:02:29 10:00:00", nullptr},
        ShootingDateCase{"1990:06:17 24:00:00", nullptr}, ShootingDateCase{"2005:  :     :  :  ", nullptr},
        ShootingDateCase{"unknown", nullptr},
        // Dates, the edges of the calendar and leap days among them.
        ShootingDateCase{"1990:06:17 17:18:05", "17.06.1990 17:18"},
        ShootingDateCase{"1990:06:17 00:00:00", "17.06.1990 00:00"},
        ShootingDateCase{"2024:02:29 23:59:59", "29.02.2024 23:59"},
        ShootingDateCase{"2000:02:29 12:00:00", "29.02.2000 12:00"},
        ShootingDateCase{"0001:01:01 00:00:00", "01.01.0001 00:00"},
        ShootingDateCase{"9999:12:31 23:59:59", "31.12.9999 23:59"}));

// Under a locale that writes the time with ".", the photo keeps its minutes and is stamped the
// locale's way.
TEST_F(PhotoDateTest, DotTimeSeparatorLocaleKeepsTheMinutes) {
    stampora::testing::CompiledLocales locales;
    const std::string name = locales.Add("nb_NO", "UTF-8");
    std::optional<DateTextContext> context;
    {
        stampora::testing::ScopedEnvironment environment;
        environment.SelectLocales(locales.Folder(), {{"LANG", name}});
        context.emplace(LocaleInfo::FromSystem());
    }
    const std::string path = Photo("photo.jpg", {.dateTimeOriginal = "1990:06:17 17:18:05"});
    PhotoJob job;
    job.Load(path);
    job.MakeDateText(Choice(), *context);
    EXPECT_EQ(job.DateText(), "17.06.1990 17.18");
}

TEST_F(PhotoDateTest, FallbackFindsTheDateOfAPhotoWithoutOne) {
    DateTextContext context(LocaleInfo::English());
    const auto date = [&](const std::string& path, const DateChoice& choice) {
        PhotoJob job;
        job.Load(path);
        job.MakeDateText(choice, context);
        return PhotoDateText{job.DateText(), job.DateTextSource()};
    };
    const std::string scanned = Photo(
        "scan.jpg", {.dateTimeOriginal = "0000:00:00 00:00:00", .dateTimeDigitized = "2001:02:03 04:05:06"});
    const std::string edited = Photo("IMG_20230105_142233.jpg", {.dateTime = "2002:03:04 05:06:07"});
    const std::string messenger = Photo("IMG-20230105-WA0001.jpg", {.exif = false});
    const std::string plain = Photo("plain.jpg", {.exif = false});

    EXPECT_EQ(date(scanned, Choice("none")), PhotoDateText{});
    EXPECT_EQ(date(scanned, Choice("name")), (PhotoDateText{"03.02.2001 04:05", DateSource::ExifDigitized}));
    EXPECT_EQ(date(edited, Choice("name")), (PhotoDateText{"04.03.2002 05:06", DateSource::ExifDateTime}));
    // A day alone: the date part alone, without a false midnight.
    EXPECT_EQ(date(messenger, Choice("name")), (PhotoDateText{"05.01.2023 ", DateSource::FileName}));
    EXPECT_EQ(date(messenger, Choice("name", false)), (PhotoDateText{"05.01.2023 ", DateSource::FileName}));
    EXPECT_EQ(date(plain, Choice("name")), PhotoDateText{});
    // An unknown stored value counts as none.
    EXPECT_EQ(date(messenger, Choice("always")), PhotoDateText{});
    const PhotoDateText modified = date(plain, Choice("mtime"));
    EXPECT_EQ(modified.source, DateSource::FileTime);
    DateTextContext formatter(LocaleInfo::English());
    EXPECT_EQ(modified.text, FormatDateTime("dd.mm.yyyy hh:nn", *FileModifiedLocal(plain), formatter));

    // The fixed date is the fixed date, whatever the fallback.
    DateChoice fixed = Choice("mtime");
    fixed.useOtherDate = true;
    fixed.otherDate = "24.12.2019";
    EXPECT_EQ(date(plain, fixed), (PhotoDateText{"24.12.2019 00:00", DateSource::Fixed}));
}

}  // namespace
}  // namespace stampora
