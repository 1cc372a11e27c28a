// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile formats and date texts: the formatter and the readers must end,
// keep the output within its cap and give a valid value or the parse error.

#include "helpers.h"

#include <random>

#include <gtest/gtest.h>

namespace stampora {
namespace {

// Pieces that exercise every path of the formatter: codes, quotes, noon codes,
// non-ASCII text, and bytes that are not UTF-8 at all.
const char* const kFormatPieces[] = {"d", "dd", "ddddd", "dddddd", "m", "mmmm", "h", "H", "n", "s", "z",
                                     "zzz", "y", "yyyy", "e", "g", "t", "tt", "c", "a", "am/pm", "A/P",
                                     "ampm", "aaaa", "'", "\"", "/", ":", " ", ".", "Июнь", "ж", "hh:mm:mm",
                                     // From here on not well-formed UTF-8.
                                     "\xD0", "\xFF", "\xE2\x82", "\0"};
// Index of the first malformed piece, used as the bound for picking well-formed ones only. It must
// equal the number of pieces above the divider in the table, so a new well-formed piece goes above
// it and raises this by one.
constexpr std::size_t kWellFormedPieces = 33;

std::string RandomFormat(std::mt19937& random, std::size_t pieces) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kFormatPieces) - 1);
    std::string format;
    for (std::size_t i = 0; i < pieces; ++i) {
        const char* piece = kFormatPieces[pick(random)];
        // The null piece looks empty when read as a C string, so it is added as a one-byte string;
        // a plain append would add nothing.
        format += piece[0] == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    return format;
}

TEST(FormatterRobustness, RandomFormatsStayWithinTheCap) {
    LocaleInfo locale = LocaleInfo::Russian();
    // These formats contain codes that themselves stand for date and time formats, so the
    // formatter must bound the nesting to finish at all.
    locale.longDateFormat = "dddddd c t tt 'x";  // expansions inside expansions
    DateTextContext context(locale);
    context.SetCurrentValues("", "ddddd c", "tt");
    // A fixed seed repeats the same formats on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20240617);
    // The last value has every field out of range, which the formatter must survive, for example
    // when it looks up a month name for month 0. The smallest int is written as a subtraction
    // because 2147483648 does not fit an int.
    const DateTime values[] = {June17(), At(1, 1, 1), At(9999, 12, 31, 23, 59, 59, 999),
                               At(-2147483647 - 1, 0, -5, -1, 2147483647, -2147483647 - 1, 2147483647)};
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 1 to 120 pieces, 25 rounds of each.
        const std::string format = RandomFormat(random, 1 + round % 120);
        for (const DateTime& value : values) {
            const std::string text = FormatDateTime(format, value, context);
            // The output may hold malformed bytes taken from the format, so the lenient count is
            // used here instead of Utf8Length.
            ASSERT_LE(LooseUtf8Length(text), 256u) << format;
        }
    }
}

TEST(FormatterRobustness, WellFormedInputGivesWellFormedOutput) {
    const DateTextContext context(LocaleInfo::Russian());
    std::mt19937 random(17);
    std::uniform_int_distribution<std::size_t> pick(0, kWellFormedPieces - 1);
    for (int round = 0; round < 2000; ++round) {
        std::string format;
        for (int i = 0; i < 1 + round % 200; ++i) format += kFormatPieces[pick(random)];
        const std::string text = FormatDateTime(format, June17(), context);
        const long length = Utf8Length(text);
        // A negative length means the text is not well-formed. Long formats reach the cap, so this
        // also checks that the cut falls between characters and not inside a two-byte Cyrillic
        // letter.
        ASSERT_GE(length, 0) << format;
        ASSERT_LE(length, 256) << format;
    }
}

TEST(FormatterRobustness, VeryLongFormats) {
    const DateTextContext context(LocaleInfo::English());
    // A run of one letter is a single code however long it is, so a million h give the hour once.
    EXPECT_EQ(FormatDateTime(std::string(1 << 20, 'h'), June17(), context), "17");
    EXPECT_EQ(FormatDateTime(std::string(1 << 20, 'c'), June17(), context), "17.06.1990 17:17:05");
    // The quote is never closed, so all that follows is literal text and only the cap ends it.
    EXPECT_EQ(FormatDateTime("'" + std::string(1 << 20, 'q'), June17(), context), std::string(256, 'q'));
    std::string manyHours;
    for (int i = 0; i < 200000; ++i) manyHours += "h ";
    // Each "h " yields the three characters "17 ", so the cap is reached after 85 of them and one
    // character more.
    EXPECT_EQ(Utf8Length(FormatDateTime(manyHours, June17(), context)), 256);
    EXPECT_EQ(FormatDateTime(std::string(1 << 20, '/') + "d", June17(), context).size(), 256u);
}

// Tests each field on its own; the day is held to 31, not to the length of its month.
bool IsValidValue(const DateTime& v) {
    return v.year >= 1 && v.year <= 9999 && v.month >= 1 && v.month <= 12 && v.day >= 1 && v.day <= 31 &&
           v.hour >= 0 && v.hour < 24 && v.minute >= 0 && v.minute < 60 && v.second >= 0 && v.second < 60 &&
           v.millisecond >= 0 && v.millisecond < 1000;
}

TEST(ReaderRobustness, RandomTextsGiveAValidValueOrTheError) {
    LocaleInfo locale = LocaleInfo::Russian();
    locale.timeAMString = "ДП";
    locale.timePMString = "";
    DateTextContext context(locale);
    context.PinCurrentYear(2024);
    // The length 32 counts bytes: 22 ASCII, 8 for the four Cyrillic letters and 2 stray ones. It
    // must follow any change to the literal. Picking is by byte, so letters are often split into
    // malformed halves.
    const std::string alphabet = std::string("0123456789 :.,-/APMapmДПдп\xD0\xFF", 32) + std::string(1, '\0');
    std::mt19937 random(99);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int i = 0; i < round % 40; ++i) text += alphabet[pick(random)];
        // Both readers share one context, so each starts from the values the other left, also
        // after an error.
        for (auto reader : {ReadExifDateText, ReadDayMonthYearText}) {
            try {
                const DateTime value = reader(text, context);
                ASSERT_TRUE(IsValidValue(value)) << text;
                ++read;
            } catch (const DateParseError& error) {
                // what() is a C string: it ends at a null character of the text.
                const std::string message = "'" + text + "' is not a valid date and time";
                // Without a null character find gives npos and substr keeps the whole message.
                ASSERT_EQ(std::string(error.what()), message.substr(0, message.find('\0')));
            }
        }
    }
    EXPECT_GT(read, 0);  // the alphabet does make readable texts
}

TEST(ReaderRobustness, LongTexts) {
    DateTextContext context(LocaleInfo::English());
    context.PinCurrentYear(2024);
    // The value stops growing at 9999, so a million digits cannot overflow it.
    EXPECT_THROW(ReadDayMonthYearText(std::string(1 << 20, '9'), context), DateParseError);
    EXPECT_THROW(ReadDayMonthYearText(std::string(1 << 20, ' ') + "x", context), DateParseError);
    // Leading zeros keep the value at 0 until the 5, which is then a lone number and so an hour on
    // day zero.
    EXPECT_EQ(ReadDayMonthYearText(std::string(1 << 20, '0') + "5", context), At(1899, 12, 30, 5));
    EXPECT_EQ(ReadDayMonthYearText("17.06.1990" + std::string(1 << 20, ' '), context), At(1990, 6, 17));
}

}  // namespace
}  // namespace stampora
