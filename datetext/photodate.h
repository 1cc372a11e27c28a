// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a photo's stamped date comes from: the shooting date of its EXIF block, or, for a photo
// without one and when the user asks for it, the EXIF block's other dates, a date in the file
// name or the file's modification time. No window toolkit here.

#include "datetext/datetext.h"
#include "datetext/timeshift.h"

#include <optional>
#include <string>
#include <string_view>

namespace stampora {

// What to stamp on a photo that has no shooting date (the setting DateFallback).
enum class DateFallbackMode {
    None,   // nothing
    Name,   // EXIF DateTimeDigitized, then EXIF DateTime, then a date in the file name
    Mtime,  // as Name, then the file's modification time
};

// "none", "name", "mtime"; nothing for any other text.
std::optional<DateFallbackMode> ParseDateFallback(std::string_view text);
const char* DateFallbackName(DateFallbackMode mode);

// Where a stamped date came from.
enum class DateSource {
    None,           // no date stamped: none found, or none wanted (an empty format)
    Exif,           // EXIF DateTimeOriginal, the shooting date
    ExifDigitized,  // EXIF DateTimeDigitized
    ExifDateTime,   // EXIF DateTime (IFD0), the time the file was last written by its maker
    Xmp,            // the photo's own XMP block
    Sidecar,        // an XMP sidecar beside the photo
    FileName,
    FileTime,  // the file's modification time
    Fixed,     // the user's fixed date
};

// A date found outside DateTimeOriginal; some sources give the day alone.
struct FoundDate {
    DateTime value;
    bool hasTime = true;
    bool operator==(const FoundDate&) const = default;
};

// The date written in a file name as cameras, phones, messengers and screenshot tools write it
// ("IMG_20230105_142233.jpg", "PXL_20230105_142233123.jpg", "IMG-20230105-WA0001.jpg",
// "Screenshot_2023-01-05-14-22-33.jpg", "2023-01-05 14.22.33.jpg",
// "WhatsApp Image 2023-01-05 at 14.22.33.jpeg", "photo_2023-01-05_14-22-33.jpg", ...). Only the
// part after the last '/' is looked at. The first date that exists (years 1900 to 2099) counts; a
// time that follows it and does not exist leaves the day alone.
std::optional<FoundDate> DateFromFileName(std::string_view path);

// The file's modification time in local time; nothing when it cannot be read.
std::optional<DateTime> FileModifiedLocal(const std::string& path);

// The date texts of a photo's EXIF block, as the EXIF reader gives them, and its XMP dates as
// written (XmpPhotoDate: exif:DateTimeOriginal, xmp:CreateDate or photoshop:DateCreated).
struct PhotoExifDates {
    bool exifFound = false;
    std::string dateTimeOriginal;
    std::string dateTimeDigitized;
    std::string dateTime;
    std::string xmpDate;      // of the photo's own XMP block
    std::string sidecarDate;  // of its sidecar (SidecarPhotoDate)
};

struct PhotoDateText {
    std::string text;
    DateSource source = DateSource::None;
    bool operator==(const PhotoDateText&) const = default;
};

// The text stamped on the photo at `path` and where its date came from, tried in this order:
// - the sidecar's date: one that differs from the camera's (the EXIF shooting date, else the
//   photo's XMP date; any date when the photo has none) is a correction, stamped as it is; one
//   equal to it is the camera's, moved by `shift`;
// - the EXIF shooting date, taken as DateTextFromExif takes it (an unreadable one raises the
//   error);
// - the photo's own XMP date;
// - the fallback's sources in turn.
// An unreadable or unset value in a source passes on to the next. Every date but a sidecar's
// correction comes from the camera's clock and is moved by `shift` (a day alone by its years,
// months and days). A date found with its time is formatted with `dateTimeFormat`; a day alone
// with `dateOnlyFormat` (the date part of the format alone), so that no false midnight is
// stamped. An empty `dateTimeFormat` means no date is wanted: nothing is looked up.
PhotoDateText DateTextForPhoto(const PhotoExifDates& exif, const std::string& path, DateFallbackMode fallback,
                               const std::string& dateTimeFormat, const std::string& dateOnlyFormat,
                               DateTextContext& context, const TimeShift& shift = {});

}  // namespace stampora
