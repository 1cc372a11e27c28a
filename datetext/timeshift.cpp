// SPDX-License-Identifier: GPL-3.0-or-later
// Shifts of the camera's clock.

#include "datetext/timeshift.h"
#include "datetext/civil.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace stampora {

namespace {

// Turns typed clock shifts into TimeShift values, writes them back as text and applies them to a
// date and time. ParseTimeShift cuts the text into words, takes the sign off the first and offers
// the words to small readers for units, date and time, which fill one TimeShift. A reader that
// returns false makes the parser try the next form or give up. ShiftDateTime moves the month count
// first and adds the rest as seconds afterwards; swapping the two changes results near a month's
// end.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The views point into `text` and last only as long as its characters. Runs of blanks give no
// empty words, so ParseTimeShift can look at a word's first character unchecked.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && !IsBlank(text[pos])) ++pos;
        if (pos > start)
            words.push_back(text.substr(start, pos - start));
    }
    return words;
}

// Six digits keep the value at 999999 at most, so neither this arithmetic nor the sum in
// ReadTimePart can overflow an int. A sign is refused like any other non-digit.
std::optional<int> Number(std::string_view digits) {
    if (digits.empty() || digits.size() > 6)
        return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Numbers separated by ':', one to three of them.
std::optional<std::vector<int>> ColonNumbers(std::string_view word) {
    std::vector<int> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = word.find(':', start);
        const auto number =
            Number(word.substr(start, colon == std::string_view::npos ? colon : colon - start));
        // An empty piece, as in "1::2" or "1:", fails in Number; a fourth number is refused before
        // it is stored.
        if (!number || numbers.size() == 3)
            return std::nullopt;
        numbers.push_back(*number);
        if (colon == std::string_view::npos)
            return numbers;
        start = colon + 1;
    }
}

// "H", "H:M" or "H:M:S".
bool ReadTimePart(std::string_view word, TimeShift& shift) {
    const auto numbers = ColonNumbers(word);
    if (!numbers)
        return false;
    int* const fields[3] = {&shift.hours, &shift.minutes, &shift.seconds};
    // Added, not assigned, because an "h" word may have set the hours already: "3h 1:30" gives 4
    // hours and 30 minutes.
    for (std::size_t i = 0; i < numbers->size(); ++i) *fields[i] += (*numbers)[i];
    return true;
}

// "D", "M:D" or "Y:M:D".
bool ReadDatePart(std::string_view word, TimeShift& shift) {
    const auto numbers = ColonNumbers(word);
    if (!numbers)
        return false;
    int* const fields[3] = {&shift.years, &shift.months, &shift.days};
    // Aligned to the right, so that the last number is the days: "1:2" skips one field and sets
    // months to 1 and days to 2.
    const std::size_t skip = 3 - numbers->size();
    for (std::size_t i = 0; i < numbers->size(); ++i) *fields[skip + i] = (*numbers)[i];
    return true;
}

// "2d", "1y", "3h"; false for anything else or a unit given twice.
bool ReadUnitWord(std::string_view word, TimeShift& shift, bool (&seen)[3]) {
    if (word.size() < 2)
        return false;
    const char unit = word.back();
    const auto number = Number(word.substr(0, word.size() - 1));
    if (!number)
        return false;
    int index = unit == 'y' || unit == 'Y'   ? 0
                : unit == 'd' || unit == 'D' ? 1
                : unit == 'h' || unit == 'H' ? 2
                                             : -1;
    // `shift` is still untouched here, so ParseTimeShift can offer a refused word to ReadTimePart.
    // `seen` marks a used unit even when its number was 0, so "0d 1d" is refused too.
    if (index < 0 || seen[index])
        return false;
    seen[index] = true;
    int* const fields[3] = {&shift.years, &shift.days, &shift.hours};
    *fields[index] = *number;
    return true;
}

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table.
int DaysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

std::string TwoDigits(int value) { return value < 10 ? "0" + std::to_string(value) : std::to_string(value); }

}  // namespace

