// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A shift of the camera's clock, written as photo tools write it ("+1:30", "-1d 3:00",
// "+1:2:3 4:5:6"), and the calendar arithmetic that applies it. No window toolkit here.

#include "datetext/datetext.h"

#include <optional>
#include <string>
#include <string_view>

namespace stampora {

// Years and months move the calendar date (a day past the month's end lands on its last day:
// 29 February + 1 year is 28 February); days, hours, minutes and seconds are a length of time
// added to the moment. `negative` turns the whole shift backwards.
struct TimeShift {
    bool negative = false;
    int years = 0, months = 0, days = 0;
    int hours = 0, minutes = 0, seconds = 0;

    bool IsZero() const {
        return years == 0 && months == 0 && days == 0 && hours == 0 && minutes == 0 && seconds == 0;
    }
    bool operator==(const TimeShift&) const = default;
};

// Reads a shift. Empty text, blanks or "0" are no shift. Otherwise an optional sign ('+' or '-',
// for the whole shift), then
// - "Y:M:D H:M:S" (the date part may hold "M:D" or "D" alone; the time part "H:M" or "H"; a
//   shift without a blank is the time part alone: "1:30" is an hour and a half, "5" five hours);
// - or numbers with a unit, "2d", "1y", "3h" (years, days, hours), in any order, one of each at
//   most, followed by the time part or not: "-1d 3:00".
// Each number has at most 6 digits; a part may exceed its unit ("0:90" is 90 minutes). Nothing
// for any other text.
std::optional<TimeShift> ParseTimeShift(std::string_view text);

// The shift written short, the way ParseTimeShift reads it back: "+1:30", "+2d", "-1d 3:00",
// "+1y", "+0:1:0 0:00" for a month, "+0:00:30" for half a minute; "0" for no shift.
std::string TimeShiftText(const TimeShift& shift);

// `value` moved by `shift`; the millisecond stays. Nothing when the result leaves the years
// 1 to 9999.
std::optional<DateTime> ShiftDateTime(const DateTime& value, const TimeShift& shift);

}  // namespace stampora
