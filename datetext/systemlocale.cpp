// SPDX-License-Identifier: GPL-3.0-or-later
#include "datetext/systemlocale.h"
#include "datetext/utf8.h"

#include <vector>

namespace stampora {

namespace {

// One piece of a strftime format: a field (its conversion letter) or literal text.
struct Token {
    char field = 0;  // 0: literal
    // Set by the "-" flag alone. CodeFor then picks the one-letter code, so "%-d" becomes "d"
    // where "%d" becomes "dd".
    bool noPadding = false;
    std::string literal;
};
using Tokens = std::vector<Token>;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// A space or ASCII punctuation. Control characters and the bytes of multi-byte UTF-8 characters
// fail both range tests, whether char is signed or not, so text such as "年" counts as wording and
// not as a separator.
bool IsSeparatorChar(char c) {
    return c == ' ' || (c > ' ' && c < 0x7F && !IsAsciiLetter(c) && !IsAsciiDigit(c));
}
bool IsSeparatorText(std::string_view text) {
    for (const char c : text)
        if (!IsSeparatorChar(c))
            return false;
    return !text.empty();
}

// Keeps two rules the later steps lean on: no literal token is empty and no two literals stand
// side by side. SeparatorBetweenFields takes the first character of a literal unchecked, and
// WithoutFields looks at a single neighbour on each side.
void AppendLiteral(Tokens& tokens, std::string_view text) {
    if (text.empty())
        return;
    if (!tokens.empty() && tokens.back().field == 0)
        tokens.back().literal += text;
    else
        tokens.push_back(Token{0, false, std::string(text)});
}

// Goes through AppendLiteral so that a literal at the start of an expanded part merges with one
// already at the end of the list.
void AppendTokens(Tokens& tokens, const Tokens& more) {
    for (const Token& token : more) {
        if (token.field == 0)
            AppendLiteral(tokens, token.literal);
        else
            tokens.push_back(token);
    }
}

// Composite fields (%T, %r, %x, ...) are replaced by their parts. The locale's
// own formats may refer to each other; past a small depth fixed forms are used.
Tokens Parse(std::string_view format, const LangInfoTexts& texts, int depth) {
    // A locale format is used at depths 0 to 2 and parsed one level deeper; the fallback is parsed
    // at depth 3, where no locale format is taken. A time format of "%X", which names itself, is
    // thus followed three times and ends as "%H:%M:%S".
    const auto nested = [&](const std::string& localeFormat, std::string_view fallback) {
        const bool useLocale = depth < 3 && !localeFormat.empty();
        return Parse(useLocale ? std::string_view(localeFormat) : fallback, texts, useLocale ? depth + 1 : 3);
    };
    Tokens tokens;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            std::size_t next = format.find('%', i);
            if (next == std::string_view::npos)
                next = format.size();
            AppendLiteral(tokens, format.substr(i, next - i));
            i = next;
            continue;
        }
        std::size_t j = i + 1;
        bool noPadding = false;
        while (j < format.size() && (format[j] == '-' || format[j] == '_' || format[j] == '0' ||
                                     format[j] == '^' || format[j] == '#')) {
            // Once seen, "-" holds even if other flags follow. The other flags and the width are
            // skipped without effect.
            noPadding = noPadding || format[j] == '-';
            ++j;
        }
        while (j < format.size() && IsAsciiDigit(format[j])) ++j;
        // The E and O modifiers are dropped, so "%Ey" reads as "%y" and "%Od" as "%d".
        if (j < format.size() && (format[j] == 'E' || format[j] == 'O'))
            ++j;
        // The format ends inside a conversion: everything from its "%" on is kept as literal text.
        if (j >= format.size()) {
            AppendLiteral(tokens, format.substr(i));
            break;
        }
        const char field = format[j];
        i = j + 1;
        switch (field) {
        case '%':
            AppendLiteral(tokens, "%");
            break;
        case 'n':
        case 't':
            AppendLiteral(tokens, " ");
            break;
        case 'T':
            AppendTokens(tokens, Parse("%H:%M:%S", texts, 3));
            break;
        case 'R':
            AppendTokens(tokens, Parse("%H:%M", texts, 3));
            break;
        case 'D':
            AppendTokens(tokens, Parse("%m/%d/%y", texts, 3));
            break;
        case 'F':
            AppendTokens(tokens, Parse("%Y-%m-%d", texts, 3));
            break;
        case 'r':
            AppendTokens(tokens, nested(texts.timeFormatAmPm, "%I:%M:%S %p"));
            break;
        case 'X':
            AppendTokens(tokens, nested(texts.timeFormat, "%H:%M:%S"));
            break;
        case 'x':
            AppendTokens(tokens, nested(texts.dateFormat, "%m/%d/%y"));
            break;
        case 'c':
            AppendTokens(tokens, nested(texts.dateTimeFormat, "%a %b %e %H:%M:%S %Y"));
            break;
        default:
            // Letters without a code are kept as fields too. Emit passes over them, but
            // WithoutFields can still find them and remove the literal joined to them.
            tokens.push_back(Token{field, noPadding, {}});
            break;
        }
    }
    return tokens;
}

