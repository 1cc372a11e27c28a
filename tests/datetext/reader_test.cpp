// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers.h"

#include <gtest/gtest.h>

namespace stampora {
namespace {

// Checks two date readers, one for the EXIF layout year:month:day and one for day.month.year,
// against tables of texts with the value each must give and lists of texts each must refuse. Both
// readers take a DateTextContext that supplies the locale and the current year, and both also
// write into it, so the table tests build a new context for each case. PinnedContext fixes the
// year so that short or absent years do not hang on the clock. Refused texts go through
// ExpectNotReadable, which compares the message too. Further tests look at the values a read
// leaves in the context.
struct ReadCase {
    const char* text;
    DateTime expected;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows its text instead of
// raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// Texts that cannot be read: the error names the whole text.
void ExpectNotReadable(DateTime (*read)(const std::string&, DateTextContext&), const std::string& text,
                       DateTextContext& context) {
    try {
        const DateTime value = read(text, context);
        // Reached only when the reader returned a value. The failure is non-fatal, so the caller's
        // loop still tries its remaining texts.
        ADD_FAILURE() << '"' << text << "\" was read as " << testing::PrintToString(value);
    } catch (const DateParseError& error) {
        // The whole message is compared, so an error that quoted only the part where reading
        // stopped would fail here. An empty text must give a pair of quotes with nothing between.
        EXPECT_EQ(std::string(error.what()), "'" + text + "' is not a valid date and time");
    }
}

// With the year pinned to 2024, two-digit years fall into 1974 to 2073, that is from 50 years
// before to 49 after, and a date without a year gets 2024.
DateTextContext PinnedContext(int year, LocaleInfo locale = LocaleInfo::English()) {
    DateTextContext context(std::move(locale));
    context.PinCurrentYear(year);
    return context;
}

class ExifForm : public testing::TestWithParam<ReadCase> {};

TEST_P(ExifForm, Reads) {
    // Built inside the test body because a read changes the context, so no case can depend on the
    // one before it.
    DateTextContext context = PinnedContext(2024);
    EXPECT_EQ(ReadExifDateText(GetParam().text, context), GetParam().expected);
}

// Time fields left out count as zero, so "1990:06:17 17" is 17:00:00. The noon word may stand
// before or after the time: 5:30 PM becomes 5 + 12 = 17:30, while 12:00 am becomes hour 0 and
// 12:00 PM stays 12. Text after complete seconds is ignored.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExifForm,
    testing::Values(ReadCase{"1990:06:17 17:17:05", At(1990, 6, 17, 17, 17, 5)},
                    ReadCase{"2024:02:29 00:00:00", At(2024, 2, 29)}, ReadCase{"1990:06:17", At(1990, 6, 17)},
                    ReadCase{"1990:06:17   ", At(1990, 6, 17)},
                    ReadCase{"1990:06:17 17", At(1990, 6, 17, 17)},
                    ReadCase{"1990:06:17 17:17", At(1990, 6, 17, 17, 17)},
                    ReadCase{"1990:06:17 17:17:05.042", At(1990, 6, 17, 17, 17, 5, 42)},
                    ReadCase{"1990:06:17 17:17:05 and so on", At(1990, 6, 17, 17, 17, 5)},
                    ReadCase{"1990:06:17 5:30 PM", At(1990, 6, 17, 17, 30)},
                    ReadCase{"1990:06:17 pm 5:30", At(1990, 6, 17, 17, 30)},
                    ReadCase{"1990:06:17 12:00 am", At(1990, 6, 17, 0, 0)},
                    ReadCase{"1990:06:17 12:00 PM", At(1990, 6, 17, 12, 0)},
                    ReadCase{" 1990 : 06 : 17  17 : 17 : 05 ", At(1990, 6, 17, 17, 17, 5)},
                    // Field order year, month, day: a short year falls into 1974..2073.
                    ReadCase{"90:06:17 12:00:00", At(1990, 6, 17, 12)},
                    // Two numbers are month and day of the current year.
                    ReadCase{"06:17", At(2024, 6, 17)}));

// The refused texts are blank or zero-filled dates, days that do not exist (1900 was no leap
// year), fields just past their range, and separators with no number after them. With a noon word
// the hour must lie in 1 to 12, so both 0 AM and 13 PM fail. One context serves the whole list, so
// a failed read must not spoil the next.
TEST(ExifFormErrors, NameTheText) {
    DateTextContext context = PinnedContext(2024);
    for (const char* text :
         {"0000:00:00 00:00:00", "    :  :     :  :  ", "", "1990:13:01 00:00:00", "1990:06:31 00:00:00",
          "2023:02:29 10:00:00", "1900:02:29 10:00:00", "1990:06:17 24:00:00", "1990:06:17 17:60:00",
          "1990:06:17 17:17:60", "1990:06:17 17:", "1990:06:17 17:17:", "1990:06:17 17:17:05.",
          "1990:06:17 0 AM", "1990:06:17 13 PM", "1990:06:", "1990:", "junk"})
        ExpectNotReadable(ReadExifDateText, text, context);
}

// The reader sets its separator and formats before it parses, so they stay in the context after
// the exception. Code that uses the context later sees these values, not the earlier ones.
TEST(ExifForm, SetsTheCurrentValuesEvenWhenItFails) {
    DateTextContext context = PinnedContext(2024);
    EXPECT_THROW(ReadExifDateText("junk", context), DateParseError);
    EXPECT_EQ(context.dateSeparator(), ":");
    EXPECT_EQ(context.shortDateFormat(), "YYYY:mm:dd");
    EXPECT_EQ(context.shortTimeFormat(), "hh:nn:ss");
}

TEST(ExifForm, TimeIsSeparatedByColonsWhateverTheLocaleWrites) {
    LocaleInfo locale = LocaleInfo::English();
    // A separator other than the colon is needed here, since with a colon the locale's own setting
    // and the fixed EXIF one could not be told apart.
    locale.timeSeparator = ".";
    DateTextContext context = PinnedContext(2024, locale);
    EXPECT_EQ(ReadExifDateText("1990:06:17 17:18:05", context), At(1990, 6, 17, 17, 18, 5));
    // Not the EXIF layout: the time part ends after the hour.
    EXPECT_EQ(ReadExifDateText("1990:06:17 17.18.05", context), At(1990, 6, 17, 17));
    // The locale still writes the text.
    EXPECT_EQ(DateTextFromExif(true, "1990:06:17 17:18:05", "dd.mm.yyyy hh:nn", context), "17.06.1990 17.18");
    // The fixed date is read by the locale's separator, as before.
    EXPECT_EQ(ReadDayMonthYearText("17.06.1990 17.18", context), At(1990, 6, 17, 17, 18));
}

// The locale's words are stored in capitals and the texts use "пп" and "Дп", so the comparison
// must fold case for Cyrillic as well as ASCII. The English "pm" is still accepted beside the
// locale's words, and "Дп 12:30" gives 0:30 by the same rule as 12:30 AM.
TEST(ExifForm, LocaleNoonWordsAreReadInAnyCase) {
    LocaleInfo locale = LocaleInfo::Russian();
    locale.timeAMString = "ДП";
    locale.timePMString = "ПП";
    DateTextContext context = PinnedContext(2024, locale);
    EXPECT_EQ(ReadExifDateText("1990:06:17 5:30 пп", context), At(1990, 6, 17, 17, 30));
    EXPECT_EQ(ReadExifDateText("1990:06:17 Дп 12:30", context), At(1990, 6, 17, 0, 30));
    EXPECT_EQ(ReadExifDateText("1990:06:17 5:30 pm", context), At(1990, 6, 17, 17, 30));
}

class DayMonthYearForm : public testing::TestWithParam<ReadCase> {};

TEST_P(DayMonthYearForm, Reads) {
    DateTextContext context = PinnedContext(2024);
    EXPECT_EQ(ReadDayMonthYearText(GetParam().text, context), GetParam().expected);
}

// The year's digits are added one at a time until the value reaches 1000. "17.06.19901" goes 1,
// 19, 199, 1990 and stops, leaving the last 1 as the hour. Leading zeros keep the value low, so a
// long run of them does not end the number, but they do count as digits: "090" has three and means
// year 90, whereas "90" means 1990.
INSTANTIATE_TEST_SUITE_P(
    Texts, DayMonthYearForm,
    testing::Values(ReadCase{"17.06.1990", At(1990, 6, 17)}, ReadCase{"1.2.2003", At(2003, 2, 1)},
                    ReadCase{" 17 . 06 . 1990 ", At(1990, 6, 17)}, ReadCase{"17.06.1990.", At(1990, 6, 17)},
                    ReadCase{"29.02.2000", At(2000, 2, 29)}, ReadCase{"31.12.9999", At(9999, 12, 31)},
                    ReadCase{"01.01.0001", At(1, 1, 1)}, ReadCase{"17.06.1990 5 PM", At(1990, 6, 17, 17)},
                    ReadCase{"17.06.1990 17:17:05", At(1990, 6, 17, 17, 17, 5)},
                    // Two numbers: day and month in the current year.
                    ReadCase{"17.06", At(2024, 6, 17)},
                    // One or two year digits: 1974 .. 2073 around the pinned 2024.
                    ReadCase{"17.06.90", At(1990, 6, 17)}, ReadCase{"17.06.74", At(1974, 6, 17)},
                    ReadCase{"17.06.73", At(2073, 6, 17)}, ReadCase{"17.06.5", At(2005, 6, 17)},
                    ReadCase{"17.06.00", At(2000, 6, 17)},
                    // Three or more digits are taken as written.
                    ReadCase{"17.06.090", At(90, 6, 17)}, ReadCase{"17.06.0090", At(90, 6, 17)},
                    ReadCase{"01.01.000000002024", At(2024, 1, 1)},
                    ReadCase{"0000000000000000000017.06.1990", At(1990, 6, 17)},
                    // Digits stop once the value reaches 1000; the rest is read as the hour.
                    ReadCase{"17.06.19901", At(1990, 6, 17, 1)}, ReadCase{"17.06.99999", At(9999, 6, 17, 9)},
                    // A single number from 0 to 23 is an hour on day zero.
                    ReadCase{"17", At(1899, 12, 30, 17)}, ReadCase{"0", At(1899, 12, 30, 0)},
                    ReadCase{"23", At(1899, 12, 30, 23)}, ReadCase{" 5 pm ", At(1899, 12, 30, 17)},
                    ReadCase{"17:17:05", At(1899, 12, 30, 17, 17, 5)}));

// A lone 24 is refused because a single number must be an hour from 0 to 23. A closing dot is
// accepted after a full date but not after "17.06.", where the year is still due, and year 0000
// lies below the first valid year.
TEST(DayMonthYearFormErrors, NameTheText) {
    DateTextContext context = PinnedContext(2024);
    for (const char* text : {"",
                             " ",
                             "24",
                             "31.04.2020",
                             "29.02.2023",
                             "29.02.1900",
                             "00.01.2020",
                             "17.00.2020",
                             "17.13.2020",
                             "17.06.",
                             "17.06.0000",
                             "17.06.1990 24",
                             "17.06.1990 5:",
                             "17..1990",
                             ".06.1990",
                             "17 06 1990",
                             "17:17 junk",
                             "99999",
                             "99999999999999999999.1.1990",
                             "17/06/1990"})
        ExpectNotReadable(ReadDayMonthYearText, text, context);
}

// Pinned to 2000 the window is 1950 to 2049, so 49 gives 2049 and 50 gives 1950. Pinning 1960 on
// the same context moves it to 1910 to 2009 for the reads that follow.
TEST(DayMonthYearForm, WindowFollowsThePinnedYear) {
    DateTextContext context = PinnedContext(2000);
    EXPECT_EQ(ReadDayMonthYearText("17.06.49", context), At(2049, 6, 17));
    EXPECT_EQ(ReadDayMonthYearText("17.06.50", context), At(1950, 6, 17));
    context.PinCurrentYear(1960);
    EXPECT_EQ(ReadDayMonthYearText("17.06.09", context), At(2009, 6, 17));
    EXPECT_EQ(ReadDayMonthYearText("17.06.10", context), At(1910, 6, 17));
    EXPECT_EQ(ReadDayMonthYearText("17.06", context), At(1960, 6, 17));
}

TEST(DayMonthYearForm, UnpinnedYearIsTheClocks) {
    DateTextContext context(LocaleInfo::English());
    // The clock is sampled on both sides of the read, so a year that turns in between does not
    // fail the comparison with the year that was read.
    const int before = NowLocal().year;
    const DateTime read = ReadDayMonthYearText("17.06", context);
    const int after = NowLocal().year;
    EXPECT_TRUE(read.year == before || read.year == after) << read.year;
    EXPECT_EQ(context.currentYear(), after);
}

// The short time format ends up empty here, where the EXIF reader sets "hh:nn:ss". Reading both
// forms with one context therefore replaces the values left by the earlier read.
TEST(DayMonthYearForm, SetsTheCurrentValues) {
    DateTextContext context = PinnedContext(2024);
    ReadDayMonthYearText("17.06.1990", context);
    EXPECT_EQ(context.dateSeparator(), ".");
    EXPECT_EQ(context.shortDateFormat(), "dd.mm.YYYY");
    EXPECT_EQ(context.shortTimeFormat(), "");
}

}  // namespace
}  // namespace stampora
