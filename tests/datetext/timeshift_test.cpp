// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpers.h"

#include "datetext/timeshift.h"

#include <optional>

#include <gtest/gtest.h>

namespace stampora {

// Checks how shift texts are read, written and applied to dates, using tables of literal cases.
// ParseTimeShift gives an optional, empty for malformed text, and TimeShiftText has to produce
// text that parses back to the same fields. The applying cases start from text as well, so they
// pass through the parser before ShiftDateTime moves the date, and an empty result there means the
// date left the calendar. The PrintTo overloads make gtest print the texts in its messages instead
// of raw bytes.
void PrintTo(const TimeShift& s, std::ostream* os) { *os << '"' << TimeShiftText(s) << '"'; }

namespace {

// Fields are stored as given, with no carrying: ninety minutes stay 90 in `minutes`, as the
// "+0:90" case expects from the parser. The direction is a separate flag, so the counts of a
// backward shift are positive.
TimeShift Shift(bool negative, int years, int months, int days, int hours, int minutes, int seconds) {
    return TimeShift{negative, years, months, days, hours, minutes, seconds};
}

struct ParseCase {
    const char* text;
    // Empty for text the parser must reject. That differs from TimeShift{}, the valid zero shift
    // that "" and "0" give.
    std::optional<TimeShift> expected;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class TimeShiftParse : public ::testing::TestWithParam<ParseCase> {};

// Comparing optionals covers both outcomes: two empty ones are equal, while an empty one differs
// from every shift, the zero shift included.
TEST_P(TimeShiftParse, Reads) { EXPECT_EQ(ParseTimeShift(GetParam().text), GetParam().expected); }

// The number of groups decides what a number means. A lone group is a time filled from the left,
// so "-5" is five hours; before a second group it is a date filled from the right, so "+1 12:00"
// is one day and "-2:3 0:00" is two months and three days. Unit parts come before the time, in
// either order, and no unit may repeat.
INSTANTIATE_TEST_SUITE_P(
    Texts, TimeShiftParse,
    ::testing::Values(
        // No shift.
        ParseCase{"", TimeShift{}}, ParseCase{"  ", TimeShift{}}, ParseCase{"0", TimeShift{}},
        ParseCase{"-0", TimeShift{}}, ParseCase{"+0:00", TimeShift{}},
        // The time part alone: hours first, the later parts may be left out.
        ParseCase{"+1:30", Shift(false, 0, 0, 0, 1, 30, 0)},
        ParseCase{"1:30", Shift(false, 0, 0, 0, 1, 30, 0)}, ParseCase{"-5", Shift(true, 0, 0, 0, 5, 0, 0)},
        ParseCase{"+0:0:45", Shift(false, 0, 0, 0, 0, 0, 45)},
        ParseCase{"+0:90", Shift(false, 0, 0, 0, 0, 90, 0)},
        // Date and time: the date's leading parts may be left out; the sign covers both.
        ParseCase{"+1:2:3 4:5:6", Shift(false, 1, 2, 3, 4, 5, 6)},
        ParseCase{"-1:0:0 0", Shift(true, 1, 0, 0, 0, 0, 0)},
        ParseCase{"-2:3 0:00", Shift(true, 0, 2, 3, 0, 0, 0)},
        ParseCase{"+1 12:00", Shift(false, 0, 0, 1, 12, 0, 0)},
        ParseCase{"  -  1 2  ", Shift(true, 0, 0, 1, 2, 0, 0)},
        // Units.
        ParseCase{"+2d", Shift(false, 0, 0, 2, 0, 0, 0)}, ParseCase{"+1y", Shift(false, 1, 0, 0, 0, 0, 0)},
        ParseCase{"-1d 3:00", Shift(true, 0, 0, 1, 3, 0, 0)}, ParseCase{"3H", Shift(false, 0, 0, 0, 3, 0, 0)},
        ParseCase{"+1d 1y 0:30", Shift(false, 1, 0, 1, 0, 30, 0)},
        // Malformed.
        ParseCase{"+", std::nullopt}, ParseCase{"abc", std::nullopt}, ParseCase{"1:30pm", std::nullopt},
        ParseCase{"+-1", std::nullopt}, ParseCase{"1::30", std::nullopt}, ParseCase{"1:", std::nullopt},
        ParseCase{"1:2:3:4", std::nullopt}, ParseCase{"1:2:3:4 0", std::nullopt},
        ParseCase{"1 2 3", std::nullopt}, ParseCase{"2d 2d", std::nullopt}, ParseCase{"2w", std::nullopt},
        ParseCase{"2d 1:0 3", std::nullopt}, ParseCase{"1:00 2d", std::nullopt},
        ParseCase{"1.5", std::nullopt}, ParseCase{"1234567", std::nullopt}, ParseCase{"+1,5", std::nullopt},
        ParseCase{"d", std::nullopt}));

// The short text reads back as the same shift.
TEST(TimeShiftText, ReadsBack) {
    // The month case carries an explicit "0:00" because a lone "-0:1:0" would read back as one
    // minute.
    const struct {
        TimeShift shift;
        const char* text;
    } cases[] = {
        {TimeShift{}, "0"},
        {Shift(false, 0, 0, 0, 1, 30, 0), "+1:30"},
        {Shift(true, 0, 0, 1, 3, 0, 0), "-1d 3:00"},
        {Shift(false, 0, 0, 2, 0, 0, 0), "+2d"},
        {Shift(false, 1, 0, 0, 0, 0, 0), "+1y"},
        {Shift(false, 1, 0, 2, 0, 0, 0), "+1y 2d"},
        {Shift(true, 0, 1, 0, 0, 0, 0), "-0:1:0 0:00"},
        {Shift(false, 0, 0, 0, 0, 0, 30), "+0:00:30"},
        {Shift(false, 1, 2, 3, 4, 5, 6), "+1:2:3 4:05:06"},
    };
    // Both directions are needed: the exact text pins the format, and parsing it again shows that
    // no field was lost.
    for (const auto& c : cases) {
        EXPECT_EQ(TimeShiftText(c.shift), c.text);
        EXPECT_EQ(ParseTimeShift(c.text), c.shift) << c.text;
    }
}

struct ShiftCase {
    DateTime from;
    const char* shift;
    // Empty when the shifted date falls outside the years 1 to 9999.
    std::optional<DateTime> expected;
};
void PrintTo(const ShiftCase& c, std::ostream* os) {
    PrintTo(c.from, os);
    *os << " shifted by \"" << c.shift << '"';
}

class TimeShiftApply : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(TimeShiftApply, MovesTheDate) {
    const auto shift = ParseTimeShift(GetParam().shift);
    // A fatal check, since the next line dereferences the optional.
    ASSERT_TRUE(shift);
    EXPECT_EQ(ShiftDateTime(GetParam().from, *shift), GetParam().expected);
}

// Traced for "+1:2:3 4:5:6" from 1 January 2020: a year and two months give 1 March 2021, three
// days give 4 March, and the time becomes 04:05:06. The year 2100 has no leap day because it
// divides by 100 but not by 400; 2000 has one.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, TimeShiftApply,
    ::testing::Values(ShiftCase{At(2022, 12, 31, 10, 0, 0), "+1d", At(2023, 1, 1, 10, 0, 0)},
                      ShiftCase{At(2022, 12, 31, 23, 30, 0, 250), "+1:30", At(2023, 1, 1, 1, 0, 0, 250)},
                      ShiftCase{At(2023, 1, 1, 0, 15, 0), "-0:30", At(2022, 12, 31, 23, 45, 0)},
                      ShiftCase{At(2024, 3, 1, 1, 0, 0), "-2:00", At(2024, 2, 29, 23, 0, 0)},
                      ShiftCase{At(2023, 3, 1, 1, 0, 0), "-2:00", At(2023, 2, 28, 23, 0, 0)},
                      ShiftCase{At(2024, 2, 28, 12, 0, 0), "+1d", At(2024, 2, 29, 12, 0, 0)},
                      ShiftCase{At(2023, 2, 28, 12, 0, 0), "+1d", At(2023, 3, 1, 12, 0, 0)},
                      ShiftCase{At(2100, 2, 28, 12, 0, 0), "+1d", At(2100, 3, 1, 12, 0, 0)},
                      ShiftCase{At(2000, 2, 28, 12, 0, 0), "+1d", At(2000, 2, 29, 12, 0, 0)},
                      // Whole years from a leap day land on 28 February; four years on the next leap day.
                      ShiftCase{At(2024, 2, 29, 8, 0, 0), "+1y", At(2025, 2, 28, 8, 0, 0)},
                      ShiftCase{At(2024, 2, 29, 8, 0, 0), "-1y", At(2023, 2, 28, 8, 0, 0)},
                      ShiftCase{At(2024, 2, 29, 8, 0, 0), "+4y", At(2028, 2, 29, 8, 0, 0)},
                      // Months keep the day where the month has it.
                      ShiftCase{At(2023, 1, 31, 8, 0, 0), "+0:1:0 0", At(2023, 2, 28, 8, 0, 0)},
                      ShiftCase{At(2023, 11, 15, 8, 0, 0), "+0:3:0 0", At(2024, 2, 15, 8, 0, 0)},
                      ShiftCase{At(2023, 1, 15, 8, 0, 0), "-0:1:0 0", At(2022, 12, 15, 8, 0, 0)},
                      // The sign applies to every part: back a day and three hours from 02:00.
                      ShiftCase{At(2023, 3, 1, 2, 0, 0), "-1d 3:00", At(2023, 2, 27, 23, 0, 0)},
                      ShiftCase{At(2019, 12, 31, 23, 59, 59), "+0:0:1", At(2020, 1, 1, 0, 0, 0)},
                      // The exiftool form with every part.
                      ShiftCase{At(2020, 1, 1, 0, 0, 0), "+1:2:3 4:5:6", At(2021, 3, 4, 4, 5, 6)},
                      ShiftCase{At(2021, 3, 4, 4, 5, 6), "-1:2:3 4:5:6", At(2020, 1, 1, 0, 0, 0)},
                      ShiftCase{At(2023, 6, 1, 12, 0, 0), "+36", At(2023, 6, 3, 0, 0, 0)},
                      // Out of the calendar: nothing.
                      ShiftCase{At(1, 1, 1, 0, 30, 0), "-1:00", std::nullopt},
                      ShiftCase{At(9999, 12, 31, 23, 0, 0), "+1:00", std::nullopt},
                      ShiftCase{At(2023, 6, 1, 12, 0, 0), "+999999y", std::nullopt}));

}  // namespace
}  // namespace stampora
