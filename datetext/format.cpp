// SPDX-License-Identifier: GPL-3.0-or-later
// The format notation and the formatter.

#include "datetext/datetext.h"
#include "datetext/civil.h"
#include "datetext/ascii.h"
#include "datetext/utf8.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace stampora {

namespace {

constexpr std::size_t kMaxChars = 256;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The text being built, capped at kMaxChars characters. Whatever would go
// beyond is dropped; a character is either appended whole or not at all.
class Output {
public:
    void Append(std::string_view text) {
        for (std::size_t i = 0; i < text.size() && !Full();) {
            const std::size_t n = utf8::CharLength(text, i);
            text_.append(text.substr(i, n));
            ++chars_;
            i += n;
        }
    }
    // At least `digits` digits, leading zeros added; a sign before them.
    void AppendNumber(long long value, std::size_t digits) {
        std::string number = std::to_string(value < 0 ? -value : value);
        if (number.size() < digits)
            number.insert(0, digits - number.size(), '0');
        if (value < 0)
            number.insert(0, 1, '-');
        Append(number);
    }
    bool Full() const { return chars_ >= kMaxChars; }
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
    std::size_t chars_ = 0;
};

// 0 for Sunday .. 6 for Saturday; -1 when the month is out of range.
int DayOfWeek(const DateTime& value) {
    if (value.month < 1 || value.month > 12)
        return -1;
    const std::int64_t days = DaysFromCivil(value.year, value.month, value.day);
    return static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1 January 1970 was a Thursday
}

template <std::size_t N>
std::string_view NameAt(const std::array<std::string, N>& names, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N)
        return {};
    return names[static_cast<std::size_t>(index)];
}

bool IsAmPmCode(std::string_view rest) {
    return ascii::StartsWithIgnoringCase(rest, "am/pm") || ascii::StartsWithIgnoringCase(rest, "a/p") ||
           ascii::StartsWithIgnoringCase(rest, "ampm");
}

// Whether an am/pm, a/p or ampm code stands in `format` from `pos` on, before
// the next h and outside quoted text. The a-codes are stepped over as the
// formatter reads them, so "aaaam/pm" is a day name followed by text.
bool AmPmCodeAhead(std::string_view format, std::size_t pos) {
    while (pos < format.size()) {
        const char c = format[pos];
        if (c == '\'' || c == '"') {
            const std::size_t close = format.find(c, pos + 1);
            if (close == std::string_view::npos)
                return false;
            pos = close + 1;
        } else if (c == 'h' || c == 'H') {
            return false;
        } else if (c == 'a' || c == 'A') {
            const std::string_view rest = format.substr(pos);
            if (IsAmPmCode(rest))
                return true;
            pos += ascii::StartsWithIgnoringCase(rest, "aaaa")  ? 4
                   : ascii::StartsWithIgnoringCase(rest, "aaa") ? 3
                                                                : 1;
        } else {
            ++pos;
        }
    }
    return false;
}

class Formatter {
public:
    Formatter(const DateTime& value, const DateTextContext& context)
        : value_(value), context_(context), locale_(context.locale()) {}

