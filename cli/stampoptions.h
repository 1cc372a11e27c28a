// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arguments of `stampora-cli stamp`: its options, the colour names, and how the options
// override the settings read from date.ini. No window toolkit here.

#include "settings/settings.h"
#include "draw/colornames.h"
#include "jpeg/jpegreason.h"
#include "pipeline/pipeline.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace stampora::cli {

// A bad option or option value; the message is for the user, without the command's name.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The language of the reason given after a JPEG error's number: the setting Language of date.ini
// ("ru", "en"), else the language of the locale the environment names for messages (LC_ALL,
// LC_MESSAGES, LANG: the first one set and not empty; "ru_RU.UTF-8" is Russian), else English
// (C and POSIX included).
ReasonLanguage MessageLanguage(const std::string& setting);

// A colour as a user may write it: a name of StampColorList() (letter case and blanks ignored),
// "#RRGGBB", or the number as date.ini stores it (decimal, or hexadecimal after "0x").
std::optional<std::int32_t> ParseStampColor(const std::string& text);

struct StampOptions {
    bool help = false;
    std::optional<std::string> settingsFile;
    std::optional<std::string> outDir;
    std::optional<int> quality;
    std::optional<std::string> corner;
    std::optional<std::int32_t> color;
    std::optional<std::string> font;
    std::optional<std::string> dateFormat;
    std::optional<std::string> timeFormat;
    bool noDate = false;
    bool noTime = false;
    std::optional<std::string> fixedDate;     // dd.mm.yyyy, checked
    std::optional<std::string> dateFallback;  // none, name or mtime, checked
    std::optional<std::string> timeShift;     // read by ParseTimeShift, checked
    std::optional<StampEdge> edge;
    std::optional<bool> keepExif;  // the last of --keep-exif and --no-keep-exif
    std::optional<bool> lossless;  // the last of --lossless and --no-lossless
    int pixelsPerInch = 96;
    int jobs = 0;                // 0: one per core
    int maxMemoryMegabytes = 0;  // the memory budget of all workers together; 0: from the machine's memory
    bool recursive = false;
    bool dryRun = false;
    bool inPlace = false;                // an output may be one of the photos themselves
    bool overwrite = false;              // an output may be an existing file that is no photo of the run
    std::string nameSuffix;              // put before each output name's extension
    std::vector<std::string> listFiles;  // --files-from, in the order given; "-" for standard input
    bool nulSeparated = false;           // the lists' names end with NUL rather than a line break
    bool quiet = false;
    // Outputs keep each photo's folder relative to this one under the output folder.
    std::optional<std::string> relativeTo;
    bool skipExisting = false;  // a photo whose output is there already (or that we stamped) is skipped
    std::vector<std::string> paths;
};

inline constexpr int kMaxJobs = 256;

// Every option `stamp` takes, as its help text and completion name it: "--out", "-j", ...
std::vector<std::string> StampOptionNames();

// Parses the arguments that follow "stamp". Options and paths may come in any order; "--" ends
// the options. Throws UsageError for an unknown option, a missing or bad value, or neither a PATH
// nor a list of them (unless --help was given).
StampOptions ParseStampOptions(const std::vector<std::string>& args);

// The names of a --files-from list: one per line, or each ended by NUL when `nulSeparated`
// (a missing last terminator is fine). Empty names are left out; nothing else is changed.
std::vector<std::string> SplitPathList(const std::string& text, bool nulSeparated);

// "WHAT needs a time shift such as +1:30, ... not 'VALUE'".
std::string TimeShiftError(const std::string& what, const std::string& value);

// Overrides the settings that the options name; the others keep what date.ini gave.
void ApplyOverrides(const StampOptions& options, StampSettings& settings);

// What the pipeline needs for every photo, taken from the settings as the window takes them:
// the combined date/time format, the style, the quality's low eight bits, the output folder
// with its trailing separator.
StampJobSettings JobSettingsFrom(const StampSettings& settings, int pixelsPerInch);

}  // namespace stampora::cli
