// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The EXIF reader: finds a JPEG file's EXIF block and reads the camera's tags. No window toolkit here.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace stampora {

// The values read from one file, in the order of the reader's fields. Texts are taken byte for
// byte from the file; an empty text means the tag was absent or its value unreadable.
struct ExifInfo {
    std::string ImageDescription;
    std::string Make;
    std::string Model;
    std::uint8_t Orientation = 0;
    std::string OrientationName;
    std::string RightsNotice;
    bool ExifFound = false;
    std::string DateTime;
    std::string DateTimeOriginal;
    std::string DateTimeDigitized;
    std::string UserComment;
    std::string ExposureTime;
    std::string FNumber;
    std::string ShutterSpeedValue;
    std::string ApertureValue;
    std::string MaxApertureValue;
    std::uint8_t ExposureProgram = 0;
    std::string ExposureProgramName;
    std::uint32_t PixelXDimension = 0;
    std::uint32_t PixelYDimension = 0;
    std::uint32_t XResolution = 0;
    std::uint32_t YResolution = 0;
    std::uint8_t MeteringMode = 0;
    std::string MeteringModeName;
    std::uint8_t LightSource = 0;
    std::string LightSourceName;
    std::uint8_t Flash = 0;
    std::string FlashName;
    std::uint16_t ISOSpeedRatings = 0;
    std::string Software;
    std::string Artist;
    std::string CompressedBitsPerPixel;
    std::uint32_t ExifIFDPointer = 0;

    bool operator==(const ExifInfo&) const = default;
};

// A failure to open or read the file. what() is the message shown to the user; ErrorCode() is the
// operating system's errno, or one of the codes below.
class ExifIoError : public std::runtime_error {
public:
    // "Read beyond end of file": a read yielded fewer bytes than asked for.
    static constexpr int kReadBeyondEnd = 100;

    ExifIoError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int ErrorCode() const { return code_; }

private:
    int code_;
};

class TExif {
public:
    TExif() = default;

    // Sets every text to empty, every number to 0 and ExifFound to false.
    void Clear();

    // Reads the EXIF data of the file at `path` into Info(). When nothing exists at `path`,
    // returns at once and leaves Info() as it was. Otherwise starts from Clear(); throws
    // ExifIoError with the reader's message ("File not found", "Read beyond end of file",
    // "Not a regular file", ...) and then Info() keeps what was read up to the failure.
    void ReadExif(const std::string& path);

    // The same reader over bytes held in memory: results and failures are those that ReadExif
    // gives for a file holding these bytes.
    void ReadExifFromMemory(const std::uint8_t* data, std::size_t size);

    // The same reader over bare TIFF data, an EXIF block without the JPEG file around it (a HEIF
    // file's EXIF item): offsets count from the data's first byte, and ExifFound is true whatever
    // the data holds. Fails as ReadExifFromMemory does.
    void ReadExifFromTiff(const std::uint8_t* data, std::size_t size);

    const ExifInfo& Info() const { return info_; }

private:
    ExifInfo info_;
};

// False when nothing exists at `path` (or a folder on the way is missing): the case in which
// ReadExif returns without reading or changing anything.
bool ExifPathExists(const std::string& path);

}  // namespace stampora
