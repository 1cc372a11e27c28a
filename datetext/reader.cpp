// SPDX-License-Identifier: GPL-3.0-or-later
// The readers of date texts and the two conversions to the stamped text.

#include "datetext/datetext.h"
#include "datetext/utf8.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace stampora {

namespace {

struct Number {
    int value = 0;
    std::size_t length = 0;  // digits taken, leading zeros included
};

struct TimeOfDay {
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

struct Date {
    int year = 0, month = 0, day = 0;
};

enum class FieldOrder { MonthDayYear, DayMonthYear, YearMonthDay };

// The first of d, y, e and m (either case) in the short date format decides.
FieldOrder FieldOrderOf(std::string_view shortDateFormat) {
    for (const char c : shortDateFormat) {
        switch (c) {
        case 'd':
        case 'D':
            return FieldOrder::DayMonthYear;
        case 'y':
        case 'Y':
        case 'e':
        case 'E':
            return FieldOrder::YearMonthDay;
        case 'm':
        case 'M':
            return FieldOrder::MonthDayYear;
        default:
            break;
        }
    }
    return FieldOrder::MonthDayYear;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsValidDate(std::int64_t year, int month, int day) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const int length = kDays[month - 1] + (month == 2 && IsLeapYear(static_cast<int>(year)) ? 1 : 0);
    return day <= length;
}

// Walks a text once, left to right; every step moves forward or stops.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }

    void SkipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }

    // Digits are taken while the value so far is below 1000, so the value
    // never exceeds 9999 however many digits follow.
    std::optional<Number> ReadNumber() {
        SkipBlanks();
        Number number;
        std::size_t i = pos_;
        while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9' && number.value < 1000) {
            number.value = number.value * 10 + (text_[i] - '0');
            ++i;
        }
        if (i == pos_)
            return std::nullopt;
        number.length = i - pos_;
        pos_ = i;
        return number;
    }

    // An empty separator is the null character.
    bool ReadSeparator(std::string_view separator) {
        SkipBlanks();
        const std::string_view wanted = separator.empty() ? std::string_view("\0", 1) : separator;
        if (text_.substr(pos_).starts_with(wanted)) {
            pos_ += wanted.size();
            return true;
        }
        return false;
    }

    // A word in any case; an empty word never matches.
    bool ReadWord(std::string_view word) {
        if (word.empty())
            return false;
        SkipBlanks();
        const std::size_t matched = utf8::MatchIgnoringCase(text_, pos_, word);
        pos_ += matched;
        return matched != 0;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// -1 when there is no before-noon or after-noon word here, else 0 or 12.
int ReadNoonWord(Scanner& scanner, const LocaleInfo& locale) {
    if (scanner.ReadWord(locale.timeAMString) || scanner.ReadWord("AM"))
        return 0;
    if (scanner.ReadWord(locale.timePMString) || scanner.ReadWord("PM"))
        return 12;
    return -1;
}

// `timeSeparator` stands between hour, minute and second.
std::optional<TimeOfDay> ReadTimePart(Scanner& scanner, const LocaleInfo& locale,
                                      std::string_view timeSeparator) {
    int baseHour = ReadNoonWord(scanner, locale);
    if (baseHour >= 0)
        scanner.SkipBlanks();
    const auto hour = scanner.ReadNumber();
    if (!hour)
        return std::nullopt;
    TimeOfDay time;
    time.hour = hour->value;
    if (scanner.ReadSeparator(timeSeparator)) {
        const auto minute = scanner.ReadNumber();
        if (!minute)
            return std::nullopt;
        time.minute = minute->value;
        if (scanner.ReadSeparator(timeSeparator)) {
            const auto second = scanner.ReadNumber();
            if (!second)
                return std::nullopt;
            time.second = second->value;
            if (scanner.ReadSeparator(locale.decimalSeparator)) {
                const auto millisecond = scanner.ReadNumber();
                if (!millisecond)
                    return std::nullopt;
                time.millisecond = millisecond->value;
            }
        }
    }
    if (baseHour < 0)
        baseHour = ReadNoonWord(scanner, locale);
    if (baseHour >= 0) {
        if (time.hour == 0 || time.hour > 12)
            return std::nullopt;
        time.hour = (time.hour == 12 ? 0 : time.hour) + baseHour;
    }
    scanner.SkipBlanks();
    if (time.hour >= 24 || time.minute >= 60 || time.second >= 60 || time.millisecond >= 1000)
        return std::nullopt;
    return time;
}

std::optional<Date> ReadDatePart(Scanner& scanner, const DateTextContext& context) {
    const std::string& separator = context.dateSeparator();
    const FieldOrder order = FieldOrderOf(context.shortDateFormat());
    const auto first = scanner.ReadNumber();
    if (!first || !scanner.ReadSeparator(separator))
        return std::nullopt;
    const auto second = scanner.ReadNumber();
    if (!second)
        return std::nullopt;

    std::int64_t year = 0;
    int month = 0, day = 0;
    if (scanner.ReadSeparator(separator)) {
        const auto third = scanner.ReadNumber();
        if (!third)
            return std::nullopt;
        Number yearNumber;
        switch (order) {
        case FieldOrder::MonthDayYear:
            yearNumber = *third;
            month = first->value;
            day = second->value;
            break;
        case FieldOrder::DayMonthYear:
            yearNumber = *third;
            month = second->value;
            day = first->value;
            break;
        case FieldOrder::YearMonthDay:
            yearNumber = *first;
            month = second->value;
            day = third->value;
            break;
        }
        year = yearNumber.value;
        if (yearNumber.length <= 2) {
            // Into the hundred years from 50 before the current year to 49 after it.
            const std::int64_t centuryBase = std::int64_t(context.currentYear()) - 50;
            year += centuryBase / 100 * 100;
            if (year < centuryBase)
                year += 100;
        }
    } else {
        year = context.currentYear();
        if (order == FieldOrder::DayMonthYear) {
            day = first->value;
            month = second->value;
        } else {
            month = first->value;
            day = second->value;
        }
    }
    scanner.ReadSeparator(separator);
    scanner.SkipBlanks();
    if (!IsValidDate(year, month, day))
        return std::nullopt;
    return Date{static_cast<int>(year), month, day};
}

DateTime Combine(const Date& date, const TimeOfDay& time) {
    return DateTime{date.year, date.month, date.day, time.hour, time.minute, time.second, time.millisecond};
}

DateTime ReadDateText(const std::string& text, const DateTextContext& context,
                      std::string_view timeSeparator) {
    {
        Scanner scanner(text);
        if (const auto date = ReadDatePart(scanner, context)) {
            if (scanner.AtEnd())
                return Combine(*date, {});
            if (const auto time = ReadTimePart(scanner, context.locale(), timeSeparator))
                return Combine(*date, *time);  // whatever follows is not looked at
        }
    }
    // Read again as a time of day alone, which must take the whole text.
    Scanner scanner(text);
    if (const auto time = ReadTimePart(scanner, context.locale(), timeSeparator); time && scanner.AtEnd())
        return Combine(Date{1899, 12, 30}, *time);
    throw DateParseError("'" + text + "' is not a valid date and time");
}

void SetExifForm(DateTextContext& context) { context.SetCurrentValues(":", "YYYY:mm:dd", "hh:nn:ss"); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the digits at text[pos] (blanks before them skipped), or -1 when there are none.
long LeadingNumber(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    long value = -1;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos)
        value = std::min<long>((value < 0 ? 0 : value) * 10 + (text[pos] - '0'), 100000);
    return value;
}

}  // namespace

