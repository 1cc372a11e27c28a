// SPDX-License-Identifier: GPL-3.0-or-later
// XMP and EXIF date texts and the time shift.

#include "datetext/xmpdate.h"

#include <cstdio>

namespace stampora {

namespace {

// Reads XMP and EXIF date texts and rewrites them after a time shift. SplitXmpDate checks the
// whole XMP text and keeps, beside the date, the parts that must come back unchanged: whether
// seconds were written, the fraction and the zone. ReadXmpDate hands out just the date, while
// ShiftXmpDateText moves it with ShiftDateTime and puts the text together again. EXIF dates have
// one fixed layout and are checked and written in ShiftExifDateText itself.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number written by exactly `count` digits at `pos`.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!IsDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month is checked before it indexes the table. A year of 0 is refused, which also turns away
// dates made of zeros.
bool DayExists(int year, int month, int day) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 &&
           day <= kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// An XMP date split into what it says and how it is written.
struct XmpDateParts {
    FoundDate found;
    bool hasSeconds = false;
    std::string fraction;  // ".5" and the like, as written
    std::string zone;      // "Z", "+01:00" or empty
};

std::optional<XmpDateParts> SplitXmpDate(std::string_view text) {
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    // The order matters: a day read at position 8 proves that the text has at least 10 characters,
    // so text[4] and text[7] exist.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-' || !DayExists(*year, *month, *day))
        return std::nullopt;
    XmpDateParts parts;
    parts.found = FoundDate{DateTime{*year, *month, *day}, false};
    if (text.size() == 10)
        return parts;
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    // The text is longer than 10 characters here, so text[10] exists; text[13] is looked at only
    // once the minute has been read behind it.
    if (text[10] != 'T' || !hour || !minute || text[13] != ':' || *hour > 23 || *minute > 59)
        return std::nullopt;
    parts.found.value.hour = *hour;
    parts.found.value.minute = *minute;
    parts.found.hasTime = true;
    std::size_t pos = 16;
    if (pos < text.size() && text[pos] == ':') {
        const auto second = Digits(text, pos + 1, 2);
        if (!second || *second > 59)
            return std::nullopt;
        parts.found.value.second = *second;
        parts.hasSeconds = true;
        pos += 3;
        if (pos < text.size() && text[pos] == '.') {
            std::size_t end = pos + 1;
            while (end < text.size() && IsDigit(text[end])) ++end;
            if (end == pos + 1)
                return std::nullopt;
            parts.fraction = std::string(text.substr(pos, end - pos));
            int ms = 0;
            // Takes the first three digits, counting missing ones as 0 and dropping further ones:
            // ".5" gives 500 and ".1239" gives 123.
            for (std::size_t i = pos + 1; i < pos + 4; ++i) ms = ms * 10 + (i < end ? text[i] - '0' : 0);
            parts.found.value.millisecond = ms;
            pos = end;
        }
    }
    // Whatever is left must be a complete zone, so trailing characters make the whole text fail,
    // as does a fraction without seconds.
    const std::string_view zone = text.substr(pos);
    if (zone.empty() || zone == "Z") {
        parts.zone = std::string(zone);
        return parts;
    }
    const auto zoneHour = Digits(zone, 1, 2);
    const auto zoneMinute = Digits(zone, 4, 2);
    // The size is tested first because zone[3] may not exist in a shorter rest.
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !zoneHour ||
        !zoneMinute || *zoneHour > 23 || *zoneMinute > 59)
        return std::nullopt;
    parts.zone = std::string(zone);
    return parts;
}

}  // namespace

std::optional<FoundDate> ReadXmpDate(std::string_view text) {
    const auto parts = SplitXmpDate(text);
    if (!parts)
        return std::nullopt;
    return parts->found;
}

FoundDate ShiftFoundDate(const FoundDate& found, const TimeShift& shift) {
    if (shift.IsZero())
        return found;
    TimeShift applied = shift;
    // A day alone is held as midnight, so any backward time would move it a day too far: "-1d
    // 3:00" must turn the 10th into the 9th, not the 8th.
    if (!found.hasTime)
        applied.hours = applied.minutes = applied.seconds = 0;
    const auto shifted = ShiftDateTime(found.value, applied);
    return shifted ? FoundDate{*shifted, found.hasTime} : found;
}

std::optional<std::string> ShiftXmpDateText(std::string_view text, const TimeShift& shift) {
    const auto parts = SplitXmpDate(text);
    if (!parts)
        return std::nullopt;
    TimeShift applied = shift;
    if (!parts->found.hasTime)
        applied.hours = applied.minutes = applied.seconds = 0;
    // The zone plays no part in the arithmetic. "2023-01-31T10:20:30.5+01:00" moved by "+1:30"
    // becomes "2023-01-31T11:50:30.5+01:00".
    const std::optional<DateTime> shifted = ShiftDateTime(parts->found.value, applied);
    if (!shifted)
        return std::nullopt;
    const DateTime& v = *shifted;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", v.year, v.month, v.day);
    std::string out = buffer;
    if (parts->found.hasTime) {
        std::snprintf(buffer, sizeof buffer, "T%02d:%02d", v.hour, v.minute);
        out += buffer;
        // Seconds are written only if the text had them, though they still count in the sum:
        // "T10:20" moved by 90 seconds becomes "T10:21". The fraction can be copied because a
        // shift has no part smaller than a second.
        if (parts->hasSeconds) {
            std::snprintf(buffer, sizeof buffer, ":%02d", v.second);
            out += buffer;
            out += parts->fraction;
        }
    }
    return out + parts->zone;
}

std::optional<std::string> ShiftExifDateText(std::string_view text, const TimeShift& shift) {
    // The length is tested first, so that the fixed positions below exist.
    if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !DayExists(*year, *month, *day) ||
        *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const auto shifted = ShiftDateTime(DateTime{*year, *month, *day, *hour, *minute, *second}, shift);
    if (!shifted)
        return std::nullopt;
    char buffer[32];
    // ShiftDateTime returns only years 1 to 9999, so the result has the same 19 characters as the
    // input form.
    std::snprintf(buffer, sizeof buffer, "%04d:%02d:%02d %02d:%02d:%02d", shifted->year, shifted->month,
                  shifted->day, shifted->hour, shifted->minute, shifted->second);
    return std::string(buffer);
}

}  // namespace stampora
