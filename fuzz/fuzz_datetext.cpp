// SPDX-License-Identifier: GPL-3.0-or-later
// The date-text readers and the formatter on raw text, in an English and a Russian locale.
// Whatever the readers accept must be a real date and time that reads back the same from its own
// canonical text; whatever the formatter makes from a well-formed UTF-8 format must be
// well-formed UTF-8 of at most 256 characters.

#include "datetext/datetext.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The precision in %.*s lets `detail` go unterminated, but printing stops at its first NUL byte.
// abort() raises the signal by which the fuzzer notices the failure and keeps the input.
[[noreturn]] void Fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Characters of well-formed UTF-8, or -1 when the text is not well-formed.
long Utf8Chars(std::string_view s) {
    long chars = 0;
    // `chars` goes up once per whole sequence, while `i` moves by its length in bytes. Empty text
    // gives 0, which counts as well-formed.
    for (std::size_t i = 0; i < s.size(); ++chars) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else
            return -1;
        // Must come before the loop below, which reads up to s[i + length - 1].
        if (i + length > s.size())
            return -1;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80)
                return -1;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = code << 6 | (next & 0x3F);
        }
        // Indexed by sequence length: the smallest code that needs that many bytes. It refuses
        // overlong forms, such as C0 80, which decodes to 0 where two bytes must give at least
        // 0x80.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return -1;
        i += length;
    }
    return chars;
}

bool IsRealDateTime(const stampora::DateTime& v) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month's range has to be settled here, because it indexes kDays below.
    if (v.year < 1 || v.year > 9999 || v.month < 1 || v.month > 12 || v.day < 1)
        return false;
    // So 2000 and 2024 are leap years, 1900 is not.
    const bool leap = (v.year % 4 == 0 && v.year % 100 != 0) || v.year % 400 == 0;
    if (v.day > kDays[v.month - 1] + (v.month == 2 && leap ? 1 : 0))
        return false;
    return v.hour >= 0 && v.hour < 24 && v.minute >= 0 && v.minute < 60 && v.second >= 0 && v.second < 60 &&
           v.millisecond >= 0 && v.millisecond < 1000;
}

// `canonicalFormat` must be a form that `read` accepts and must carry every field down to the
// milliseconds, or the comparison at the end fails for a sound value.
void CheckRead(const stampora::DateTime& v, const std::string& text, stampora::DateTextContext& context,
               const char* canonicalFormat,
               stampora::DateTime (*read)(const std::string&, stampora::DateTextContext&)) {
    if (!IsRealDateTime(v))
        Fail("reader accepted an impossible date", text);
    const std::string canonical = stampora::FormatDateTime(canonicalFormat, v, context);
    stampora::DateTime again;
    // Caught here because the caller swallows DateParseError as an ordinary refusal, which would
    // hide this failure.
    try {
        again = read(canonical, context);
    } catch (const stampora::DateParseError&) {
        Fail("canonical text of an accepted date is refused", canonical);
    }
    if (!(again == v))
        Fail("canonical text reads back differently", canonical);
}

void CheckFormat(const std::string& format, const stampora::DateTime& v,
                 const stampora::DateTextContext& context, bool wellFormed) {
    // Malformed formats are run too, so that a crash on them still shows; only the checks of the
    // result are skipped.
    const std::string text = stampora::FormatDateTime(format, v, context);
    if (!wellFormed)
        return;
    const long chars = Utf8Chars(text);
    if (chars < 0)
        Fail("formatter made malformed UTF-8", text);
    // The limit counts characters, not bytes: 256 of them can take up to 1024 bytes.
    if (chars > 256)
        Fail("formatter made more than 256 characters", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool wellFormed = Utf8Chars(text) >= 0;
    // Includes both ends of the range IsRealDateTime accepts and a leap day.
    static const std::array<stampora::DateTime, 4> kValues = {{
        {1, 1, 1, 0, 0, 0, 0},
        {9999, 12, 31, 23, 59, 59, 999},
        {1899, 12, 30, 0, 0, 0, 0},
        {2024, 2, 29, 12, 30, 5, 7},
    }};

    for (stampora::LocaleInfo locale : {stampora::LocaleInfo::English(), stampora::LocaleInfo::Russian()}) {
        stampora::DateTextContext context(locale);
        // A fixed year keeps an input's outcome the same whenever it is replayed.
        context.PinCurrentYear(2024);
        try {
            const stampora::DateTime v = stampora::ReadExifDateText(text, context);
            CheckRead(v, text, context, "yyyy:mm:dd hh:nn:ss.zzz", stampora::ReadExifDateText);
            CheckFormat(text, v, context, wellFormed);
        } catch (const stampora::DateParseError&) {}
        // Each reader has its own try, so a refusal by one does not keep the input from the
        // others.
        try {
            const stampora::DateTime v = stampora::ReadDayMonthYearText(text, context);
            if (!IsRealDateTime(v))
                Fail("reader accepted an impossible date", text);
        } catch (const stampora::DateParseError&) {}
        // Runs even when no reader took the text as a date. It stands outside any try, so an
        // exception from the formatter ends the run.
        for (const stampora::DateTime& v : kValues) CheckFormat(text, v, context, wellFormed);
        try {
            const std::string stamped =
                stampora::DateTextFromExif(true, text, "dddd d mmmm yyyy hh:nn:ss am/pm", context);
            // Not conditional on `wellFormed`: here the input is the date and the format is fixed,
            // so even malformed input must not leak into the result.
            if (Utf8Chars(stamped) < 0)
                Fail("stamped text is malformed UTF-8", stamped);
        } catch (const stampora::DateParseError&) {}
    }
    return 0;
}
