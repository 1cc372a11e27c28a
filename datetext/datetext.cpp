// SPDX-License-Identifier: GPL-3.0-or-later
// Locale values, the context of current values, and the clock.

#include "datetext/datetext.h"
#include "datetext/ascii.h"
#include "datetext/systemlocale.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace stampora {

namespace {

LocaleInfo WithNames(std::array<std::string, 12> longMonths, std::array<std::string, 12> shortMonths,
                     std::array<std::string, 7> longDays, std::array<std::string, 7> shortDays) {
    LocaleInfo info;
    info.longMonthNames = std::move(longMonths);
    info.shortMonthNames = std::move(shortMonths);
    info.longDayNames = std::move(longDays);
    info.shortDayNames = std::move(shortDays);
    return info;
}

bool IsUtf8Codeset(std::string_view codeset) {
    std::string plain;
    for (const char c : codeset)
        if (c != '-' && c != '_')
            plain += ascii::Lower(c);
    return plain == "utf8";
}

// Texts of a locale whose codeset is not UTF-8 are converted; ASCII needs nothing.
class ToUtf8 {
public:
    explicit ToUtf8(const char* codeset) {
        if (codeset && !IsUtf8Codeset(codeset))
            cd_ = iconv_open("UTF-8", codeset);
        utf8_ = !codeset || IsUtf8Codeset(codeset);
    }
    ~ToUtf8() {
        if (cd_ != kNone)
            iconv_close(cd_);
    }
    ToUtf8(const ToUtf8&) = delete;
    ToUtf8& operator=(const ToUtf8&) = delete;

    // Empty when the text cannot be converted.
    std::string operator()(const char* text) const {
        if (!text)
            return {};
        std::string in(text);
        bool ascii = true;
        for (const char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii || utf8_)
            return in;
        if (cd_ == kNone)
            return {};
        std::string out(in.size() * 4 + 16, '\0');
        char* inPtr = in.data();
        std::size_t inLeft = in.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            return {};
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    iconv_t cd_ = kNone;
    bool utf8_ = true;
};

// The locale a category takes from the environment, in the order the C library follows:
// LC_ALL, then the category's own variable, then LANG; "C" when none is set.
std::string EnvironmentLocaleName(const char* categoryVariable) {
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return "C";
}

// A locale object all of whose categories, the character set included, are one locale's;
// the C locale when that one is not installed.
class SystemLocale {
public:
    explicit SystemLocale(const std::string& name)
        : locale_(newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr))) {
        if (!locale_)
            locale_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    }
    ~SystemLocale() {
        if (locale_)
            freelocale(locale_);
    }
    SystemLocale(const SystemLocale&) = delete;
    SystemLocale& operator=(const SystemLocale&) = delete;

    locale_t get() const { return locale_; }

private:
    locale_t locale_;
};

}  // namespace

LocaleInfo LocaleInfo::English() {
    return WithNames({"January", "February", "March", "April", "May", "June", "July", "August", "September",
                      "October", "November", "December"},
                     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
                     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
                     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"});
}

LocaleInfo LocaleInfo::Russian() {
    return WithNames({"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь",
                      "Октябрь", "Ноябрь", "Декабрь"},
                     {"Янв", "Фев", "Мар", "Апр", "Май", "Июн", "Июл", "Авг", "Сен", "Окт", "Ноя", "Дек"},
                     {"Воскресенье", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"},
                     {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"});
}

LocaleInfo LocaleInfo::FromSystem() {
    // Each category's texts are decoded by the character set of the locale they come from, so
    // an environment that mixes locales (LANG=ru_RU.UTF-8 with LC_CTYPE=C, or one category
    // naming a locale that is not installed) still gives the month names.
    const SystemLocale time(EnvironmentLocaleName("LC_TIME"));
    const SystemLocale numeric(EnvironmentLocaleName("LC_NUMERIC"));
    if (!time.get() || !numeric.get())
        return English();
    const ToUtf8 convert(nl_langinfo_l(CODESET, time.get()));
    const auto item = [&](nl_item id) { return convert(nl_langinfo_l(id, time.get())); };
    LangInfoTexts texts;
    for (int i = 0; i < 12; ++i) {
        // The stand-alone (nominative) month names where the C library has
        // them: the formats show a month's name on its own ("Июнь 1990").
#ifdef ALTMON_1
        texts.monthNames[i] = item(ALTMON_1 + i);
        texts.shortMonthNames[i] = item(_NL_ABALTMON_1 + i);
#endif
        if (texts.monthNames[i].empty())
            texts.monthNames[i] = item(MON_1 + i);
        if (texts.shortMonthNames[i].empty())
            texts.shortMonthNames[i] = item(ABMON_1 + i);
    }
    for (int i = 0; i < 7; ++i) {
        texts.dayNames[i] = item(DAY_1 + i);
        texts.shortDayNames[i] = item(ABDAY_1 + i);
    }
    texts.amText = item(AM_STR);
    texts.pmText = item(PM_STR);
    texts.dateFormat = item(D_FMT);
    texts.timeFormat = item(T_FMT);
    texts.timeFormatAmPm = item(T_FMT_AMPM);
    texts.dateTimeFormat = item(D_T_FMT);

    texts.decimalSeparator =
        ToUtf8(nl_langinfo_l(CODESET, numeric.get()))(nl_langinfo_l(RADIXCHAR, numeric.get()));
    return LocaleInfoFromLangInfo(texts);
}

DateTextContext::DateTextContext(LocaleInfo locale)
    : locale_(std::move(locale)),
      dateSeparator_(locale_.dateSeparator),
      shortDateFormat_(locale_.shortDateFormat),
      shortTimeFormat_(locale_.shortTimeFormat) {}

void DateTextContext::SetCurrentValues(std::string dateSeparator, std::string shortDateFormat,
                                       std::string shortTimeFormat) {
    dateSeparator_ = std::move(dateSeparator);
    shortDateFormat_ = std::move(shortDateFormat);
    shortTimeFormat_ = std::move(shortTimeFormat);
}

int DateTextContext::currentYear() const { return pinnedYear_ ? *pinnedYear_ : NowLocal().year; }

DateTime NowLocal() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    return DateTime{local.tm_year + 1900,
                    local.tm_mon + 1,
                    local.tm_mday,
                    local.tm_hour,
                    local.tm_min,
                    local.tm_sec,
                    static_cast<int>(millis < 0 ? millis + 1000 : millis)};
}

}  // namespace stampora