    // Walks one format. An expansion (ddddd, dddddd, t, tt, c) formats its
    // format with nested set; inside it those codes give nothing, so
    // expansions go one level deep and a format cannot expand itself forever.
    void Append(std::string_view format, bool nested) {
        // The last ASCII letter read outside quotes, in upper case: an m run
        // after an h is minutes. Other scripts' letters do not count, so a
        // format such as "hч mmм" keeps its minutes.
        char lastLetter = ' ';
        bool twelveHour = false;
        std::size_t pos = 0;
        // Once the output is full nothing more can show, so the walk stops
        // there: a long hostile format costs no more than a short one.
        while (pos < format.size() && !out_.Full()) {
            const std::size_t start = pos;
            const char starter = format[pos];
            if (static_cast<unsigned char>(starter) >= 0x80) {  // never a code
                const std::size_t n = utf8::CharLength(format, pos);
                out_.Append(format.substr(pos, n));
                pos += n;
                continue;
            }
            ++pos;
            char token = ascii::Upper(starter);
            if (IsAsciiLetter(starter)) {
                if (token == 'M' && lastLetter == 'H')
                    token = 'N';
                lastLetter = token;
            }
            // A code is a run of one and the same character, case included.
            const auto runLength = [&] {
                std::size_t n = 1;
                while (pos < format.size() && format[pos] == starter) {
                    ++pos;
                    ++n;
                }
                return n;
            };
            switch (token) {
            case 'Y':
            // There is no era calendar here: a run of e gives the year as the
            // same run of y would, and a run of g (the era's name) gives nothing.
            case 'E': {
                const std::size_t n = runLength();
                if (n <= 2)
                    out_.AppendNumber((value_.year % 100 + 100) % 100, 2);
                else
                    out_.AppendNumber(value_.year, 4);
                break;
            }
            case 'G':
                runLength();
                break;
            case 'M': {
                const std::size_t n = runLength();
                if (n <= 2)
                    out_.AppendNumber(value_.month, n);
                else if (n == 3)
                    out_.Append(NameAt(locale_.shortMonthNames, value_.month - 1));
                else
                    out_.Append(NameAt(locale_.longMonthNames, value_.month - 1));
                break;
            }
            case 'D': {
                const std::size_t n = runLength();
                if (n <= 2)
                    out_.AppendNumber(value_.day, n);
                else if (n == 3)
                    out_.Append(NameAt(locale_.shortDayNames, DayOfWeek(value_)));
                else if (n == 4)
                    out_.Append(NameAt(locale_.longDayNames, DayOfWeek(value_)));
                else if (!nested)
                    Append(n == 5 ? context_.shortDateFormat() : locale_.longDateFormat, true);
                break;
            }
            case 'H': {
                const std::size_t n = runLength();
                if (!twelveHour)
                    twelveHour = AmPmCodeAhead(format, pos);
                int hour = value_.hour;
                if (twelveHour) {
                    if (hour == 0)
                        hour = 12;
                    else if (hour > 12)
                        hour -= 12;
                }
                out_.AppendNumber(hour, std::min<std::size_t>(n, 2));
                break;
            }
            case 'N':
                out_.AppendNumber(value_.minute, std::min<std::size_t>(runLength(), 2));
                break;
            case 'S':
                out_.AppendNumber(value_.second, std::min<std::size_t>(runLength(), 2));
                break;
            case 'Z':
                out_.AppendNumber(value_.millisecond, std::min<std::size_t>(runLength(), 3));
                break;
            case 'T': {
                const std::size_t n = runLength();
                if (!nested)
                    Append(n == 1 ? context_.shortTimeFormat() : locale_.longTimeFormat, true);
                break;
            }
            case 'C':
                runLength();
                if (!nested) {
                    Append(context_.shortDateFormat(), true);
                    if (value_.hour != 0 || value_.minute != 0 || value_.second != 0) {
                        out_.Append(" ");
                        Append(locale_.longTimeFormat, true);
                    }
                }
                break;
            case 'A':
                pos = AppendACode(format, start, twelveHour);
                break;
            case '/':
                out_.Append(context_.dateSeparator());  // empty: the null character, nothing shows
                break;
            case ':':
                out_.Append(locale_.timeSeparator);
                break;
            case '\'':
            case '"': {
                // Copied without the marks; an unclosed mark takes the rest.
                const std::size_t close = format.find(starter, pos);
                const std::size_t end = close == std::string_view::npos ? format.size() : close;
                out_.Append(format.substr(pos, end - pos));
                pos = close == std::string_view::npos ? format.size() : close + 1;
                break;
            }
            default:
                out_.Append(format.substr(start, 1));
                break;
            }
        }
    }

    std::string Take() { return out_.Take(); }

private:
    // The codes that start with a: am/pm, a/p, ampm, aaaa, aaa; any other a
    // is itself. Returns the position after the code.
    std::size_t AppendACode(std::string_view format, std::size_t start, bool& twelveHour) {
        const std::string_view rest = format.substr(start);
        const bool afterNoon = value_.hour >= 12;
        if (ascii::StartsWithIgnoringCase(rest, "am/pm")) {
            out_.Append(rest.substr(afterNoon ? 3 : 0, 2));  // in the case the format writes
            twelveHour = true;
            return start + 5;
        }
        if (ascii::StartsWithIgnoringCase(rest, "a/p")) {
            out_.Append(rest.substr(afterNoon ? 2 : 0, 1));
            twelveHour = true;
            return start + 3;
        }
        if (ascii::StartsWithIgnoringCase(rest, "ampm")) {
            out_.Append(afterNoon ? locale_.timePMString : locale_.timeAMString);
            twelveHour = true;
            return start + 4;
        }
        if (ascii::StartsWithIgnoringCase(rest, "aaaa")) {
            out_.Append(NameAt(locale_.longDayNames, DayOfWeek(value_)));
            return start + 4;
        }
        if (ascii::StartsWithIgnoringCase(rest, "aaa")) {
            out_.Append(NameAt(locale_.shortDayNames, DayOfWeek(value_)));
            return start + 3;
        }
        out_.Append(rest.substr(0, 1));
        return start + 1;
    }

    const DateTime& value_;
    const DateTextContext& context_;
    const LocaleInfo& locale_;
    Output out_;
};

}  // namespace

std::string CreateDateTimeFormat(bool showDate, const std::string& dateFormat, bool showTime,
                                 const std::string& timeFormat) {
    std::string format;
    if (showDate)
        format = dateFormat + " ";
    if (showTime)
        format += timeFormat;
    return format;
}

std::string FormatDateTime(const std::string& format, const DateTime& value, const DateTextContext& context) {
    Formatter formatter(value, context);
    formatter.Append(format, false);
    return formatter.Take();
}

std::string SampleDateText(const std::string& format, const DateTextContext& context) {
    return FormatDateTime(format, kSampleDateTime, context);
}

}  // namespace stampora
