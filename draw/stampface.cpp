// SPDX-License-Identifier: GPL-3.0-or-later
#include "draw/stampface.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace stampora {

namespace {

constexpr std::size_t kFaceNameLength = 31;

// The Windows faces the settings may name, and the generic families. fontconfig's own rules give
// each its stand-in: the metric-compatible Liberation, Carlito, Caladea or Gelasio faces where
// they are installed, the default sans-serif (serif, monospace) face otherwise.
constexpr const char* kStandInNames[] = {
    // Windows' dialog faces; the first is the settings' default.
    "MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "MS Serif", "System", "Tahoma",
    "Segoe UI", "Verdana",
    // Faces with metric-compatible aliases in fontconfig's configuration.
    "Arial", "Arial Narrow", "Helvetica", "Helvetica Narrow", "Times New Roman", "Times", "Courier New",
    "Courier", "Calibri", "Cambria", "Georgia",
    // Generic families.
    "sans-serif", "sans", "serif", "monospace", "mono"};

// Family names compare as fontconfig compares them: without case and blanks.
std::string FoldedName(std::string_view name) {
    std::string folded;
    for (const char c : name)
        if (c != ' ')
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// fontconfig's configuration and font list, read once for the process.
FcConfig* Configuration() {
    static FcConfig* const config = [] {
        FcConfig* loaded = FcInitLoadConfigAndFonts();
        if (loaded == nullptr)
            throw std::runtime_error("Cannot read the font configuration");
        return loaded;
    }();
    return config;
}

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

StampFace Match(const std::string& requested) {
    FcConfig* config = Configuration();
    Pattern pattern(FcPatternCreate());
    if (!pattern)
        throw std::bad_alloc();
    const std::string family = requested.empty() ? std::string("sans-serif") : requested;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(config, pattern.get(), &result));
    FcChar8* file = nullptr;
    FcChar8* matchedFamily = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetString(match.get(), FC_FAMILY, 0, &matchedFamily) != FcResultMatch)
        throw std::runtime_error("No font is installed for the date");
    StampFace face;
    face.requested = requested;
    face.family = reinterpret_cast<const char*>(matchedFamily);
    face.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &face.index) != FcResultMatch)
        face.index = 0;
    // A face may carry several family names (its own and localised ones): any of them counts.
    bool asked = requested.empty() || IsDocumentedStandIn(requested);
    for (int i = 0; !asked && FcPatternGetString(match.get(), FC_FAMILY, i, &matchedFamily) == FcResultMatch;
         ++i)
        asked = FoldedName(reinterpret_cast<const char*>(matchedFamily)) == FoldedName(requested);
    face.substituted = !asked;
    return face;
}

}  // namespace

std::string StampFaceName(std::string_view name) {
    std::size_t end = 0;
    for (std::size_t characters = 0; end < name.size() && characters < kFaceNameLength; ++characters) {
        ++end;  // a lead byte, then its continuation bytes
        while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0u) == 0x80u) ++end;
    }
    return std::string(name.substr(0, end));
}

bool IsDocumentedStandIn(std::string_view name) {
    const std::string folded = FoldedName(name);
    for (const char* standIn : kStandInNames)
        if (FoldedName(standIn) == folded)
            return true;
    return false;
}

StampFace FindStampFace(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, StampFace> found;
    const std::string requested = StampFaceName(name);
    std::lock_guard lock(mutex);
    if (const auto it = found.find(requested); it != found.end())
        return it->second;
    return found.emplace(requested, Match(requested)).first->second;
}

}  // namespace stampora
