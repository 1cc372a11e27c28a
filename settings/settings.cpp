// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include "settings/inifile.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace stampora {

namespace {

constexpr const char* kSection = "options";

#ifndef _WIN32
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return entry->pw_dir;
    return {};
}
#endif

}  // namespace

std::string StampSettings::DefaultOutDir() {
#ifdef _WIN32
    return "C:\\Photos\\";
#else
    std::string home = HomeFolder();
    if (home.empty())
        return "Photos/";  // no home at all: in the working folder
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home == "/" ? "/Photos/" : home + "/Photos/";
#endif
}

std::string SettingsFilePath(const std::string& programFolder) {
    namespace fs = std::filesystem;
    const fs::path beside = fs::path(programFolder) / "date.ini";
    std::error_code error;
    if (fs::is_regular_file(beside, error))
        return beside.string();
    fs::path config;
    // Relative values are to be ignored (the XDG base directory rules).
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute()) {
        config = xdg;
    } else {
#ifndef _WIN32
        const std::string home = HomeFolder();
#else
        const std::string home;
#endif
        if (home.empty())
            return beside.string();
        config = fs::path(home) / ".config";
    }
    return (config / "stampora" / "date.ini").lexically_normal().string();
}

std::string SettingsFilePath() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    if (error || folder.empty()) {
        // Without /proc, the working folder is the best guess for the executable's.
        folder = fs::current_path(error);
        if (error)
            folder = ".";
    }
    return SettingsFilePath(folder.string());
}

void LoadINI(const std::string& iniPath, StampSettings& settings) {
    const IniFile ini(iniPath);
    settings.DatePos = ini.ReadString(kSection, "DatePos", "rightbottom");
    settings.ColorDate = ini.ReadInteger(kSection, "ColorDate", 255);
    settings.Compression = ini.ReadInteger(kSection, "Compression", 100);
    settings.font = ini.ReadString(kSection, "font", "MS Sans Serif");
    // All eight low bits are kept, also those that no style uses.
    settings.FontStyle = static_cast<std::uint8_t>(
        static_cast<std::uint32_t>(ini.ReadInteger(kSection, "FontStyle", 0)) & 0xFFu);
    settings.ShowDate = ini.ReadBool(kSection, "ShowDate", true);
    settings.ShowTime = ini.ReadBool(kSection, "ShowTime", true);
    settings.DateFormat = ini.ReadString(kSection, "DateFormat", "dd.mm.yyyy");
    settings.TimeFormat = ini.ReadString(kSection, "TimeFormat", "hh:nn");
    settings.useOtherDate = ini.ReadBool(kSection, "useOtherDate", false);
    settings.OtherDate = ini.ReadString(kSection, "OtherDate", settings.OtherDate);
    settings.OutDir = ini.ReadString(kSection, "OutDir", StampSettings::DefaultOutDir());
    settings.DateFallback = ini.ReadString(kSection, "DateFallback", "none");
    settings.StampEdge = ini.ReadInteger(kSection, "StampEdge", 0);
    settings.KeepExif = ini.ReadBool(kSection, "KeepExif", true);
    settings.Language = ini.ReadString(kSection, "Language", "");
    settings.Lossless = ini.ReadBool(kSection, "Lossless", false);
    settings.SkipFailedPhotos = ini.ReadBool(kSection, "SkipFailedPhotos", false);
    settings.TimeShift = ini.ReadString(kSection, "TimeShift", "");
}

void SaveToINI(const std::string& iniPath, const StampSettings& settings) {
    // The configuration folder is made on the first save. A folder that cannot be made shows as
    // the first key's write error.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(iniPath).parent_path(), ignored);
    const auto writeKeys = [&](auto& ini) {
        ini.WriteString(kSection, "DatePos", settings.DatePos);
        ini.WriteInteger(kSection, "ColorDate", settings.ColorDate);
        ini.WriteInteger(kSection, "Compression", settings.Compression);
        ini.WriteString(kSection, "font", settings.font);
        ini.WriteInteger(kSection, "FontStyle", settings.FontStyle);
        ini.WriteBool(kSection, "ShowDate", settings.ShowDate);
        ini.WriteBool(kSection, "ShowTime", settings.ShowTime);
        ini.WriteString(kSection, "DateFormat", settings.DateFormat);
        ini.WriteString(kSection, "TimeFormat", settings.TimeFormat);
        ini.WriteBool(kSection, "useOtherDate", settings.useOtherDate);
        ini.WriteString(kSection, "OtherDate", settings.OtherDate);
        ini.WriteString(kSection, "OutDir", settings.OutDir);
        ini.WriteString(kSection, "DateFallback", settings.DateFallback);
        ini.WriteInteger(kSection, "StampEdge", settings.StampEdge);
        ini.WriteBool(kSection, "KeepExif", settings.KeepExif);
        ini.WriteString(kSection, "Language", settings.Language);
        ini.WriteBool(kSection, "Lossless", settings.Lossless);
        ini.WriteBool(kSection, "SkipFailedPhotos", settings.SkipFailedPhotos);
        ini.WriteString(kSection, "TimeShift", settings.TimeShift);
    };
    // Every key in one write: each write of a file is made durable, which takes long on a busy disk,
    // and the program's exit waits for it.
    IniFile file(iniPath);
    try {
        file.Update([&](IniText& text) { writeKeys(text); });
        return;
    } catch (const std::runtime_error&) {}
    // Refused (a full disk, a size limit): one key at a time, so that the write stops at the key that
    // does not fit with the keys before it written, and says so.
    writeKeys(file);
}

}  // namespace stampora
