// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/stampoptions.h"

#include "datetext/ascii.h"
#include "datetext/datetext.h"
#include "datetext/photodate.h"
#include "datetext/timeshift.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace stampora::cli {

namespace {

// "Sky Blue", "skyblue" and " SKY  blue" all read "skyblue".
std::string NameKey(const std::string& text) {
    // Only the comparison key is folded: blanks are dropped wherever they stand, not just at the
    // ends. Text made of blanks alone gives an empty key.
    std::string key;
    for (const char c : text) {
        // std::isspace is undefined for a negative char, so bytes of 128 and up, as in UTF-8 text,
        // go through unsigned char first.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isspace(byte))
            continue;
        key += ascii::Lower(c);
    }
    return key;
}

// Reads the whole text as one number or gives nothing. std::from_chars stops at the first
// character it cannot use, so comparing `stop` with `end` is what refuses "12x". It skips no
// leading blanks and takes no "+", and with base 16 it knows no "0x" prefix; a number too large
// for the type is an error, not a wrapped value.
template <typename Number>
std::optional<Number> ParseNumber(const std::string& text, int base = 10) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Both bounds are allowed values. Text that is no number and a number out of range end in the same
// message, which repeats the text as typed: for --quality (0 to 100), "100" passes while "101",
// "+5" and "" are refused.
int IntegerValue(const std::string& option, const std::string& text, int low, int high) {
    const auto value = ParseNumber<int>(text);
    if (!value || *value < low || *value > high) {
        throw UsageError("option '" + option + "' needs a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    }
    return *value;
}

// Exactly two digits, a dot, two digits, a dot, four digits, naming a real day.
bool IsStoredDate(const std::string& text) {
    // The shape is settled first, because the date reader is asked only whether the day exists.
    // "1.2.2020" fails here on its length of 10, whatever the reader would make of it.
    if (text.size() != 10 || text[2] != '.' || text[5] != '.')
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 2 || i == 5)
            continue;
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    try {
        // A context of its own with the English locale keeps the check independent of the user's
        // locale. The date that is read is dropped; only whether DateParseError is thrown counts.
        DateTextContext context(LocaleInfo::English());
        ReadDayMonthYearText(text, context);
        return true;
    } catch (const DateParseError&) {
        return false;
    }
}

bool IsCorner(const std::string& text) {
    // Compared exactly, letter case included, because the word goes unchanged into the DatePos
    // setting.
    return text == "lefttop" || text == "righttop" || text == "leftbottom" || text == "rightbottom";
}

// A new option needs three things: an enumerator here, a row in kOptions and a case in Apply.
// Apply has no default branch, so an enumerator without a case would be accepted and do nothing.
enum class Option {
    Help,
    Settings,
    Out,
    Quality,
    Corner,
    Color,
    Font,
    DateFormat,
    TimeFormat,
    NoDate,
    NoTime,
    FixedDate,
    DateFallback,
    TimeShift,
    Edge,
    KeepExif,
    NoKeepExif,
    Lossless,
    NoLossless,
    Dpi,
    Jobs,
    Recursive,
    DryRun,
    InPlace,
    Overwrite,
    Suffix,
    FilesFrom,
    Null,
    Quiet,
    MaxMemory,
    RelativeTo,
    SkipExisting,
};

struct OptionSpec {
    const char* longName;   // with its dashes
    const char* shortName;  // nullptr when there is none
    // Decides in ParseStampOptions whether the next argument is consumed as the value and whether
    // "--name=value" is allowed.
    bool takesValue;
    Option option;
};

// Searched from the top, the first match winning, so names must be unique. The order of the rows
// is also the order in which StampOptionNames lists them.
constexpr OptionSpec kOptions[] = {
    {"--help", "-h", false, Option::Help},
    {"--settings", nullptr, true, Option::Settings},
    {"--out", nullptr, true, Option::Out},
    {"--quality", nullptr, true, Option::Quality},
    {"--corner", nullptr, true, Option::Corner},
    {"--color", nullptr, true, Option::Color},
    {"--font", nullptr, true, Option::Font},
    {"--date-format", nullptr, true, Option::DateFormat},
    {"--time-format", nullptr, true, Option::TimeFormat},
    {"--no-date", nullptr, false, Option::NoDate},
    {"--no-time", nullptr, false, Option::NoTime},
    {"--fixed-date", nullptr, true, Option::FixedDate},
    {"--date-fallback", nullptr, true, Option::DateFallback},
    {"--time-shift", nullptr, true, Option::TimeShift},
    {"--edge", nullptr, true, Option::Edge},
    {"--keep-exif", nullptr, false, Option::KeepExif},
    {"--no-keep-exif", nullptr, false, Option::NoKeepExif},
    {"--lossless", nullptr, false, Option::Lossless},
    {"--no-lossless", nullptr, false, Option::NoLossless},
    {"--dpi", nullptr, true, Option::Dpi},
    {"--jobs", "-j", true, Option::Jobs},
    {"--recursive", "-r", false, Option::Recursive},
    {"--dry-run", nullptr, false, Option::DryRun},
    {"--in-place", nullptr, false, Option::InPlace},
    {"--overwrite", nullptr, false, Option::Overwrite},
    {"--suffix", nullptr, true, Option::Suffix},
    {"--files-from", nullptr, true, Option::FilesFrom},
    {"--null", "-0", false, Option::Null},
    {"--quiet", "-q", false, Option::Quiet},
    {"--max-memory", nullptr, true, Option::MaxMemory},
    {"--relative-to", nullptr, true, Option::RelativeTo},
    {"--skip-existing", nullptr, false, Option::SkipExisting},
};

// Checks one value and stores it, so a bad value ends the parse before any setting is changed.
// Given twice, an option keeps its last value, except --files-from, which collects. `value` is
// empty for options that take none.
void Apply(Option option, const std::string& name, const std::string& value, StampOptions& options) {
    switch (option) {
    case Option::Help:
        // Parsing goes on after this, so a bad option later on the line still throws; the flag
        // only lifts the demand for a path at the end.
        options.help = true;
        break;
    case Option::Settings:
        if (value.empty())
            throw UsageError("option '--settings' needs a file name");
        options.settingsFile = value;
        break;
    case Option::Out:
        if (value.empty())
            throw UsageError("option '--out' needs a folder name");
        options.outDir = value;
        break;
    case Option::Quality:
        options.quality = IntegerValue(name, value, 0, 100);
        break;
    case Option::Corner:
        if (!IsCorner(value)) {
            throw UsageError("option '--corner' needs lefttop, righttop, leftbottom or rightbottom, not '" +
                             value + "'");
        }
        options.corner = value;
        break;
    case Option::Color:
        // Stored before it is checked; that is harmless, since the throw discards the StampOptions
        // object being filled.
        options.color = ParseStampColor(value);
        if (!options.color) {
            throw UsageError("option '--color' needs a colour name of the list, #RRGGBB or a number, not '" +
                             value + "' (see 'stampora-cli stamp --help')");
        }
        break;
    case Option::Font:
        options.font = value;
        break;
    case Option::DateFormat:
        options.dateFormat = value;
        break;
    case Option::TimeFormat:
        options.timeFormat = value;
        break;
    case Option::NoDate:
        options.noDate = true;
        break;
    case Option::NoTime:
        options.noTime = true;
        break;
    case Option::FixedDate:
        if (!IsStoredDate(value)) {
            throw UsageError(
                "option '--fixed-date' needs a date written dd.mm.yyyy, such as 31.12.2020, not '" + value +
                "'");
        }
        options.fixedDate = value;
        break;
    case Option::DateFallback:
        // The parsed result serves only as the check. The text itself is kept, because the
        // DateFallback setting holds text and JobSettingsFrom passes it on in that form.
        if (!ParseDateFallback(value))
            throw UsageError("option '--date-fallback' needs none, name or mtime, not '" + value + "'");
        options.dateFallback = value;
        break;
    case Option::TimeShift:
        // Parsed here for the check and again in JobSettingsFrom, since the setting between the
        // two holds the text.
        if (!ParseTimeShift(value))
            throw UsageError(TimeShiftError("option '--time-shift'", value));
        options.timeShift = value;
        break;
    case Option::Edge:
        options.edge = ParseStampEdge(value);
        if (!options.edge)
            throw UsageError("option '--edge' needs none, outline or shadow, not '" + value + "'");
        break;
    case Option::KeepExif:
    case Option::NoKeepExif:
        // Both spellings share one optional: true or false overrides date.ini, while leaving both
        // out keeps it unset and the setting as it was.
        options.keepExif = option == Option::KeepExif;
        break;
    case Option::Lossless:
    case Option::NoLossless:
        options.lossless = option == Option::Lossless;
        break;
    case Option::Dpi:
        options.pixelsPerInch = IntegerValue(name, value, 1, 10000);
        break;
    case Option::Jobs:
        // The lowest value is 1, so the default 0, one worker per core, is reached only by leaving
        // the option out.
        options.jobs = IntegerValue(name, value, 1, kMaxJobs);
        break;
    case Option::Recursive:
        options.recursive = true;
        break;
    case Option::MaxMemory:
        // The upper bound, 1 << 24, is 16777216 megabytes, or 16 TiB.
        options.maxMemoryMegabytes = IntegerValue(name, value, 16, 1 << 24);
        break;
    case Option::DryRun:
        options.dryRun = true;
        break;
    case Option::InPlace:
        options.inPlace = true;
        break;
    case Option::Overwrite:
        options.overwrite = true;
        break;
    case Option::Suffix:
        // The suffix becomes part of a file name; a '/' in it would turn the output's name into a
        // path through another folder.
        if (value.empty() || value.find('/') != std::string::npos)
            throw UsageError("option '--suffix' needs a text without '/', not '" + value + "'");
        options.nameSuffix = value;
        break;
    case Option::FilesFrom:
        if (value.empty())
            throw UsageError("option '--files-from' needs a file name, or - for standard input");
        // Appended rather than replaced, so several lists can be given in one run.
        options.listFiles.push_back(value);
        break;
    case Option::Null:
        options.nulSeparated = true;
        break;
    case Option::Quiet:
        options.quiet = true;
        break;
    case Option::RelativeTo:
        if (value.empty())
            throw UsageError("option '--relative-to' needs a folder name");
        options.relativeTo = value;
        break;
    case Option::SkipExisting:
        options.skipExisting = true;
        break;
    }
}

}  // namespace

std::string TimeShiftError(const std::string& what, const std::string& value) {
    return what +
           " needs a time shift such as +1:30, -1d 3:00, +2d, +1y or -0:0:1 2:00:00 (years:months:days "
           "hours:minutes:seconds), not '" +
           value + "'";
}

// Only the exact texts "ru" and "en" settle the matter; any other setting, the empty one included,
// leaves it to the environment.
ReasonLanguage MessageLanguage(const std::string& setting) {
    if (setting == "ru")
        return ReasonLanguage::Russian;
    if (setting == "en")
        return ReasonLanguage::English;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        const std::string locale(value);
        // Cuts off territory, encoding and modifier: "ru_RU.UTF-8" becomes "ru". For a plain "ru"
        // nothing is found, and substr up to npos keeps the whole text.
        const std::string language = locale.substr(0, locale.find_first_of("_.@"));
        // Returns at the first variable that has a value, even if it names neither language:
        // LC_ALL=C with LANG=ru_RU.UTF-8 gives English.
        return language == "ru" ? ReasonLanguage::Russian : ReasonLanguage::English;
    }
    return ReasonLanguage::English;
}

