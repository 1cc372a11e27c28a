// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Date formats, the formatter and the readers of date texts. No window toolkit here.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace stampora {

// A Gregorian date (year 1..9999) and a time of day. Day zero is 30 December 1899.
struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    bool operator==(const DateTime&) const = default;
};

// Values of the user's locale, read once at start. Texts are UTF-8.
// Day names start with Sunday. An empty separator stands for the null character.
struct LocaleInfo {
    std::array<std::string, 12> shortMonthNames;
    std::array<std::string, 12> longMonthNames;
    std::array<std::string, 7> shortDayNames;
    std::array<std::string, 7> longDayNames;
    std::string timeSeparator = ":";
    std::string decimalSeparator = ".";
    std::string timeAMString = "AM";
    std::string timePMString = "PM";
    std::string longDateFormat = "dd mmmm yyyy";
    std::string longTimeFormat = "hh:nn:ss";
    // Starting values of the three current values.
    std::string dateSeparator = ".";
    std::string shortDateFormat = "dd.mm.yyyy";
    std::string shortTimeFormat = "hh:nn";

    // The defaults above with English names (January, Jan, Sunday, Sun, ...).
    static LocaleInfo English();
    // The defaults above with Russian names; the month names are the nominative
    // ones ("Январь" .. "Декабрь"), as the captions "17 Июнь 1990" show them.
    static LocaleInfo Russian();
    // From the locales that the environment names for LC_TIME and LC_NUMERIC (LC_ALL, the
    // category's variable, LANG; the process's own setlocale() state is not needed); English
    // names where they give none. Each category's texts are converted to UTF-8 from that
    // locale's own codeset, whatever LC_CTYPE says.
    static LocaleInfo FromSystem();
};

// The locale plus the three current values that every reading of a date text
// sets (date separator, short date format, short time format). One context per
// front end or worker; nothing here is process-wide.
class DateTextContext {
public:
    explicit DateTextContext(LocaleInfo locale = LocaleInfo::FromSystem());

    const LocaleInfo& locale() const { return locale_; }
    const std::string& dateSeparator() const { return dateSeparator_; }
    const std::string& shortDateFormat() const { return shortDateFormat_; }
    const std::string& shortTimeFormat() const { return shortTimeFormat_; }
    void SetCurrentValues(std::string dateSeparator, std::string shortDateFormat,
                          std::string shortTimeFormat);

    // The year that two-digit years and day.month texts are read against.
    // The clock's year unless a test pins it.
    int currentYear() const;
    void PinCurrentYear(int year) { pinnedYear_ = year; }

private:
    LocaleInfo locale_;
    std::string dateSeparator_, shortDateFormat_, shortTimeFormat_;
    std::optional<int> pinnedYear_;
};

// Thrown when a text cannot be read: "'<text>' is not a valid date and time".
class DateParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// DateFormat + " " when the date is shown, then TimeFormat when the time is shown.
std::string CreateDateTimeFormat(bool showDate, const std::string& dateFormat, bool showTime,
                                 const std::string& timeFormat);

// Applies a format to a date and time; at most 256 characters (UTF-8 characters,
// never a partial one). Never fails, whatever the format and the value hold.
std::string FormatDateTime(const std::string& format, const DateTime& value, const DateTextContext& context);

// The day the date settings' format captions show: 17 June 1990, 17:17.
inline constexpr DateTime kSampleDateTime{1990, 6, 17, 17, 17, 0, 0};

// `format` applied to kSampleDateTime: a format's caption in the date settings, the same text as a
// photo taken then is stamped with and the date strip shows for that day.
std::string SampleDateText(const std::string& format, const DateTextContext& context);

// "YYYY:MM:DD HH:MM:SS", its time separated by ":" whatever the locale's time separator;
// sets the current values for that form first.
DateTime ReadExifDateText(const std::string& text, DateTextContext& context);
// "dd.mm.yyyy"; sets the current values for that form first.
DateTime ReadDayMonthYearText(const std::string& text, DateTextContext& context);

// A DateTimeOriginal that a camera with an unset clock writes: made only of blanks, colons, zeros
// and null characters, or with 0 as its year, month or day ("0000:00:00 00:00:00",
// "    :  :     :  :  ", "2005:00:00 00:00:00"). It means "no shooting date".
bool IsUnsetExifDate(std::string_view text);

// The text stamped for a photo's EXIF date; empty when there is none (an unset clock's value
// included) or the format is empty.
std::string DateTextFromExif(bool exifFound, const std::string& dateTimeOriginal,
                             const std::string& dateTimeFormat, DateTextContext& context);
// The text stamped for the fixed date; empty when the format is empty.
std::string DateTextFromOtherDate(const std::string& otherDate, const std::string& dateTimeFormat,
                                  DateTextContext& context);

// The local clock, to the millisecond.
DateTime NowLocal();

}  // namespace stampora
