#pragma once
// The EXIF reader: finds a JPEG file's EXIF block and reads the camera's tags. No window toolkit here.

#include <cstdint>
#include <string>

namespace stampora {

// The values read from one file, in the order of the reader's fields.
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
    // ... the rest of the fields follow (the reader's implementation completes this list)
};

class TExif {
public:
    // Reads the EXIF data of the file at `path` into Info(). Throws std::runtime_error
    // with the reader's message ("File not found", "Read beyond end of file", ...).
    void ReadExif(const std::string& path);
    const ExifInfo& Info() const { return info_; }

private:
    ExifInfo info_;
};

}  // namespace stampora