// The forms are tried in turn: list name, "#RRGGBB", "0x" number, decimal. Anything that fits no
// earlier form reaches the decimal reader, so "#12345", one digit short, is refused there because
// of its '#'.
std::optional<std::int32_t> ParseStampColor(const std::string& text) {
    const std::string key = NameKey(text);
    for (const NamedColor& entry : StampColorList()) {
        if (NameKey(entry.name) == key)
            return entry.value;
    }
    if (text.size() == 7 && text[0] == '#') {
        for (std::size_t i = 1; i < 7; ++i) {
            if (!IsHexDigit(text[i]))
                return std::nullopt;
        }
        // Six characters already known to be hexadecimal digits always parse and fit in 32 bits,
        // so the result can be dereferenced without a test. "#FF8000" reads as 0xFF8000 and is
        // returned as 0x0080FF.
        const auto rgb = ParseNumber<std::uint32_t>(text.substr(1), 16);
        // #RRGGBB is stored the other way round: 0x00BBGGRR.
        return static_cast<std::int32_t>(((*rgb & 0xFF) << 16) | (*rgb & 0xFF00) | ((*rgb >> 16) & 0xFF));
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string digits = text.substr(2);
        for (const char c : digits) {
            if (!IsHexDigit(c))
                return std::nullopt;
        }
        // No bytes are swapped here, as the number is already in the stored order. More than eight
        // significant digits overflow 32 bits and give nothing.
        const auto value = ParseNumber<std::uint32_t>(digits, 16);
        if (!value)
            return std::nullopt;
        return static_cast<std::int32_t>(*value);
    }
    // Signed, so a negative decimal number is accepted as well.
    return ParseNumber<std::int32_t>(text);
}