// An empty result means the field has no counterpart, which Emit and HasFields both test for.
// `fullNames` widens only the abbreviated month and day names. "%H" and "%I" give the same code,
// so only the "ampm" of "%p" tells a 12-hour format apart.
std::string_view CodeFor(const Token& token, bool fullNames) {
    switch (token.field) {
    case 'd':
        return token.noPadding ? "d" : "dd";
    case 'e':
        return "d";
    case 'm':
        return token.noPadding ? "m" : "mm";
    case 'y':
        return "yy";
    case 'Y':
    case 'G':
        return "yyyy";
    case 'b':
    case 'h':
        return fullNames ? "mmmm" : "mmm";
    case 'B':
        return "mmmm";
    case 'a':
        return fullNames ? "dddd" : "ddd";
    case 'A':
        return "dddd";
    case 'H':
    case 'I':
        return token.noPadding ? "h" : "hh";
    case 'k':
    case 'l':
        return "h";
    case 'M':
        return token.noPadding ? "n" : "nn";
    case 'S':
        return token.noPadding ? "s" : "ss";
    case 'p':
    case 'P':
        return "ampm";
    default:
        return {};  // time zone, week numbers and the like
    }
}

// Letters and quotation marks of literal text are quoted; "/" and ":" stay
// codes, so they print the date and the time separator.
std::string QuoteLiteral(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A run of letters shares one pair of quotes: "%d de %B" comes out as dd "de" mmmm.
        // Unquoted, the "d" would read as a day code.
        if (IsAsciiLetter(c)) {
            std::size_t j = i;
            while (j < text.size() && IsAsciiLetter(text[j])) ++j;
            out += '"';
            out += text.substr(i, j - i);
            out += '"';
            i = j;
            continue;
        }
        // A quotation mark is wrapped in marks of the other kind, since it would end a quotation
        // made of its own kind.
        if (c == '"')
            out += "'\"'";
        else if (c == '\'')
            out += "\"'\"";
        else
            out += c;
        ++i;
    }
    return out;
}

std::string Emit(const Tokens& tokens, bool fullNames) {
    std::string out;
    char lastCode = 0;
    for (const Token& token : tokens) {
        if (token.field == 0) {
            out += QuoteLiteral(token.literal);
            lastCode = 0;
            continue;
        }
        const std::string_view code = CodeFor(token, fullNames);
        // `lastCode` stays as it was, because a skipped field prints nothing: "%d%Z%e" still needs
        // the empty quotes and gives dd''d.
        if (code.empty())
            continue;
        // Two codes of one letter side by side would make one longer run.
        if (lastCode == code.front())
            out += "''";
        out += code;
        // The last letter, not the first, meets the next code: "ampm" ends in "m", so "%p%m" gives
        // ampm''mm.
        lastCode = code.back();
    }
    return out;
}

bool HasFields(const Tokens& tokens) {
    for (const Token& token : tokens)
        if (token.field != 0 && !CodeFor(token, false).empty())
            return true;
    return false;
}

// The first literal that stands between two fields, when it begins with a
// separator character; empty otherwise.
std::string SeparatorBetweenFields(const Tokens& tokens) {
    for (std::size_t k = 1; k + 1 < tokens.size(); ++k) {
        const Token& t = tokens[k];
        // The first such literal decides even when it yields nothing: "%d.%m.%Y" gives ".", while
        // "%Y年%m月%d日" gives an empty string at once.
        if (t.field == 0 && tokens[k - 1].field != 0 && tokens[k + 1].field != 0)
            return IsSeparatorChar(t.literal.front()) ? t.literal.substr(0, 1) : std::string();
    }
    return {};
}

enum class Joined { Following, PrecedingSeparator };

