// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandline.h"

#include <filesystem>
#include <system_error>

namespace stampora {

namespace {

namespace fs = std::filesystem;

// The full path of `arg`: absolute, without "." and ".." steps or a trailing separator.
std::string FullPath(const std::string& arg) {
    // The error_code overload keeps a working folder that can't be read from throwing; the
    // argument is then used as it was given.
    std::error_code error;
    fs::path path = fs::absolute(arg, error);
    if (error)
        path = arg;
    // This works on the text alone: symbolic links are not followed, so "link/.." becomes the
    // folder that holds the link.
    path = path.lexically_normal();
    // A normalised "/home/a/photos/" ends in an empty file name, and its parent is
    // "/home/a/photos". The root "/" has no relative part and stays as it is.
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path.string();
}

}  // namespace

std::string WindowUsage() {
    return "Usage: stampora [OPTIONS] [PHOTO|FOLDER...]\n"
           "\n"
           "Opens the Stampora window, which prints each photo's shooting date onto JPEG\n"
           "photographs. Each PHOTO given is put in the photo list as \"Добавить фото\" adds it;\n"
           "each FOLDER adds its photos (*.jpg, *.heic, *.heif, *.avif) as \"Добавить каталог\" does.\n"
           "\n"
           "The settings are kept in date.ini beside the program when there is one, else in\n"
           "$XDG_CONFIG_HOME/stampora/date.ini (~/.config/stampora/date.ini), made at the first\n"
           "exit. stampora-cli reads the same file.\n"
           "\n"
           "Options:\n"
           "  --settings FILE  read the settings from FILE and save them there at exit\n"
           "  -h, --help       show this help and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "Exit status: 0, or 2 for a usage error.\n";
}

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
    WindowCommandLine line;
    // Returns a copy of `line` with the paths emptied, so a usage error carries no half-read list.
    const auto fail = [&line](std::string message) {
        line.action = WindowCommandLine::Action::UsageError;
        line.error = std::move(message);
        line.paths.clear();
        return line;
    };
    // Paths wait here until all options are read, so "missing.jpg --help" still shows the help.
    std::vector<std::string> given;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as paths, and after "--" everything does. The
        // empty one then fails the existence check below.
        if (!options || arg.empty() || arg[0] != '-' || arg == "-") {
            given.push_back(arg);
        } else if (arg == "--") {
            options = false;
        } else if (arg == "-h" || arg == "--help") {
            line.action = WindowCommandLine::Action::Help;
            return line;
        } else if (arg == "--version") {
            line.action = WindowCommandLine::Action::Version;
            return line;
        } else if (arg == "--quit-after-start") {
            line.quitAfterStart = true;
        } else if (arg == "--settings" || arg.rfind("--settings=", 0) == 0) {
            std::string value;
            if (arg == "--settings") {
                if (i + 1 == args.size())
                    return fail("option '--settings' needs a file name");
                // The next argument is taken whatever it looks like: "--settings --help" names a
                // file called "--help".
                value = args[++i];
            } else {
                value = arg.substr(std::string("--settings=").size());
            }
            // Catches both "--settings=" and an empty argument after "--settings".
            if (value.empty())
                return fail("option '--settings' needs a file name");
            // When the option is repeated, the last file wins.
            line.settingsFile = FullPath(value);
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }
    for (const std::string& arg : given) {
        std::error_code error;
        // A path that can't be examined also gives false here, and so ends in the same usage error
        // as a missing one.
        if (!fs::exists(arg, error))
            return fail("no photo or folder '" + arg + "'");
        line.paths.push_back(FullPath(arg));
    }
    return line;
}

}  // namespace stampora