std::optional<TimeShift> ParseTimeShift(std::string_view text) {
    std::vector<std::string_view> words = Words(text);
    TimeShift shift;
    if (words.empty())
        return shift;
    // A reference, so that removing the sign shortens the word inside the vector; it must not be
    // used after the erase below.
    std::string_view& first = words.front();
    if (first.front() == '+' || first.front() == '-') {
        shift.negative = first.front() == '-';
        first.remove_prefix(1);
        if (first.empty())  // "- 1:30": the sign stands apart
            words.erase(words.begin());
        if (words.empty())
            return std::nullopt;
    }
    bool seen[3] = {false, false, false};
    std::size_t unitWords = 0;
    while (unitWords < words.size() && ReadUnitWord(words[unitWords], shift, seen)) ++unitWords;
    const std::size_t rest = words.size() - unitWords;
    if (unitWords > 0) {
        if (rest > 1 || (rest == 1 && !ReadTimePart(words.back(), shift)))
            return std::nullopt;
    } else if (rest == 1) {
        if (!ReadTimePart(words[0], shift))
            return std::nullopt;
    } else if (rest == 2) {
        if (!ReadDatePart(words[0], shift) || !ReadTimePart(words[1], shift))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // "-0" becomes the plain zero shift, equal to a default TimeShift.
    if (shift.IsZero())
        shift.negative = false;
    return shift;
}

std::string TimeShiftText(const TimeShift& shift) {
    if (shift.IsZero())
        return "0";
    std::string text(1, shift.negative ? '-' : '+');
    const bool hasTime = shift.hours != 0 || shift.minutes != 0 || shift.seconds != 0;
    std::string time;
    // Months can only be written as "Y:M:D", which needs a time part after it even when that is
    // zero: "0:1:0" alone would be read back as one minute.
    if (hasTime || shift.months != 0) {
        time = std::to_string(shift.hours) + ':' + TwoDigits(shift.minutes);
        if (shift.seconds != 0)
            time += ':' + TwoDigits(shift.seconds);
    }
    if (shift.months != 0)
        return text + std::to_string(shift.years) + ':' + std::to_string(shift.months) + ':' +
               std::to_string(shift.days) + ' ' + time;
    std::string date;
    if (shift.years != 0)
        date = std::to_string(shift.years) + 'y';
    if (shift.days != 0)
        date += (date.empty() ? "" : " ") + std::to_string(shift.days) + 'd';
    if (!date.empty() && !time.empty())
        date += ' ';
    return text + date + time;
}

std::optional<DateTime> ShiftDateTime(const DateTime& value, const TimeShift& shift) {
    const std::int64_t sign = shift.negative ? -1 : 1;
    // The calendar part: whole months, the day kept or brought back to the month's last day.
    const std::int64_t monthIndex = static_cast<std::int64_t>(value.year) * 12 + (value.month - 1) +
                                    sign * (shift.years * 12LL + shift.months);
    // Rounds down for negative counts too. Plain division cuts towards zero and would give a month
    // below 1; here an index of -1 gives year -1, month 12.
    const std::int64_t year = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
    const int month = static_cast<int>(monthIndex - year * 12) + 1;
    // The days of the shift count from this shortened day: 31 January 2023 plus one month and one
    // day goes to 28 February, then to 1 March.
    const int day = std::min(value.day, DaysInMonth(year, month));
    // The length of time: days, hours, minutes and seconds.
    const std::int64_t seconds =
        DaysFromCivil(year, month, day) * 86400 + value.hour * 3600LL + value.minute * 60LL + value.second +
        sign * (shift.days * 86400LL + shift.hours * 3600LL + shift.minutes * 60LL + shift.seconds);
    // Rounded down as well, so that timeOfDay stays within 0 to 86399: -1 second is day -1 at
    // 23:59:59.
    std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t timeOfDay = seconds - days * 86400;
    DateTime shifted = value;
    std::int64_t newYear = 0;
    CivilFromDays(days, newYear, shifted.month, shifted.day);
    if (newYear < 1 || newYear > 9999)
        return std::nullopt;
    shifted.year = static_cast<int>(newYear);
    shifted.hour = static_cast<int>(timeOfDay / 3600);
    shifted.minute = static_cast<int>(timeOfDay / 60 % 60);
    shifted.second = static_cast<int>(timeOfDay % 60);
    return shifted;
}

}  // namespace stampora
