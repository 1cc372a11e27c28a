// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window program's command line, read with plain code before any window or display exists.

#include <optional>
#include <string>
#include <vector>

namespace stampora {

struct WindowCommandLine {
    enum class Action { Open, Help, Version, UsageError };
    Action action = Action::Open;
    std::optional<std::string> settingsFile;
    // The photos and folders to put in the list, in the order given, as absolute paths.
    std::vector<std::string> paths;
    // Ends the program as "Выход" does once the window is shown and the paths are in its list;
    // for the checks of an installed program. Not in the help.
    bool quitAfterStart = false;
    std::string error;  // the message of a usage error
};

// Reads the arguments after the program's name. A relative path is made absolute against the
// working folder; a photo or folder that is not there is a usage error.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string WindowUsage();

}  // namespace stampora
