// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the date text tests.

#include "datetext/datetext.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace stampora {

inline void PrintTo(const DateTime& v, std::ostream* os) {
    *os << v.year << '-' << v.month << '-' << v.day << ' ' << v.hour << ':' << v.minute << ':' << v.second
        << '.' << v.millisecond;
}

inline DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    return DateTime{year, month, day, hour, minute, second, ms};
}

// 17 June 1990 (a Sunday), 17:17:05.042: the date the date settings window shows.
inline DateTime June17() { return At(1990, 6, 17, 17, 17, 5, 42); }

// Bytes of the well-formed UTF-8 character at text[i] (overlong forms aside), 0 if none starts there.
inline std::size_t Utf8CharAt(const std::string& text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// The number of characters of a UTF-8 text, or -1 when it is not well-formed.
inline long Utf8Length(const std::string& text) {
    long count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const std::size_t n = Utf8CharAt(text, i);
        if (n == 0)
            return -1;
        i += n;
    }
    return count;
}

// Characters of any text, a byte that starts no well-formed character counting as one.
inline std::size_t LooseUtf8Length(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) i += std::max<std::size_t>(Utf8CharAt(text, i), 1);
    return count;
}

}  // namespace stampora
