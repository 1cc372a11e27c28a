// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the stamp's face with fontconfig: the face a name asks for, a documented stand-in for
// the Windows faces the settings name, or whatever fontconfig offers instead (which is told).

#include <string>
#include <string_view>

namespace stampora {

// What a face name found.
struct StampFace {
    std::string requested;  // the name as it counts: its first 31 characters ("" for the default)
    std::string family;     // the family of the face found
    std::string file;       // its file and the face's index within it
    int index = 0;
    // Neither the face asked for nor a documented stand-in for it: the stamp looks other than
    // the settings say, and the command line warns.
    bool substituted = false;
    bool operator==(const StampFace&) const = default;
};

// A face name as it counts: its first 31 characters (not bytes), as the system's font
// descriptions hold them.
std::string StampFaceName(std::string_view name);

// The face for `name` (first 31 characters; "" is the default sans-serif face): fontconfig's match
// for the family in the regular weight and upright, scalable. Results are kept per name for the
// process; fontconfig's configuration is read once, on first use, and only read afterwards.
// Throws std::runtime_error when fontconfig offers no face at all.
StampFace FindStampFace(std::string_view name);

// Whether `name` is one of the Windows faces the settings may name (the default "MS Sans Serif",
// the other faces of Windows' dialogs, and the faces fontconfig has metric-compatible aliases for:
// Arial, Times New Roman, Courier New, ...), or a generic family (sans-serif, serif, monospace),
// for which whatever fontconfig chooses is a documented stand-in. Case and blanks do not count.
bool IsDocumentedStandIn(std::string_view name);

}  // namespace stampora
