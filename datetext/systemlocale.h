// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the C library's locale texts (nl_langinfo items, strftime formats)
// into LocaleInfo. Kept apart from the system calls so that it can be tested
// with the values of any locale, installed or not.

#include "datetext/datetext.h"

#include <array>
#include <string>
#include <string_view>

namespace stampora {

// The nl_langinfo items LocaleInfo is made from, already in UTF-8. An empty
// name stands for "the locale gives none".
struct LangInfoTexts {
    std::array<std::string, 12> monthNames;       // ALTMON_n, else MON_n
    std::array<std::string, 12> shortMonthNames;  // _NL_ABALTMON_n, else ABMON_n
    std::array<std::string, 7> dayNames;          // DAY_1 (Sunday) ..
    std::array<std::string, 7> shortDayNames;     // ABDAY_1 ..
    std::string amText, pmText;                   // AM_STR, PM_STR
    std::string dateFormat;                       // D_FMT, e.g. "%d.%m.%Y"
    std::string timeFormat;                       // T_FMT, e.g. "%T"
    std::string timeFormatAmPm;                   // T_FMT_AMPM, e.g. "%I:%M:%S %p"
    std::string dateTimeFormat;                   // D_T_FMT, e.g. "%a %d %b %Y %T"
    std::string decimalSeparator;                 // RADIXCHAR
};

// Short date format and date separator from D_FMT; long time format from
// T_FMT, short time format the same without its seconds; long date format from
// D_T_FMT without its time fields and with the names written out in full.
// Whatever cannot be made keeps LocaleInfo's default; missing names are English.
LocaleInfo LocaleInfoFromLangInfo(const LangInfoTexts& texts);

// A strftime format in this program's notation ("%d.%m.%Y" gives "dd.mm.yyyy").
// Fields without a counterpart (time zone, week number, ...) are left out;
// literal letters and quotation marks are quoted.
std::string FormatFromStrftime(std::string_view strftimeFormat, const LangInfoTexts& texts);

}  // namespace stampora