std::vector<std::string> StampOptionNames() {
    std::vector<std::string> names;
    for (const OptionSpec& spec : kOptions) {
        names.emplace_back(spec.longName);
        if (spec.shortName)
            names.emplace_back(spec.shortName);
    }
    return names;
}

StampOptions ParseStampOptions(const std::vector<std::string>& args) {
    StampOptions options;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as paths. After "--" everything does, which is
        // how a photo whose name begins with a dash can be given.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            options.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        const bool isLong = arg.compare(0, 2, "--") == 0;
        // Only long options are split, and at the first '=', so "--suffix=a=b" has the value
        // "a=b".
        const std::size_t equals = isLong ? arg.find('=') : std::string::npos;
        const std::string name = equals == std::string::npos ? arg : arg.substr(0, equals);
        const OptionSpec* spec = nullptr;
        // Unset and empty differ: "--font=" sets an empty value and must not swallow the argument
        // that follows.
        std::optional<std::string> value;
        for (const OptionSpec& candidate : kOptions) {
            if (name == candidate.longName || (candidate.shortName && name == candidate.shortName)) {
                spec = &candidate;
                break;
            }
            // "-j4": a short option with its value attached.
            if (!isLong && candidate.shortName && candidate.takesValue &&
                arg.compare(0, 2, candidate.shortName) == 0) {
                spec = &candidate;
                // Never empty, since a bare "-j" has already matched by name above. "-j4" gives
                // "4"; "-j=4" gives "=4", which IntegerValue refuses.
                value = arg.substr(2);
                break;
            }
        }
        if (!spec)
            throw UsageError("unknown option '" + name + "'");
        if (equals != std::string::npos) {
            if (!spec->takesValue)
                throw UsageError("option '" + name + "' takes no value");
            value = arg.substr(equals + 1);
        }
        if (spec->takesValue && !value) {
            if (i + 1 >= args.size())
                throw UsageError("option '" + name + "' needs a value");
            // The next argument is taken whatever it looks like, so "--time-shift -1d" works
            // although "-1d" begins with a dash. Advancing `i` keeps it from being read again as
            // an option or path.
            value = args[++i];
        }
        // A short option is passed on by its table name, so the message for a bad "-j999" speaks
        // of '-j' and shows "999" as the value.
        Apply(spec->option, isLong ? name : std::string(spec->shortName), value.value_or(""), options);
    }
    if (!options.help && options.paths.empty() && options.listFiles.empty())
        throw UsageError("no photo or folder given");
    return options;
}

