// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers.h"

#include <gtest/gtest.h>

namespace stampora {
namespace {

// A locale whose date separator differs from both reading forms, so that a
// bare "/" shows which form was read last.
DateTextContext DashContext() {
    LocaleInfo locale = LocaleInfo::English();
    locale.dateSeparator = "-";
    DateTextContext context(locale);
    // "17.06" has no year and takes the current one, so pinning 2024 keeps the expected
    // "17.06.2024" independent of the day the tests run.
    context.PinCurrentYear(2024);
    return context;
}

TEST(DateTextFromExif, FormatsTheShootingDate) {
    DateTextContext context = DashContext();
    EXPECT_EQ(DateTextFromExif(true, "1990:06:17 17:17:05", "dd.mm.yyyy hh:nn", context), "17.06.1990 17:17");
    // The blank at the end of the format must survive into the text: CreateDateTimeFormat yields
    // such a format when the time is hidden.
    EXPECT_EQ(DateTextFromExif(true, "1990:06:17 17:17:05", "dd.mm.yyyy ", context), "17.06.1990 ");
    EXPECT_EQ(DateTextFromExif(true, "1990:06:17 17:17:05", "hh-nn", context), "17-17");
}

// Either a false flag or an empty text means there is no date. The flag is enough by itself: with
// false, a readable date gives no text and "junk" raises no error.
TEST(DateTextFromExif, NoShootingDateGivesEmptyText) {
    DateTextContext context = DashContext();
    EXPECT_EQ(DateTextFromExif(false, "1990:06:17 17:17:05", "dd.mm.yyyy", context), "");
    EXPECT_EQ(DateTextFromExif(true, "", "dd.mm.yyyy", context), "");
    EXPECT_EQ(DateTextFromExif(false, "junk", "dd.mm.yyyy", context), "");
    // Nothing was read, so the current values are still the locale's.
    EXPECT_EQ(context.dateSeparator(), "-");
}

// With an empty format "junk" is never parsed, yet the context already holds the EXIF separator
// and short date format. DateTextFromOtherDate differs here: it leaves the context alone.
TEST(DateTextFromExif, EmptyFormatReadsNothingButSetsTheExifForm) {
    DateTextContext context = DashContext();
    EXPECT_EQ(DateTextFromExif(true, "junk", "", context), "");
    EXPECT_EQ(context.dateSeparator(), ":");
    EXPECT_EQ(context.shortDateFormat(), "YYYY:mm:dd");
}

TEST(DateTextFromExif, UnreadableDateRaisesTheError) {
    DateTextContext context = DashContext();
    try {
        DateTextFromExif(true, "2021:13:45 10:00:00", "dd.mm.yyyy", context);
        // Reached when nothing was thrown; without it the test would pass silently in that case.
        ADD_FAILURE() << "no error";
    } catch (const DateParseError& error) {
        EXPECT_STREQ(error.what(), "'2021:13:45 10:00:00' is not a valid date and time");
    }
    // The EXIF form is set before the text is parsed, so the ":" stays in the context after the
    // throw.
    EXPECT_EQ(context.dateSeparator(), ":");
}

// The text is a std::string rather than a char pointer because some cases contain null bytes,
// which would end a C string early.
struct UnsetCase {
    std::string text;
    bool unset;
};

// PrintToString writes the text quoted and with its null bytes escaped, so such a case stays
// readable in a failure message.
void PrintTo(const UnsetCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class UnsetClock : public testing::TestWithParam<UnsetCase> {};

// A camera whose clock was never set: no shooting date, as without the tag, and no error.
// Any other text that is no date still raises the error.
TEST_P(UnsetClock, MeansNoShootingDate) {
    DateTextContext context = DashContext();
    // The predicate is checked by itself first, then through DateTextFromExif, so that the two
    // cannot drift apart.
    EXPECT_EQ(IsUnsetExifDate(GetParam().text), GetParam().unset);
    if (GetParam().unset) {
        EXPECT_EQ(DateTextFromExif(true, GetParam().text, "dd.mm.yyyy hh:nn", context), "");
        EXPECT_EQ(context.dateSeparator(), "-");  // nothing was read
    } else {
        EXPECT_THROW(DateTextFromExif(true, GetParam().text, "dd.mm.yyyy hh:nn", context), DateParseError);
    }
}

// A zero month or day is enough to count as unset, whatever the rest holds: "2005:06:00 10:11:12"
// qualifies, and so does a zero year before a real month and day. A year followed by blanks does
// not, nor does an impossible but filled-in date such as 31 June, nor zeros joined by dashes. The
// explicit lengths 19 and 4 keep the null bytes, at which a plain literal would be cut.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnsetClock,
    testing::Values(UnsetCase{"0000:00:00 00:00:00", true}, UnsetCase{"    :  :     :  :  ", true},
                    UnsetCase{"0000:00:00", true},
                    UnsetCase{std::string("0000:00:00\0\0\0\0\0\0\0\0\0", 19), true},
                    UnsetCase{std::string("\0\0\0\0", 4), true}, UnsetCase{"  00:00", true},
                    UnsetCase{"2005:00:00 00:00:00", true}, UnsetCase{"2005:06:00 10:11:12", true},
                    UnsetCase{"0000:06:17 10:11:12", true}, UnsetCase{" 2005 : 00 : 17", true},
                    UnsetCase{"2005:  :     :  :  ", false}, UnsetCase{"2021:13:45 10:00:00", false},
                    UnsetCase{"1990:06:31 00:00:00", false}, UnsetCase{"0000-00-00", false},
                    UnsetCase{"junk", false}));

// The fixed date is read as day.month.year although the context's own separator is "-", and it
// carries no time of day, so hh:nn shows 00:00.
TEST(DateTextFromOtherDate, FormatsTheFixedDateAtMidnight) {
    DateTextContext context = DashContext();
    EXPECT_EQ(DateTextFromOtherDate("17.06.1990", "dd.mm.yyyy ", context), "17.06.1990 ");
    EXPECT_EQ(DateTextFromOtherDate("17.06.1990", "dd.mm.yyyy hh:nn", context), "17.06.1990 00:00");
    EXPECT_EQ(DateTextFromOtherDate("17.06", "dd.mm.yyyy", context), "17.06.2024");
    // A single number from 0 to 23 is an hour on day zero.
    EXPECT_EQ(DateTextFromOtherDate("5", "dd.mm.yyyy", context), "30.12.1899");

    DateTextContext russian(LocaleInfo::Russian());
    EXPECT_EQ(DateTextFromOtherDate("17.06.1990", "dd mmmm yyyy", russian), "17 Июнь 1990");
}

// The return comes before any reading, so an invalid or empty date raises nothing and both the
// separator and the short time format keep the locale's values.
TEST(DateTextFromOtherDate, EmptyFormatReadsNothing) {
    DateTextContext context = DashContext();
    EXPECT_EQ(DateTextFromOtherDate("junk", "", context), "");
    EXPECT_EQ(DateTextFromOtherDate("", "", context), "");
    EXPECT_EQ(context.dateSeparator(), "-");
    EXPECT_EQ(context.shortTimeFormat(), "hh:nn");
}

// An empty fixed date is an error once there is a format to fill, whereas an empty EXIF text just
// gives an empty result.
TEST(DateTextFromOtherDate, EmptyDateRaisesTheErrorWithEmptyQuotes) {
    DateTextContext context = DashContext();
    try {
        DateTextFromOtherDate("", "dd.mm.yyyy", context);
        ADD_FAILURE() << "no error";
    } catch (const DateParseError& error) {
        EXPECT_STREQ(error.what(), "'' is not a valid date and time");
    }
}

// The order of the calls matters, as each reading replaces the current values that the next bare
// "/", ddddd and t use. The separator goes from "-" to ":" with the EXIF reading, to "." with the
// fixed date, and back to ":" with the failed EXIF reading.
TEST(CurrentValues, BareSlashShowsTheFormReadLast) {
    DateTextContext context = DashContext();
    EXPECT_EQ(FormatDateTime("dd/mm", June17(), context), "17-06");
    EXPECT_EQ(DateTextFromExif(true, "1990:06:17 17:17:05", "dd/mm/yyyy", context), "17:06:1990");
    EXPECT_EQ(FormatDateTime("dd/mm ddddd t", June17(), context), "17:06 1990:06:17 17:17:05");
    EXPECT_EQ(DateTextFromOtherDate("17.06.1990", "dd/mm/yyyy", context), "17.06.1990");
    // Reading a fixed date leaves the short time format empty, so t shows nothing between the
    // brackets; after the EXIF reading above it showed the seconds too.
    EXPECT_EQ(FormatDateTime("dd/mm ddddd [t]", June17(), context), "17.06 17.06.1990 []");
    // A failed reading keeps the values its form set.
    EXPECT_THROW(DateTextFromExif(true, "junk", "dd/mm", context), DateParseError);
    EXPECT_EQ(FormatDateTime("dd/mm", June17(), context), "17:06");
}

// The current values belong to a context and not to the process: reading through the first must
// leave the "-" of the second.
TEST(CurrentValues, ContextsAreIndependent) {
    DateTextContext first = DashContext();
    DateTextContext second = DashContext();
    ReadExifDateText("1990:06:17 17:17:05", first);
    EXPECT_EQ(FormatDateTime("dd/mm", June17(), first), "17:06");
    EXPECT_EQ(FormatDateTime("dd/mm", June17(), second), "17-06");
}

}  // namespace
}  // namespace stampora
