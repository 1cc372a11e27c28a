// SPDX-License-Identifier: GPL-3.0-or-later
// stampora-cli info: prints, for each file, every field that the EXIF reader fills, so that a user
// can see why a photo gets no date.

#include "cli/commands.h"

#include "exif/exif.h"
#include "heif/heifpicture.h"
#include "jpeg/jpegfileio.h"
#include "jpeg/jpegpicture.h"
#include "pipeline/pipeline.h"
#include "xmp/xmpdates.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <string>

namespace stampora::cli {

// Reads the EXIF fields, the XMP date and the sidecar date of each named file and prints them as
// text lines or as one JSON array. RunInfo sorts the arguments, picks TextFields or JsonFields and
// calls ShowFile once per file. ShowFile brackets each file with Begin and End, and between them
// PrintInfo feeds the fields, one call each, to whichever sink it was given. The sinks share no
// base class: the templates need only the same Begin, call operator, Error and End from both. JSON
// output also needs one Finish after the last file.
const char* const kInfoUsage =
    "Usage: stampora-cli info [--json] [--] FILE...\n"
    "\n"
    "Reads the EXIF block of each JPEG file (or HEIF file: HEIC, HEIF, AVIF) as Stampora does\n"
    "and prints, per file, a block that\n"
    "begins with File=PATH and then gives every field the reader fills as one Name=value line,\n"
    "in the reader's order, then XmpDate (the date of the photo's own XMP block that is stamped\n"
    "when EXIF has none: exif:DateTimeOriginal, xmp:CreateDate or photoshop:DateCreated, as\n"
    "written) and SidecarDate (the same of its sidecar IMG_0001.JPG.xmp or IMG_0001.xmp), then a\n"
    "blank line. Numbers are decimal, ExifFound is 0 or 1. In\n"
    "paths and texts, control characters are written as \\xNN and a backslash as \\\\. A file\n"
    "that cannot be read gives the line error=MESSAGE after its File line.\n"
    "\n"
    "Options:\n"
    "  --json      print one JSON array instead, with one object per file: File, the fields\n"
    "              (ExifFound true or false, the whole-number fields as numbers, the others\n"
    "              as strings), or error for a file that cannot be read. Bytes that are not\n"
    "              UTF-8 are read as Latin-1.\n"
    "  -h, --help  show this text\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when some file failed, 2 for a usage error.\n";

namespace {

// One file's fields as Name=value lines.
class TextFields {
public:
    explicit TextFields(std::ostream& out) : out_(out) {}
    void Begin(const std::string& path) { out_ << "File=" << Escaped(path) << '\n'; }
    void operator()(const char* name, const std::string& text) {
        out_ << name << '=' << Escaped(text) << '\n';
    }
    // An argument of any integer type other than unsigned long would be ambiguous between this
    // overload and the bool one, which is why PrintInfo casts its numbers.
    void operator()(const char* name, unsigned long number) { out_ << name << '=' << number << '\n'; }
    void operator()(const char* name, bool flag) { out_ << name << '=' << (flag ? 1 : 0) << '\n'; }
    void Error(const std::string& message) { (*this)("error", message); }
    void End() { out_ << '\n'; }

private:
    std::ostream& out_;
};

// One file's fields as the members of a JSON object; the objects are the items of one array.
class JsonFields {
public:
    explicit JsonFields(std::ostream& out) : out_(out) {}
    void Begin(const std::string& path) {
        // The separator is written in front of an item, not behind it, so no comma is left
        // dangling after the last one. Two files give "[", the first object, ",", the second
        // object, and then the "]" of Finish.
        out_ << (first_ ? "[\n{" : ",\n{") << "\"File\": " << JsonString(path);
        first_ = false;
    }
    void operator()(const char* name, const std::string& text) { Name(name) << JsonString(text); }
    void operator()(const char* name, unsigned long number) { Name(name) << number; }
    void operator()(const char* name, bool flag) { Name(name) << (flag ? "true" : "false"); }
    void Error(const std::string& message) { (*this)("error", message); }
    // Only the brace is closed here; the line break comes from the next Begin or from Finish.
    void End() { out_ << '}'; }
    // Closes the array; an empty list still gives one.
    void Finish() { out_ << (first_ ? "[]\n" : "\n]\n"); }

private:
    // Each member starts with a comma, so Begin must have written "File" first. The name goes out
    // unescaped and therefore has to be a plain literal without quotes or backslashes.
    std::ostream& Name(const char* name) { return out_ << ", \"" << name << "\": "; }