std::vector<std::string> SplitPathList(const std::string& text, bool nulSeparated) {
    const char end = nulSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    // With line breaks, "a\n\nb" gives "a" from 0 to 1, an empty name at 2 that is dropped, then
    // "b" from 3 to the end at 4. `at` ends as 5, one past the size, which the loop condition
    // allows for.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = text.find(end, at);
        if (stop == std::string::npos)
            stop = text.size();
        if (stop > at)
            names.push_back(text.substr(at, stop - at));
        at = stop + 1;
    }
    return names;
}

// Must run before JobSettingsFrom, which sees the settings alone. An option given with an empty
// value still overrides, because the test is whether it was given.
void ApplyOverrides(const StampOptions& options, StampSettings& settings) {
    if (options.outDir)
        settings.OutDir = *options.outDir;
    if (options.quality)
        settings.Compression = *options.quality;
    if (options.corner)
        settings.DatePos = *options.corner;
    if (options.color)
        settings.ColorDate = *options.color;
    if (options.font)
        settings.font = *options.font;
    if (options.dateFormat)
        settings.DateFormat = *options.dateFormat;
    if (options.timeFormat)
        settings.TimeFormat = *options.timeFormat;
    // These two flags can only switch off; without them the value of date.ini stands, whether on
    // or off.
    if (options.noDate)
        settings.ShowDate = false;
    if (options.noTime)
        settings.ShowTime = false;
    if (options.fixedDate) {
        // The date alone would not be enough: useOtherDate is handed to MakeDateChoice along with
        // it and has to be switched on too.
        settings.useOtherDate = true;
        settings.OtherDate = *options.fixedDate;
    }
    if (options.dateFallback)
        settings.DateFallback = *options.dateFallback;
    if (options.timeShift)
        settings.TimeShift = *options.timeShift;
    // The setting is a plain number; StampEdgeFromSetting turns it back into a StampEdge in
    // JobSettingsFrom.
    if (options.edge)
        settings.StampEdge = static_cast<std::int32_t>(*options.edge);
    if (options.keepExif)
        settings.KeepExif = *options.keepExif;
    if (options.lossless)
        settings.Lossless = *options.lossless;
}

