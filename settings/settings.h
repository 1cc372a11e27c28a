// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings record and its file date.ini. No window toolkit here.

#include <cstdint>
#include <string>

namespace stampora {

// Every setting of the program, in the order of the keys of date.ini.
struct StampSettings {
    std::string DatePos = "rightbottom";
    std::int32_t ColorDate = 255;  // 0x00BBGGRR, or a system colour when negative
    std::int32_t Compression = 100;
    std::string font = "MS Sans Serif";
    std::uint8_t FontStyle = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    bool ShowDate = true;
    bool ShowTime = true;
    std::string DateFormat = "dd.mm.yyyy";
    std::string TimeFormat = "hh:nn";
    bool useOtherDate = false;
    std::string OtherDate;
    std::string OutDir = DefaultOutDir();
    // Where to find a date for a photo without a shooting date: "none", "name" (the EXIF block's
    // other dates, then the file name) or "mtime" (as "name", then the file's modification time).
    // Any other text counts as "none".
    std::string DateFallback = "none";
    // What sets the date off from the picture: 0 nothing, 1 an outline, 2 a shadow. Any other
    // number is kept as read and draws as 0.
    std::int32_t StampEdge = 0;
    // Whether a stamped photo keeps the original's EXIF, XMP and IPTC blocks (made to fit it).
    bool KeepExif = true;
    // The window's language: "ru", "en", or anything else (empty by default) to follow the
    // system. Kept as read.
    std::string Language = {};
    // Whether a photo is stamped by changing only the picture's blocks under the date (its own
    // quality, sampling and orientation kept) instead of being encoded anew at Compression.
    bool Lossless = false;
    // What the window's run does with a photo that fails: stop there (false) or mark it in the
    // list, leave it there and go on with the next one (true).
    bool SkipFailedPhotos = false;
    // How far the camera's clock was off, as ParseTimeShift reads it ("+1:30", "-1d 3:00"); empty
    // or "0" for none. Kept as read; a text that is no shift counts as none.
    std::string TimeShift = {};

    static std::string DefaultOutDir();  // $HOME/Photos/ here, C:\Photos\ on Windows

    bool operator==(const StampSettings&) const = default;
};

// The settings file of a program whose executable lies in `programFolder`: the date.ini in that
// folder when one is there (a portable copy carries its settings with it); otherwise date.ini in
// the folder "stampora" of the user's configuration folder, $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config. Where a file is decides, never whether a folder can be
// written. Without any home folder, the date.ini in `programFolder`.
std::string SettingsFilePath(const std::string& programFolder);

// The settings file of the running executable, as above.
std::string SettingsFilePath();

// Fills every field from the file at `iniPath`, or from the defaults. OtherDate's
// default is the value the record holds when loading starts. Never fails.
void LoadINI(const std::string& iniPath, StampSettings& settings);

// Writes every field in key order, making the file's folder first when it is missing. Throws
// std::runtime_error "Unable to write to <iniPath>" at the first key that cannot be written; the keys before
// it are in the file.
void SaveToINI(const std::string& iniPath, const StampSettings& settings);

}  // namespace stampora
