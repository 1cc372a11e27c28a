// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Locales that the tests compile themselves with localedef (from the sources of the `locales`
// package) into a temporary folder, and the environment that selects them through LOCPATH.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace stampora::testing {

// A folder of compiled locales, removed with the object.
class CompiledLocales {
public:
    CompiledLocales() {
        std::string pattern = (std::filesystem::temp_directory_path() / "stampora-locales-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
    }
    ~CompiledLocales() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    CompiledLocales(const CompiledLocales&) = delete;
    CompiledLocales& operator=(const CompiledLocales&) = delete;

    const std::string& Folder() const { return folder_; }

    // Compiles the locale source `input` with the character map `charmap`, unless done already;
    // returns its name ("nb_NO.UTF-8"). Throws when localedef made nothing.
    std::string Add(const std::string& input, const std::string& charmap) {
        const std::string name = input + "." + charmap;
        const std::string target = folder_ + "/" + name;
        if (std::filesystem::exists(target + "/LC_TIME"))
            return name;
        // -c: some sources draw warnings that are no concern here.
        const std::string command =
            "localedef -c -i '" + input + "' -f '" + charmap + "' '" + target + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        if (!std::filesystem::exists(target + "/LC_TIME"))
            throw std::runtime_error("localedef could not make " + name + " (status " +
                                     std::to_string(status) +
                                     "; are the sources of the locales package installed?)");
        return name;
    }

private:
    std::string folder_;
};

// Sets environment variables for its lifetime; an empty optional unsets one.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void Set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    // Only the given locale variables, the others unset, with the compiled locales in reach.
    void SelectLocales(const std::string& locpath, const std::map<std::string, std::string>& variables) {
        Set("LOCPATH", locpath);
        for (const char* name : {"LC_ALL", "LANG", "LANGUAGE", "LC_CTYPE", "LC_TIME", "LC_NUMERIC",
                                 "LC_MESSAGES", "LC_COLLATE", "LC_MONETARY"}) {
            const auto value = variables.find(name);
            Set(name, value == variables.end() ? std::nullopt : std::optional<std::string>(value->second));
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace stampora::testing