    std::ostream& out_;
    bool first_ = true;
};

// The order of these calls is the order of the output in both forms, and the usage text promises
// the reader's order. A new field has to be added here to be shown at all.
template <typename Fields>
void PrintInfo(const ExifInfo& info, Fields& field) {
    field("ImageDescription", info.ImageDescription);
    field("Make", info.Make);
    field("Model", info.Model);
    field("Orientation", static_cast<unsigned long>(info.Orientation));
    field("OrientationName", info.OrientationName);
    field("RightsNotice", info.RightsNotice);
    field("ExifFound", info.ExifFound);
    field("DateTime", info.DateTime);
    field("DateTimeOriginal", info.DateTimeOriginal);
    field("DateTimeDigitized", info.DateTimeDigitized);
    field("UserComment", info.UserComment);
    field("ExposureTime", info.ExposureTime);
    field("FNumber", info.FNumber);
    field("ShutterSpeedValue", info.ShutterSpeedValue);
    field("ApertureValue", info.ApertureValue);
    field("MaxApertureValue", info.MaxApertureValue);
    field("ExposureProgram", static_cast<unsigned long>(info.ExposureProgram));
    field("ExposureProgramName", info.ExposureProgramName);
    field("PixelXDimension", static_cast<unsigned long>(info.PixelXDimension));
    field("PixelYDimension", static_cast<unsigned long>(info.PixelYDimension));
    field("XResolution", static_cast<unsigned long>(info.XResolution));
    field("YResolution", static_cast<unsigned long>(info.YResolution));
    field("MeteringMode", static_cast<unsigned long>(info.MeteringMode));
    field("MeteringModeName", info.MeteringModeName);
    field("LightSource", static_cast<unsigned long>(info.LightSource));
    field("LightSourceName", info.LightSourceName);
    field("Flash", static_cast<unsigned long>(info.Flash));
    field("FlashName", info.FlashName);
    field("ISOSpeedRatings", static_cast<unsigned long>(info.ISOSpeedRatings));
    field("Software", info.Software);
    field("Artist", info.Artist);
    field("CompressedBitsPerPixel", info.CompressedBitsPerPixel);
    field("ExifIFDPointer", static_cast<unsigned long>(info.ExifIFDPointer));
}

// A HEIF file's EXIF item (none: nothing found), or a JPEG file's EXIF block; and the date of its
// XMP block (empty when the file's header cannot be read).
void ReadPhotoExif(const std::string& path, TExif& exif, std::string& xmpDate) {
    if (!FileLooksLikeHeif(path)) {
        exif.ReadExif(path);
        // The XMP date is an extra for a JPEG file: when its segments cannot be loaded, the date
        // stays empty and the EXIF fields are still printed. A HEIF file that cannot be loaded has
        // no such catch, so there the exception reaches ShowFile and becomes the file's error.
        try {
            JpegPicture picture;
            picture.LoadFromFile(path);
            xmpDate = XmpPhotoDateOfSegments(picture.TakeSegments());
        } catch (const std::exception&) {}
        return;
    }
    HeifPicture heif;
    heif.Load(jpegfileio::ReadWholeFile(path), std::numeric_limits<std::uint64_t>::max());
    // ReadExifFromTiff is passed over when the file has no EXIF item, so the fields are cleared
    // first and PrintInfo then shows a reader that found nothing.
    exif.Clear();
    if (!heif.ExifTiff().empty())
        exif.ReadExifFromTiff(heif.ExifTiff().data(), heif.ExifTiff().size());
    // Segments needs this list as an argument; its contents are not printed by this command.
    std::vector<std::string> leftOut;
    xmpDate = XmpPhotoDateOfSegments(heif.Segments(leftOut));
}

// Prints one file's block; false when the file could not be read.
template <typename Fields>
bool ShowFile(const std::string& path, Fields& fields) {
    fields.Begin(path);
    bool read = false;
    // The reader passes over a missing file silently (the photo simply has no date); asked about
    // a file by name, the user is told that it is not there.
    if (!ExifPathExists(path)) {
        fields.Error("File not found");
    } else {
        TExif exif;
        try {
            std::string xmpDate;
            // All reading of the photo is done before the first field is printed, so a file that
            // fails here shows only File and error, not half a set of fields.
            ReadPhotoExif(path, exif, xmpDate);
            PrintInfo(exif.Info(), fields);
            fields("XmpDate", xmpDate);
            fields("SidecarDate", SidecarPhotoDate(path));
            read = true;
        } catch (const std::exception& e) {
            fields.Error(e.what());
        }
    }
    // Reached after a failure too, because the JSON object or the text block must be closed either
    // way.
    fields.End();
    return read;
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    bool options = true;
    bool json = false;
    for (const std::string& arg : args) {
        // Only the first "--" is an option; a later one is taken as a file name, as is everything
        // else behind the first.
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::cout << kInfoUsage;
            return kExitOk;
        } else if (options && arg == "--json") {
            json = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" fails the length test and falls through to the file names.
            std::cerr << "stampora-cli info: unknown option '" << Escaped(arg) << "'\n\n" << kInfoUsage;
            return kExitUsage;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::cerr << kInfoUsage;
        return kExitUsage;
    }

    bool allRead = true;
    if (json) {
        JsonFields fields(std::cout);
        // ShowFile stands on the left of && on purpose: the other way round, the first failure
        // would keep all later files from being read.
        for (const std::string& path : files) allRead = ShowFile(path, fields) && allRead;
        fields.Finish();
    } else {
        TextFields fields(std::cout);
        for (const std::string& path : files) allRead = ShowFile(path, fields) && allRead;
    }
    // A full disk or a closed output may show only when the buffer is written out, so the flush
    // has to come before the stream is tested. A failed write gives exit status 1 even when every
    // file was read.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "stampora-cli info: cannot write the output\n";
        return kExitFailed;
    }
    return allRead ? kExitOk : kExitFailed;
}

}  // namespace stampora::cli
