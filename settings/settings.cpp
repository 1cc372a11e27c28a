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

std::string SettingsFilePath() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    if (error || folder.empty()) {
        // Without /proc, the working folder is the best guess for the executable's.
        folder = fs::current_path(error);
        if (error)
            return "date.ini";
    }
    return (folder / "date.ini").string();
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
}

void SaveToINI(const std::string& iniPath, const StampSettings& settings) {
    IniFile ini(iniPath);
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
}

}  // namespace stampora