bool IsUnsetExifDate(std::string_view text) {
    if (text.find_first_not_of(std::string_view(" :0\0", 4)) == std::string_view::npos)
        return true;
    // Year, month and day as the EXIF layout places them: one of them 0 means the clock was never set.
    std::size_t pos = 0;
    long fields[3] = {};
    for (int field = 0; field < 3; ++field) {
        if (field > 0) {
            while (pos < text.size() && text[pos] == ' ') ++pos;
            if (pos >= text.size() || text[pos++] != ':')
                return false;
        }
        fields[field] = LeadingNumber(text, pos);
        if (fields[field] < 0)
            return false;
    }
    return fields[0] == 0 || fields[1] == 0 || fields[2] == 0;
}

DateTime ReadExifDateText(const std::string& text, DateTextContext& context) {
    SetExifForm(context);
    // The EXIF layout separates hours, minutes and seconds by ":" whatever the locale writes.
    return ReadDateText(text, context, ":");
}

DateTime ReadDayMonthYearText(const std::string& text, DateTextContext& context) {
    context.SetCurrentValues(".", "dd.mm.YYYY", "");
    return ReadDateText(text, context, context.locale().timeSeparator);
}

std::string DateTextFromExif(bool exifFound, const std::string& dateTimeOriginal,
                             const std::string& dateTimeFormat, DateTextContext& context) {
    // A camera whose clock was never set writes zeros or blanks: no shooting date.
    if (!exifFound || dateTimeOriginal.empty() || IsUnsetExifDate(dateTimeOriginal))
        return {};
    SetExifForm(context);
    if (dateTimeFormat.empty())
        return {};
    return FormatDateTime(dateTimeFormat, ReadExifDateText(dateTimeOriginal, context), context);
}

std::string DateTextFromOtherDate(const std::string& otherDate, const std::string& dateTimeFormat,
                                  DateTextContext& context) {
    if (dateTimeFormat.empty())
        return {};
    return FormatDateTime(dateTimeFormat, ReadDayMonthYearText(otherDate, context), context);
}

}  // namespace stampora
