// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Date texts as XMP and EXIF write them, read and moved by a time shift. No window toolkit here.

#include "datetext/photodate.h"
#include "datetext/timeshift.h"

#include <optional>
#include <string>
#include <string_view>

namespace stampora {

// An XMP date, "YYYY-MM-DD", or with the time "Thh:mm", "Thh:mm:ss" or "Thh:mm:ss.s" and a time
// zone ("Z", "+hh:mm", "-hh:mm") or none. The zone is not applied: the time is the clock's as
// written. A year or a month alone ("2023", "2023-01") gives no day: nothing, as for any text
// that is no such date.
std::optional<FoundDate> ReadXmpDate(std::string_view text);

// `found` moved by `shift`: a day alone by the shift's years, months and days only. As it was when
// the result would leave the calendar.
FoundDate ShiftFoundDate(const FoundDate& found, const TimeShift& shift);

// The XMP date `text` moved by `shift`, written in the same form (the same parts, the fraction of
// a second and the time zone as they were). Nothing when `text` is no date ReadXmpDate reads or
// the result leaves the calendar.
std::optional<std::string> ShiftXmpDateText(std::string_view text, const TimeShift& shift);

// The EXIF date "YYYY:MM:DD HH:MM:SS" moved by `shift`, in the same form. Nothing for any other
// text (an unset clock's zeros included) or a result outside the calendar.
std::optional<std::string> ShiftExifDateText(std::string_view text, const TimeShift& shift);

}  // namespace stampora
