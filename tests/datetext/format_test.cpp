// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers.h"

#include <gtest/gtest.h>

namespace stampora {
namespace {

struct FormatCase {
    const char* format;
    DateTime value;
    const char* expected;
};

// GoogleTest finds this overload by the argument's type and names the case by its format in
// messages.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << '"' << c.format << '"'; }

// English names; current values as the locale starts them: ".", "dd.mm.yyyy",
// "hh:nn"; long formats "dd mmmm yyyy" and "hh:nn:ss".
class FormatCodes : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatCodes, Produces) {
    // A const context is enough because formatting reads the current values without replacing
    // them; that is left to the reading functions and SetCurrentValues.
    const DateTextContext context(LocaleInfo::English());
    EXPECT_EQ(FormatDateTime(GetParam().format, GetParam().value, context), GetParam().expected);
}

// The quoted '/' is copied as it stands, while a bare / would become the locale's "." and make the
// second offer look like the first.
INSTANTIATE_TEST_SUITE_P(
    OffersOfTheDateWindow, FormatCodes,
    testing::Values(FormatCase{"dd.mm.yyyy", June17(), "17.06.1990"},
                    FormatCase{"dd'/'mm'/'yyyy", June17(), "17/06/1990"},
                    FormatCase{"dd mmmm yyyy", June17(), "17 June 1990"},
                    FormatCase{"mmmm yyyy", June17(), "June 1990"}, FormatCase{"hh:nn", June17(), "17:17"},
                    FormatCase{"hh-nn", June17(), "17-17"},
                    FormatCase{"dd.mm.yyyy hh:nn", At(2003, 1, 2, 3, 4), "02.01.2003 03:04"}));

// The length of a run picks the form, and extra letters keep the longest one: yyyyyy still gives
// four digits, so the year 987 becomes "0987". For z the length is a least width and never cuts:
// 123 ms under zz stays "123", 42 ms under zzz becomes "042". The code c leaves the time out at
// midnight, judged by hour, minute and second, so 999 ms alone do not bring it back.
INSTANTIATE_TEST_SUITE_P(
    RunLengths, FormatCodes,
    testing::Values(
        FormatCase{"y", June17(), "90"}, FormatCase{"yy", At(2005, 1, 1), "05"},
        FormatCase{"yyy", June17(), "1990"}, FormatCase{"yyyyyy", At(987, 1, 1), "0987"},
        FormatCase{"m", June17(), "6"}, FormatCase{"mm", June17(), "06"}, FormatCase{"mmm", June17(), "Jun"},
        FormatCase{"mmmmmmm", June17(), "June"}, FormatCase{"d", At(1990, 6, 7), "7"},
        FormatCase{"dd", At(1990, 6, 7), "07"}, FormatCase{"ddd", June17(), "Sun"},
        FormatCase{"dddd", At(1990, 6, 18), "Monday"}, FormatCase{"ddddd", June17(), "17.06.1990"},
        FormatCase{"dddddd", June17(), "17 June 1990"}, FormatCase{"dddddddd", June17(), "17 June 1990"},
        FormatCase{"h", At(1990, 6, 17, 7), "7"}, FormatCase{"hhh", At(1990, 6, 17, 7), "07"},
        FormatCase{"n", At(1990, 6, 17, 7, 8), "8"}, FormatCase{"nnn", At(1990, 6, 17, 7, 8), "08"},
        FormatCase{"s", June17(), "5"}, FormatCase{"sss", June17(), "05"}, FormatCase{"z", June17(), "42"},
        FormatCase{"z", At(1990, 1, 1, 0, 0, 0, 7), "7"}, FormatCase{"zz", At(1990, 1, 1, 0, 0, 0, 7), "07"},
        FormatCase{"zz", At(1990, 1, 1, 0, 0, 0, 123), "123"}, FormatCase{"zzz", June17(), "042"},
        FormatCase{"zzzzz", June17(), "042"}, FormatCase{"t", June17(), "17:17"},
        FormatCase{"tt", June17(), "17:17:05"}, FormatCase{"ttt", June17(), "17:17:05"},
        FormatCase{"c", June17(), "17.06.1990 17:17:05"}, FormatCase{"cc", June17(), "17.06.1990 17:17:05"},
        FormatCase{"c", At(1990, 6, 17, 0, 0, 0, 999), "17.06.1990"},
        FormatCase{"c", At(1990, 6, 17, 0, 0, 1), "17.06.1990 00:00:01"}, FormatCase{"/", June17(), "."},
        FormatCase{":", June17(), ":"}, FormatCase{"DD.MM.YYYY HH:NN:SS", June17(), "17.06.1990 17:17:05"},
        // Case does not change a code, but a change of character ends the run.
        FormatCase{"Mm", June17(), "66"}, FormatCase{"dD", June17(), "1717"}));

// An m means minutes if the last code before it was an hour, otherwise the month. In "hh:mm:mm"
// the first m run takes the minutes and the second falls back to the month, 06. Blanks,
// separators, quoted text and the Cyrillic letter keep the link to the hour; a bare x or another
// code such as dd breaks it.
INSTANTIATE_TEST_SUITE_P(
    MinutesAfterHour, FormatCodes,
    testing::Values(FormatCase{"hh:mm", June17(), "17:17"}, FormatCase{"hh:mm:mm", June17(), "17:17:06"},
                    FormatCase{"mm hh", June17(), "06 17"}, FormatCase{"hM", June17(), "1717"},
                    FormatCase{"h m m", June17(), "17 17 6"}, FormatCase{"h x m", June17(), "17 x 6"},
                    FormatCase{"h 'x' m", June17(), "17 x 17"}, FormatCase{"h-dd-m", June17(), "17-17-6"},
                    FormatCase{"hhч mmм", June17(), "17ч 17м"}));

// An hour looks ahead for a noon code to choose the 12-hour clock, where 0 and 12 both show as 12.
// Quoted text is skipped in that search: a quoted am/pm does not switch the clock, and a quoted h
// does not end the search. The codes with a slash copy the letter case of the format ("pM"), while
// ampm takes the locale's texts whatever its case. Runs of a that match no code are copied, so
// "aaaaa" is the day name plus one "a".
INSTANTIATE_TEST_SUITE_P(
    NoonCodes, FormatCodes,
    testing::Values(
        FormatCase{"h am/pm", June17(), "5 pm"}, FormatCase{"hh AM/PM", June17(), "05 PM"},
        FormatCase{"h Am/pM", June17(), "5 pM"}, FormatCase{"h Am/pM", At(1990, 6, 17, 9), "9 Am"},
        FormatCase{"h a/p", June17(), "5 p"}, FormatCase{"h A/P", At(1990, 6, 17, 9), "9 A"},
        FormatCase{"h ampm", June17(), "5 PM"}, FormatCase{"h AMPM", At(1990, 6, 17, 9), "9 AM"},
        FormatCase{"h am/pm", At(1990, 6, 17, 0, 5), "12 am"},
        FormatCase{"hh:nn a/p", At(1990, 6, 17, 0, 5), "12:05 a"},
        FormatCase{"h am/pm", At(1990, 6, 17, 12), "12 pm"},
        FormatCase{"h am/pm", At(1990, 6, 17, 11, 59), "11 am"},
        FormatCase{"h am/pm", At(1990, 6, 17, 23), "11 pm"}, FormatCase{"hh", At(1990, 6, 17, 0, 5), "00"},
        // Before the hour: the code has already stood.
        FormatCase{"am/pm h", June17(), "pm 5"},
        // Only up to the next h: the first hour is read before the code.
        FormatCase{"h h am/pm", June17(), "17 5 pm"}, FormatCase{"h 'am/pm'", June17(), "17 am/pm"},
        FormatCase{"h \"x h\" am/pm", June17(), "5 x h pm"}, FormatCase{"h aaa am/pm", June17(), "5 Sun pm"},
        FormatCase{"aaa", June17(), "Sun"}, FormatCase{"aaaa", June17(), "Sunday"},
        FormatCase{"aaaaa", June17(), "Sundaya"}, FormatCase{"a", June17(), "a"},
        FormatCase{"aa h", June17(), "aa 17"}, FormatCase{"am", June17(), "a6"}));

// A quote closes at the next one of its own kind, so the doubled quote in 'it''s' ends one text
// and starts another, leaving no apostrophe. The other kind of quote is plain text inside. An
// unclosed quote runs to the end of the format, and its codes stay unread.
INSTANTIATE_TEST_SUITE_P(
    TextAndQuotes, FormatCodes,
    testing::Values(FormatCase{"'hh:nn'", June17(), "hh:nn"}, FormatCase{"\"dd\" dd", June17(), "dd 17"},
                    FormatCase{"'it''s'", June17(), "its"}, FormatCase{"\"it's\"", June17(), "it's"},
                    FormatCase{"dd 'unclosed mm", June17(), "17 unclosed mm"},
                    FormatCase{"dd \"", June17(), "17 "}, FormatCase{"b-x.q, ", June17(), "b-x.q, "},
                    FormatCase{"dd «mmmm»", June17(), "17 «June»"},
                    // There is no era calendar: e gives the year as y does, g gives nothing.
                    FormatCase{"ee|eee|gg|g", June17(), "90|1990||"}, FormatCase{"", June17(), ""}));

TEST(FormatRussian, NamesAsTheLocaleWritesThem) {
    const DateTextContext context(LocaleInfo::Russian());
    EXPECT_EQ(FormatDateTime("dd mmmm yyyy", June17(), context), "17 Июнь 1990");
    EXPECT_EQ(FormatDateTime("mmmm yyyy", June17(), context), "Июнь 1990");
    EXPECT_EQ(FormatDateTime("mmm, dddd, ddd", June17(), context), "Июн, Воскресенье, Вс");
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn", June17(), context), "17.06.1990 17:17");
}

TEST(FormatSeparators, ComeFromTheLocaleAndTheCurrentValues) {
    LocaleInfo locale = LocaleInfo::English();
    locale.timeSeparator = ".";
    DateTextContext context(locale);
    EXPECT_EQ(FormatDateTime("hh:nn", June17(), context), "17.17");
    // This replaces the date separator and the two short formats. The time separator and the long
    // formats still come from the locale, which is why "h:n" shows "17.17" and c ends in
    // "17.17.05".
    context.SetCurrentValues("-", "yyyy/mm/dd", "h:n");
    EXPECT_EQ(FormatDateTime("dd/mm", June17(), context), "17-06");
    EXPECT_EQ(FormatDateTime("c", June17(), context), "1990-06-17 17.17.05");
    EXPECT_EQ(FormatDateTime("t", June17(), context), "17.17");

    // An empty separator is the null character: nothing shows.
    locale.timeSeparator.clear();
    DateTextContext nulls(locale);
    nulls.SetCurrentValues("", "dd/mm", "");
    // Both separators vanish without leaving a blank, and the empty short time format leaves
    // nothing between the bars.
    EXPECT_EQ(FormatDateTime("dd/mm hh:nn|t|", June17(), nulls), "1706 1717||");
}

TEST(FormatExpansions, GoOneLevelDeep) {
    LocaleInfo locale = LocaleInfo::English();
    // The format names itself and the other expanding codes. Inside an expansion they give
    // nothing, or the format would expand itself without end, while a plain code such as dd still
    // works: five bars and then 17.
    locale.longDateFormat = "[dddddd|ddddd|t|tt|c|dd]";
    locale.longTimeFormat = "h ampm";
    DateTextContext context(locale);
    context.SetCurrentValues(".", "<c ddddd dd>", "(t tt)");
    EXPECT_EQ(FormatDateTime("dddddd", June17(), context), "[|||||17]");
    EXPECT_EQ(FormatDateTime("ddddd", June17(), context), "<  17>");
    EXPECT_EQ(FormatDateTime("t", June17(), context), "( )");
    // The code c is itself the first level, so the short date and the long time are both still
    // expanded, and just the codes nested in them drop out.
    EXPECT_EQ(FormatDateTime("c", June17(), context), "<  17> 5 PM");
    // The 12-hour clock of an expansion stays inside it.
    EXPECT_EQ(FormatDateTime("hh tt hh", June17(), context), "17 5 PM 17");
}

TEST(FormatCap, KeepsAtMost256Characters) {
    const DateTextContext english(LocaleInfo::English());
    EXPECT_EQ(FormatDateTime(std::string(300, 'x'), June17(), english), std::string(256, 'x'));
    // The cap may fall inside a field: after 255 characters there is room for the first digit of
    // 1990.
    EXPECT_EQ(FormatDateTime(std::string(255, 'x') + "yyyy", June17(), english), std::string(255, 'x') + "1");

    // Characters are counted, not bytes, and none is cut in half.
    const DateTextContext russian(LocaleInfo::Russian());
    // "Июнь " is 5 characters but 9 bytes. 51 repeats make 255 characters, which leaves room for
    // one more letter, "И"; a cap on bytes would stop far earlier.
    std::string format, names;
    for (int i = 0; i < 100; ++i) format += "mmmm ";
    for (int i = 0; i < 51; ++i) names += "Июнь ";
    EXPECT_EQ(FormatDateTime(format, June17(), russian), names + "И");

    std::string cyrillic;
    for (int i = 0; i < 256; ++i) cyrillic += "ж";
    // The quotes do not count towards the cap: of the 259 letters between them, 256 remain.
    EXPECT_EQ(FormatDateTime("'" + cyrillic + "жжж'", June17(), russian), cyrillic);
}

// A shown date brings its trailing blank even when the time is hidden, while a time alone has no
// blank before it. With both hidden the format is empty, which the date text functions take as
// nothing to show.
TEST(CreateDateTimeFormat, JoinsTheShownParts) {
    EXPECT_EQ(CreateDateTimeFormat(true, "dd.mm.yyyy", true, "hh:nn"), "dd.mm.yyyy hh:nn");
    EXPECT_EQ(CreateDateTimeFormat(true, "dd.mm.yyyy", false, "hh:nn"), "dd.mm.yyyy ");
    EXPECT_EQ(CreateDateTimeFormat(false, "dd.mm.yyyy", true, "hh:nn"), "hh:nn");
    EXPECT_EQ(CreateDateTimeFormat(false, "dd.mm.yyyy", false, "hh:nn"), "");

    const DateTextContext context(LocaleInfo::English());
    // The trailing blank is not trimmed by the formatting either, so it ends up in the finished
    // text.
    EXPECT_EQ(FormatDateTime(CreateDateTimeFormat(true, "dd.mm.yyyy", false, "hh:nn"), June17(), context),
              "17.06.1990 ");
}

}  // namespace
}  // namespace stampora
