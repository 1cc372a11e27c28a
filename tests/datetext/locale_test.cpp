// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers.h"

#include "datetext/systemlocale.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

namespace stampora {
namespace {

// nl_langinfo values as glibc gives them for a few locales.
LangInfoTexts CLocale() {
    // Month and day names are left out here; the CLocale test expects the English ones all the
    // same.
    LangInfoTexts t;
    t.amText = "AM";
    t.pmText = "PM";
    t.dateFormat = "%m/%d/%y";
    t.timeFormat = "%H:%M:%S";
    t.timeFormatAmPm = "%I:%M:%S %p";
    t.dateTimeFormat = "%a %b %e %H:%M:%S %Y";
    t.decimalSeparator = ".";
    return t;
}

LangInfoTexts RussianLocale() {
    LangInfoTexts t;
    // The month names are in lower case and the day names are capitalized, so the conversion has
    // to raise the first letter of a two-byte character. The AM and PM texts stay unset, as this
    // locale uses the 24-hour clock.
    t.monthNames = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                    "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
    t.shortMonthNames = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
    t.dayNames = {"Воскресенье", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"};
    t.shortDayNames = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
    t.dateFormat = "%d.%m.%Y";
    t.timeFormat = "%T";
    t.dateTimeFormat = "%a %d %b %Y %T";
    t.decimalSeparator = ",";
    return t;
}

LangInfoTexts UsLocale() {
    LangInfoTexts t = CLocale();
    t.dateFormat = "%m/%d/%Y";
    // %r stands for timeFormatAmPm, taken over from CLocale, so the 12-hour pattern is reached
    // through that second field.
    t.timeFormat = "%r";
    t.dateTimeFormat = "%a %d %b %Y %r %Z";
    return t;
}

LangInfoTexts KoreanLocale() {
    LangInfoTexts t = CLocale();
    t.amText = "오전";
    t.pmText = "오후";
    // Words rather than punctuation stand between the fields, so there is no separator to pick
    // out, and the words must come through as literal text.
    t.dateFormat = "%Y년 %m월 %d일";
    t.timeFormat = "%H시 %M분 %S초";
    t.timeFormatAmPm = "%p %I시 %M분 %S초";
    t.dateTimeFormat = "%x (%a) %r";
    return t;
}

TEST(LocaleFromLangInfo, CLocale) {
    const LocaleInfo info = LocaleInfoFromLangInfo(CLocale());
    EXPECT_EQ(info.longMonthNames, LocaleInfo::English().longMonthNames);
    EXPECT_EQ(info.shortDayNames, LocaleInfo::English().shortDayNames);
    EXPECT_EQ(info.dateSeparator, "/");
    EXPECT_EQ(info.shortDateFormat, "mm/dd/yy");
    EXPECT_EQ(info.timeSeparator, ":");
    EXPECT_EQ(info.longTimeFormat, "hh:nn:ss");
    EXPECT_EQ(info.shortTimeFormat, "hh:nn");
    // The long date is made from the combined date and time pattern: the time fields are dropped
    // with the blank they leave, and the short names %a and %b become full ones.
    EXPECT_EQ(info.longDateFormat, "dddd mmmm d yyyy");
}

TEST(LocaleFromLangInfo, RussianLocale) {
    const LocaleInfo info = LocaleInfoFromLangInfo(RussianLocale());
    // Index 5 is June, as the names count from zero; day names start with Sunday at 0.
    EXPECT_EQ(info.longMonthNames[5], "Июнь");  // given in lower case, stamped with a capital
    EXPECT_EQ(info.longMonthNames[11], "Декабрь");
    EXPECT_EQ(info.shortMonthNames[7], "Авг");
    EXPECT_EQ(info.longDayNames[0], "Воскресенье");
    EXPECT_EQ(info.dateSeparator, ".");
    EXPECT_EQ(info.shortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(info.longTimeFormat, "hh:nn:ss");
    EXPECT_EQ(info.shortTimeFormat, "hh:nn");
    EXPECT_EQ(info.longDateFormat, "dddd dd mmmm yyyy");
    EXPECT_EQ(info.decimalSeparator, ",");
    EXPECT_EQ(info.timeAMString, "");

    const DateTextContext context(info);
    EXPECT_EQ(FormatDateTime("dd mmmm yyyy, c", June17(), context), "17 Июнь 1990, 17.06.1990 17:17:05");
    EXPECT_EQ(FormatDateTime("dddddd", June17(), context), "Воскресенье 17 Июнь 1990");
}

// %r becomes a long time with ampm, and the short time loses the seconds together with the colon
// before them but keeps ampm. The long date drops both %r and %Z from the end of the pattern.
TEST(LocaleFromLangInfo, TwelveHourLocale) {
    const LocaleInfo info = LocaleInfoFromLangInfo(UsLocale());
    EXPECT_EQ(info.shortDateFormat, "mm/dd/yyyy");
    EXPECT_EQ(info.longTimeFormat, "hh:nn:ss ampm");
    EXPECT_EQ(info.shortTimeFormat, "hh:nn ampm");
    EXPECT_EQ(info.longDateFormat, "dddd dd mmmm yyyy");
    const DateTextContext context(info);
    // 17:17:05 shows as 05:17:05 PM, which proves that the converted ampm also switches the hour
    // to the 12-hour clock.
    EXPECT_EQ(FormatDateTime("tt|t|ddddd", June17(), context), "05:17:05 PM|05:17 PM|06/17/1990");
}

TEST(LocaleFromLangInfo, LocaleWithTextBetweenItsFields) {
    const LocaleInfo info = LocaleInfoFromLangInfo(KoreanLocale());
    EXPECT_EQ(info.dateSeparator, LocaleInfo().dateSeparator);  // none to take
    const DateTextContext context(info);
    // The short time drops the seconds along with the word that follows them, or a lone "초" would
    // be left at the end.
    EXPECT_EQ(FormatDateTime("ddddd|tt|t", June17(), context), "1990년 06월 17일|17시 17분 05초|17시 17분");
    // %x is replaced by the locale's date pattern before the time is dropped, and the parentheses
    // around the day name are kept.
    EXPECT_EQ(FormatDateTime("dddddd", June17(), context), "1990년 06월 17일 (Sunday)");
    EXPECT_EQ(FormatDateTime("ampm", June17(), context), "오후");
}

struct StrftimeCase {
    const char* strftime;
    const char* expected;  // June17() formatted by the converted format
};

void PrintTo(const StrftimeCase& c, std::ostream* os) { *os << '"' << c.strftime << '"'; }

class Strftime : public testing::TestWithParam<StrftimeCase> {};

// The formatted output is compared and not the converted format, so the conversion may quote its
// literal text in any way that reads the same.
TEST_P(Strftime, ConvertsToTheSameOutput) {
    const LangInfoTexts texts = CLocale();
    const DateTextContext context(LocaleInfoFromLangInfo(texts));
    EXPECT_EQ(FormatDateTime(FormatFromStrftime(GetParam().strftime, texts), June17(), context),
              GetParam().expected);
}

// Literal text must not turn into codes: the h in "%Hh%M" stays a letter. Neighbouring fields must
// not merge either, since two %d written as "dddd" would give the day name instead of "1717". The
// E and O modifiers are ignored; %Z, %z and %j give nothing, but the blanks around them stay. %n
// and %t become blanks, and a lone % at the end is kept. Unlike in the long date, %a and %b stay
// short here.
INSTANTIATE_TEST_SUITE_P(
    Fields, Strftime,
    testing::Values(StrftimeCase{"%d.%m.%Y", "17.06.1990"}, StrftimeCase{"%-d/%-m/%y", "17/6/90"},
                    StrftimeCase{"%e %B %Y, %A", "17 June 1990, Sunday"}, StrftimeCase{"%b %a", "Jun Sun"},
                    StrftimeCase{"%Hh%M", "17h17"}, StrftimeCase{"%I:%M %p", "05:17 PM"},
                    StrftimeCase{"%l %P", "5 PM"}, StrftimeCase{"%F %R", "1990-06-17 17:17"},
                    StrftimeCase{"%D", "06/17/90"}, StrftimeCase{"%c", "Sun Jun 17 17:17:05 1990"},
                    StrftimeCase{"%Ey %Od %Z%z %j", "90 17  "}, StrftimeCase{"%d%d %H%M%S", "1717 171705"},
                    StrftimeCase{"it's \"%d\"", "it's \"17\""}, StrftimeCase{"100%% %n%t%", "100%   %"}));

TEST(LocaleFromSystem, TakesTheEnvironmentsLocale) {
    const char* saved = std::getenv("LC_ALL");
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned. LC_ALL is the variable to set, as it overrides LANG and the other LC_ variables.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("LC_ALL", "C", 1);
    const LocaleInfo info = LocaleInfo::FromSystem();
    // The old value is put back before the checks, so later tests in this process see the
    // environment they started with. A variable that was absent is removed again rather than left
    // empty.
    if (previous)
        setenv("LC_ALL", previous->c_str(), 1);
    else
        unsetenv("LC_ALL");

    // These are the values the CLocale test expects from its hand-written texts, here read from
    // the system itself.
    EXPECT_EQ(info.longMonthNames, LocaleInfo::English().longMonthNames);
    EXPECT_EQ(info.shortMonthNames, LocaleInfo::English().shortMonthNames);
    EXPECT_EQ(info.longDayNames, LocaleInfo::English().longDayNames);
    EXPECT_EQ(info.shortDateFormat, "mm/dd/yy");
    EXPECT_EQ(info.dateSeparator, "/");
    EXPECT_EQ(info.longTimeFormat, "hh:nn:ss");
    EXPECT_EQ(info.decimalSeparator, ".");

    // A new context takes its current values from the locale, including the short time format that
    // was derived by dropping the seconds.
    const DateTextContext context(info);
    EXPECT_EQ(context.dateSeparator(), "/");
    EXPECT_EQ(context.shortDateFormat(), "mm/dd/yy");
    EXPECT_EQ(context.shortTimeFormat(), "hh:nn");
}

}  // namespace
}  // namespace stampora
