// stampora-cli info: prints, for each file, every field that the EXIF reader fills, so that a user
// can see why a photo gets no date.

#include "cli/commands.h"

#include "exif/exif.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace stampora::cli {

const char* const kInfoUsage =
    "Usage: stampora-cli info [--] FILE...\n"
    "\n"
    "Reads the EXIF block of each JPEG file as Stampora does and prints every field it\n"
    "fills as one Name=value line, in the reader's order, then a blank line. Numbers are\n"
    "decimal, ExifFound is 0 or 1. In texts, control characters are written as \\xNN\n"
    "and a backslash as \\\\. A file that cannot be read gives the line error=MESSAGE.\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when some file failed, 2 for a usage error.\n";

namespace {

class FieldPrinter {
public:
    explicit FieldPrinter(std::ostream& out) : out_(out) {}
    void operator()(const char* name, const std::string& text) {
        out_ << name << '=' << Escaped(text) << '\n';
    }
    void operator()(const char* name, unsigned long number) { out_ << name << '=' << number << '\n'; }

private:
    std::ostream& out_;
};

void PrintInfo(const ExifInfo& info, std::ostream& out) {
    FieldPrinter field(out);
    field("ImageDescription", info.ImageDescription);
    field("Make", info.Make);
    field("Model", info.Model);
    field("Orientation", info.Orientation);
    field("OrientationName", info.OrientationName);
    field("RightsNotice", info.RightsNotice);
    field("ExifFound", info.ExifFound ? 1ul : 0ul);
    field("DateTime", info.DateTime);
    field("DateTimeOriginal", info.DateTimeOriginal);
    field("DateTimeDigitized", info.DateTimeDigitized);
    field("UserComment", info.UserComment);
    field("ExposureTime", info.ExposureTime);
    field("FNumber", info.FNumber);
    field("ShutterSpeedValue", info.ShutterSpeedValue);
    field("ApertureValue", info.ApertureValue);
    field("MaxApertureValue", info.MaxApertureValue);
    field("ExposureProgram", info.ExposureProgram);
    field("ExposureProgramName", info.ExposureProgramName);
    field("PixelXDimension", info.PixelXDimension);
    field("PixelYDimension", info.PixelYDimension);
    field("XResolution", info.XResolution);
    field("YResolution", info.YResolution);
    field("MeteringMode", info.MeteringMode);
    field("MeteringModeName", info.MeteringModeName);
    field("LightSource", info.LightSource);
    field("LightSourceName", info.LightSourceName);
    field("Flash", info.Flash);
    field("FlashName", info.FlashName);
    field("ISOSpeedRatings", info.ISOSpeedRatings);
    field("Software", info.Software);
    field("Artist", info.Artist);
    field("CompressedBitsPerPixel", info.CompressedBitsPerPixel);
    field("ExifIFDPointer", info.ExifIFDPointer);
}

// Prints one file's block; false when the file could not be read.
bool ShowFile(const std::string& path, std::ostream& out) {
    // The reader passes over a missing file silently (the photo simply has no date); asked about
    // a file by name, the user is told that it is not there.
    if (!ExifPathExists(path)) {
        out << "error=File not found\n\n";
        return false;
    }
    TExif exif;
    try {
        exif.ReadExif(path);
    } catch (const std::exception& e) {
        out << "error=" << Escaped(e.what()) << "\n\n";
        return false;
    }
    PrintInfo(exif.Info(), out);
    out << '\n';
    return true;
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    bool options = true;
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::cout << kInfoUsage;
            return kExitOk;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::cerr << "stampora-cli info: unknown option '" << arg << "'\n\n" << kInfoUsage;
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
    for (const std::string& path : files) allRead = ShowFile(path, std::cout) && allRead;
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "stampora-cli info: cannot write the output\n";
        return kExitFailed;
    }
    return allRead ? kExitOk : kExitFailed;
}

}  // namespace stampora::cli
