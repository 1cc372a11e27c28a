// SPDX-License-Identifier: GPL-3.0-or-later
// Where a photo's stamped date comes from.

#include "datetext/photodate.h"
#include "datetext/xmpdate.h"

#include <ctime>
#include <initializer_list>
#include <utility>

#include <sys/stat.h>

namespace stampora {

namespace {

// Picks the date to stamp on a photo and formats it. Digit helpers feed two file-name readers, one
// for unbroken digit runs and one for dates with separators; both check the calendar day before
// adding a time, and keep the day when the time is unusable. The main function then tries sources
// in a fixed order: sidecar, shooting date, embedded XMP, and, if a fallback is allowed, other
// EXIF dates, the file name and finally the modification time. The first source that gives a date
// decides both the text and the reported source. Reading EXIF text also changes the context that
// formatting uses.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 when pos is at or past the end, so callers may probe just after a separator without a
// bounds check of their own.
std::size_t DigitRun(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return end - pos;
}

// Expects digits only and does not check for it. Callers pass at most four, so the int cannot
// overflow; an empty view gives 0.
int Number(std::string_view digits) {
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

// 2000 is a leap year through the 400 rule, while 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The day written by the digits of `year`, `month` and `day`, if it exists. File names are not
// read against a calendar of 10000 years: a counter such as 00012345 is no date.
std::optional<FoundDate> DayOf(std::string_view year, std::string_view month, std::string_view day) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const FoundDate found{DateTime{Number(year), Number(month), Number(day)}, false};
    const DateTime& v = found.value;
    // The month is tested before it indexes kDays, so month 00 or 13 never reaches the table.
    // February gets its extra day here: 20240229 passes and 20230229 does not.
    if (v.year < 1900 || v.year > 2099 || v.month < 1 || v.month > 12 || v.day < 1 ||
        v.day > kDays[v.month - 1] + (v.month == 2 && IsLeapYear(v.year) ? 1 : 0))
        return std::nullopt;
    return found;
}

// Sets the time from HHMMSS[mmm] digits; false, leaving the day alone, when it does not exist.
bool SetTime(FoundDate& found, std::string_view digits) {
    // Needs at least six digits. All three fields are checked before any is stored, so a refused
    // time such as 246000 leaves found untouched, with hasTime as it was.
    const int hour = Number(digits.substr(0, 2));
    const int minute = Number(digits.substr(2, 2));
    const int second = Number(digits.substr(4, 2));
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    found.value.hour = hour;
    found.value.minute = minute;
    found.value.second = second;
    found.value.millisecond = digits.size() == 9 ? Number(digits.substr(6, 3)) : 0;
    found.hasTime = true;
    return true;
}

// Only text is folded, so prefix must be given in lower case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// "YYYYMMDD", then "_HHMMSS", "-HHMMSS" or " HHMMSS" (with three digits of milliseconds after it
// or not); or "YYYYMMDDHHMMSS" in one run.
std::optional<FoundDate> CompactDateAt(std::string_view name, std::size_t pos, std::size_t run) {
    // The run length must match exactly, so a 13-digit number is not cut into a date and a
    // remainder. Lengths 14 and 17 leave 6 or 9 digits for the time.
    if (run != 8 && run != 14 && run != 17)
        return std::nullopt;
    std::optional<FoundDate> found =
        DayOf(name.substr(pos, 4), name.substr(pos + 4, 2), name.substr(pos + 6, 2));
    if (!found)
        return std::nullopt;
    // The result of SetTime is ignored on purpose: 20240102996000 still gives 2 January 2024, as a
    // date without a time.
    if (run > 8) {
        SetTime(*found, name.substr(pos + 8, run - 8));
        return found;
    }
    const std::size_t after = pos + 8;
    if (after < name.size() && (name[after] == '_' || name[after] == '-' || name[after] == ' ')) {
        // A run of another length, as in 20240102_1234, is taken as a counter or other text, and
        // the date stands alone.
        const std::size_t timeRun = DigitRun(name, after + 1);
        if (timeRun == 6 || timeRun == 9)
            SetTime(*found, name.substr(after + 1, timeRun));
    }
    return found;
}

// "YYYY-MM-DD" (or with '_' or '.'), then the time "HH.MM.SS" (or with '-', '_' or ':') after a
// blank, '_', '-', 'T' or " at ".
std::optional<FoundDate> SpelledDateAt(std::string_view name, std::size_t pos, std::size_t run) {
    // The length test makes the fixed offsets up to pos + 9 readable. Both separators must be the
    // same character, so 2024-01_02 is refused.
    if (run != 4 || pos + 10 > name.size())
        return std::nullopt;
    const char separator = name[pos + 4];
    if ((separator != '-' && separator != '_' && separator != '.') || DigitRun(name, pos + 5) != 2 ||
        name[pos + 7] != separator || DigitRun(name, pos + 8) != 2)
        return std::nullopt;
    std::optional<FoundDate> found =
        DayOf(name.substr(pos, 4), name.substr(pos + 5, 2), name.substr(pos + 8, 2));
    if (!found)
        return std::nullopt;
    std::size_t at = pos + 10;
    if (StartsWithIgnoringCase(name.substr(at), " at "))
        at += 4;
    else if (at < name.size() && (name[at] == ' ' || name[at] == '_' || name[at] == '-' || name[at] == 'T'))
        at += 1;
    else
        return found;
    // From here on, whatever does not fit the time form returns the day already found.
    if (at + 8 > name.size() || DigitRun(name, at) != 2)
        return found;
    const char timeSeparator = name[at + 2];
    if ((timeSeparator != '.' && timeSeparator != '-' && timeSeparator != '_' && timeSeparator != ':') ||
        DigitRun(name, at + 3) != 2 || name[at + 5] != timeSeparator || DigitRun(name, at + 6) != 2)
        return found;
    // The separators are dropped to get the form SetTime reads: 10.20.30 becomes 102030.
    const std::string digits = std::string(name.substr(at, 2)) + std::string(name.substr(at + 3, 2)) +
                               std::string(name.substr(at + 6, 2));
    SetTime(*found, digits);
    return found;
}

// A time of day read alone lands on day zero; that is no date.
bool IsDayZero(const DateTime& value) { return value.year == 1899 && value.month == 12 && value.day == 30; }

}  // namespace

// The match is exact, case included; other words give nullopt, leaving the caller to tell a bad
// setting from "none".
std::optional<DateFallbackMode> ParseDateFallback(std::string_view text) {
    if (text == "none")
        return DateFallbackMode::None;
    if (text == "name")
        return DateFallbackMode::Name;
    if (text == "mtime")
        return DateFallbackMode::Mtime;
    return std::nullopt;
}

const char* DateFallbackName(DateFallbackMode mode) {
    switch (mode) {
    case DateFallbackMode::Name:
        return "name";
    case DateFallbackMode::Mtime:
        return "mtime";
    case DateFallbackMode::None:
        break;
    }
    return "none";
}

// Only the last path component is searched, so a dated folder does not count. The first valid date
// from the left wins.
std::optional<FoundDate> DateFromFileName(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t run = DigitRun(name, pos);
        if (run == 0) {
            ++pos;
            continue;
        }
        if (auto found = CompactDateAt(name, pos, run))
            return found;
        if (auto found = SpelledDateAt(name, pos, run))
            return found;
        // The whole run is skipped, so a date is never looked for in the middle of a longer
        // number.
        pos += run;
    }
    return std::nullopt;
}