// Drops the given fields, each with the literal joined to it: the following
// one, or the preceding one when that is made of separators only (so that
// "%H:%M:%S" loses ":%S" but "%Hh%Mm%Ss" loses "%Ss"). Blanks at both ends go.
Tokens WithoutFields(const Tokens& tokens, std::string_view fields, Joined joined) {
    Tokens out;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& token = tokens[k];
        if (token.field == 0 || fields.find(token.field) == std::string_view::npos) {
            if (token.field == 0)
                AppendLiteral(out, token.literal);
            else
                out.push_back(token);
            continue;
        }
        // With the seconds dropped, "%H:%M:%S %p" loses the second ":" and keeps the blank,
        // leaving "%H:%M %p".
        if (joined == Joined::PrecedingSeparator && !out.empty() && out.back().field == 0 &&
            IsSeparatorText(out.back().literal))
            out.pop_back();
        else if (k + 1 < tokens.size() && tokens[k + 1].field == 0)
            ++k;
    }
    // For a literal of blanks alone the search returns npos, and erasing that many characters
    // empties it.
    if (!out.empty() && out.front().field == 0)
        out.front().literal.erase(0, out.front().literal.find_first_not_of(' '));
    if (!out.empty() && out.back().field == 0) {
        const std::size_t last = out.back().literal.find_last_not_of(' ');
        out.back().literal.erase(last == std::string::npos ? 0 : last + 1);
    }
    // Trimming may have emptied a literal at either end; removing it restores the rule that no
    // literal is empty.
    std::erase_if(out, [](const Token& t) { return t.field == 0 && t.literal.empty(); });
    return out;
}

// Composite letters such as "T" and "r" are absent because Parse has already split them into these
// fields.
constexpr std::string_view kTimeFields = "HIklMSpPZzs";

}  // namespace

std::string FormatFromStrftime(std::string_view strftimeFormat, const LangInfoTexts& texts) {
    return Emit(Parse(strftimeFormat, texts, 0), false);
}

// Starts from the English values and replaces what the system's texts supply. A date or time
// format without a single usable field leaves the English one in place.
LocaleInfo LocaleInfoFromLangInfo(const LangInfoTexts& texts) {
    LocaleInfo info = LocaleInfo::English();
    const auto take = [](auto& target, const auto& source) {
        for (std::size_t i = 0; i < source.size(); ++i)
            if (!source[i].empty())
                target[i] = source[i];
    };
    take(info.longMonthNames, texts.monthNames);
    take(info.shortMonthNames, texts.shortMonthNames);
    // Month names stand alone in a stamp, so they start with a capital, as "Июнь 1990" does;
    // some C libraries give them in lower case.
    for (auto* names : {&info.longMonthNames, &info.shortMonthNames})
        for (std::string& name : *names) name = utf8::CapitalizeFirst(name);
    take(info.longDayNames, texts.dayNames);
    take(info.shortDayNames, texts.shortDayNames);
    // Taken even when empty, unlike the names above. ReadNoonWord never matches an empty word and
    // still accepts "AM" and "PM".
    info.timeAMString = texts.amText;
    info.timePMString = texts.pmText;
    // Cut by whole UTF-8 character, so a multi-byte separator is not split.
    if (!texts.decimalSeparator.empty())
        info.decimalSeparator = texts.decimalSeparator.substr(0, utf8::CharLength(texts.decimalSeparator, 0));

    const Tokens date = Parse(texts.dateFormat, texts, 0);
    if (HasFields(date)) {
        info.shortDateFormat = Emit(date, false);
        if (std::string separator = SeparatorBetweenFields(date); !separator.empty())
            info.dateSeparator = separator;
    }
    const Tokens time = Parse(texts.timeFormat, texts, 0);
    if (HasFields(time)) {
        info.longTimeFormat = Emit(time, false);
        // "%H:%M:%S" gives hh:nn:ss as the long form and hh:nn as the short one.
        info.shortTimeFormat = Emit(WithoutFields(time, "S", Joined::PrecedingSeparator), false);
        if (std::string separator = SeparatorBetweenFields(time); !separator.empty())
            info.timeSeparator = separator;
    }
    // The long date is the date and time format with its time fields taken out: "%a %b %e %H:%M:%S
    // %Y" leaves "%a %b %e %Y", which full names turn into dddd mmmm d yyyy.
    const Tokens longDate =
        WithoutFields(Parse(texts.dateTimeFormat, texts, 0), kTimeFields, Joined::Following);
    if (HasFields(longDate))
        info.longDateFormat = Emit(longDate, true);
    return info;
}

}  // namespace stampora