// The resolution is a parameter because it comes from the command line and has no place in the
// settings.
StampJobSettings JobSettingsFrom(const StampSettings& settings, int pixelsPerInch) {
    StampJobSettings job;
    job.date = MakeDateChoice(
        settings.useOtherDate, settings.OtherDate,
        CreateDateTimeFormat(settings.ShowDate, settings.DateFormat, settings.ShowTime, settings.TimeFormat),
        settings.ShowDate, settings.DateFormat, settings.DateFallback);
    // Has to follow the assignment of job.date, which replaces the whole object and would wipe out
    // a shift set earlier. Text that ParseTimeShift cannot read leaves the default TimeShift.
    job.date.shift = ParseTimeShift(settings.TimeShift).value_or(TimeShift{});
    job.style = StampStyle{settings.DatePos, settings.ColorDate, settings.font,
                           StampEdgeFromSetting(settings.StampEdge)};
    // Only the low eight bits of the stored value count, as in the window.
    job.quality = static_cast<std::uint8_t>(settings.Compression);
    job.keepExif = settings.KeepExif;
    job.lossless = settings.Lossless;
    job.pixelsPerInch = pixelsPerInch;
    // Output paths are formed by plain joining, so without the separator "out" and "a.jpg" would
    // become "outa.jpg".
    job.outDir = WithTrailingSeparator(settings.OutDir);
    return job;
}

}  // namespace stampora::cli