// stat follows symbolic links, so a link gives its target's time, expressed in the local time
// zone.
std::optional<DateTime> FileModifiedLocal(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    std::tm local{};
    const std::time_t seconds = info.st_mtime;
    if (!localtime_r(&seconds, &local))
        return std::nullopt;
    const DateTime value{local.tm_year + 1900,
                         local.tm_mon + 1,
                         local.tm_mday,
                         local.tm_hour,
                         local.tm_min,
                         local.tm_sec,
                         static_cast<int>(info.st_mtim.tv_nsec / 1000000)};
    if (value.year < 1 || value.year > 9999)
        return std::nullopt;
    return value;
}

PhotoDateText DateTextForPhoto(const PhotoExifDates& exif, const std::string& path, DateFallbackMode fallback,
                               const std::string& dateTimeFormat, const std::string& dateOnlyFormat,
                               DateTextContext& context, const TimeShift& shift) {
    const bool hasShootingDate =
        exif.exifFound && !exif.dateTimeOriginal.empty() && !IsUnsetExifDate(exif.dateTimeOriginal);
    if (dateTimeFormat.empty()) {
        if (hasShootingDate)
            DateTextFromExif(true, exif.dateTimeOriginal, dateTimeFormat, context);  // the current values
        return {};
    }

    // A date without a time uses dateOnlyFormat, so no made-up midnight is stamped. If that format
    // is empty, the result is empty and names no source.
    const auto stamped = [&](const FoundDate& found, DateSource source) -> PhotoDateText {
        const std::string& format = found.hasTime ? dateTimeFormat : dateOnlyFormat;
        if (format.empty())
            return {};
        return {FormatDateTime(format, found.value, context), source};
    };
    const std::optional<FoundDate> xmpDate = ReadXmpDate(exif.xmpDate);

    if (const std::optional<FoundDate> sidecar = ReadXmpDate(exif.sidecarDate)) {
        // The camera's date, to the sidecar's precision (an unreadable shooting date is none).
        std::optional<FoundDate> camera = xmpDate;
        if (hasShootingDate) {
            try {
                camera = FoundDate{ReadExifDateText(exif.dateTimeOriginal, context), true};
            } catch (const DateParseError&) {}
        }
        // A sidecar holding only a day matches on the day alone: 2024-01-02 equals a camera date
        // of 2024-01-02 10:20:30. Milliseconds are not compared.
        const auto sameMoment = [&](const DateTime& a, const DateTime& b) {
            return a.year == b.year && a.month == b.month && a.day == b.day &&
                   (!sidecar->hasTime || (a.hour == b.hour && a.minute == b.minute && a.second == b.second));
        };
        const bool isCameraDate = camera && sameMoment(sidecar->value, camera->value);
        // The shift corrects the camera's clock, so it applies only when the sidecar repeats the
        // camera's date; a different sidecar date is stamped as written.
        return stamped(isCameraDate ? ShiftFoundDate(*sidecar, shift) : *sidecar, DateSource::Sidecar);
    }
    if (hasShootingDate) {
        if (shift.IsZero())
            return {DateTextFromExif(true, exif.dateTimeOriginal, dateTimeFormat, context), DateSource::Exif};
        // Nothing is caught here: a DateParseError from an unreadable shooting date goes to the
        // caller, and the later sources are not tried.
        const DateTime value = ReadExifDateText(exif.dateTimeOriginal, context);
        return {FormatDateTime(dateTimeFormat, ShiftFoundDate(FoundDate{value, true}, shift).value, context),
                DateSource::Exif};
    }
    if (xmpDate)
        return stamped(ShiftFoundDate(*xmpDate, shift), DateSource::Xmp);
    // The sources above are used whatever the fallback mode. Name and Mtime both allow the next
    // ones; only Mtime reaches the file time.
    if (fallback == DateFallbackMode::None)
        return {};

    if (exif.exifFound) {
        // Digitized comes before the general EXIF date. Blank, unset, day-zero or unreadable text
        // moves on to the next source.
        for (const auto& [text, source] : {std::pair{&exif.dateTimeDigitized, DateSource::ExifDigitized},
                                           std::pair{&exif.dateTime, DateSource::ExifDateTime}}) {
            if (text->empty() || IsUnsetExifDate(*text))
                continue;
            try {
                const DateTime value = ReadExifDateText(*text, context);
                if (!IsDayZero(value))
                    return stamped(ShiftFoundDate(FoundDate{value, true}, shift), source);
            } catch (const DateParseError&) {
                // not a date: the next source
            }
        }
    }
    if (const auto found = DateFromFileName(path))
        return stamped(ShiftFoundDate(*found, shift), DateSource::FileName);
    if (fallback == DateFallbackMode::Mtime) {
        if (const auto modified = FileModifiedLocal(path))
            return stamped(ShiftFoundDate(FoundDate{*modified, true}, shift), DateSource::FileTime);
    }
    return {};
}

}  // namespace stampora
