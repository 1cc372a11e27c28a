#pragma once
// Photos made by the tests: small JPEGs with natural-looking content and an optional EXIF block.

#include <cstdint>
#include <string>
#include <vector>

namespace stampora::testing {

struct PhotoSpec {
    int width = 64;
    int height = 48;
    bool grayscale = false;
    bool progressive = false;
    int quality = 90;
    std::string dateTimeOriginal;  // empty: no DateTimeOriginal tag
    int orientation = 0;           // 0: no Orientation tag
    bool exif = true;              // false: no EXIF block at all
    std::string dateTimeDigitized; // empty: no DateTimeDigitized tag
    std::string dateTime;          // empty: no DateTime tag (IFD0)
};

// JPEG bytes for the given PhotoSpec. The picture is a smooth gradient with some texture, the same for
// the same spec.
std::vector<std::uint8_t> MakePhoto(const PhotoSpec& spec);

// An EXIF APP1 segment (marker included) in little-endian order; an empty text leaves its tag out.
std::vector<std::uint8_t> MakeExifSegment(const std::string& dateTimeOriginal, int orientation,
                                          const std::string& dateTimeDigitized = {}, const std::string& dateTime = {});

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Sets a file's modification (and access) time to the given local time; throws when it cannot.
void SetModifiedLocal(const std::string& path, int year, int month, int day, int hour, int minute, int second);
std::vector<std::uint8_t> ReadFile(const std::string& path);

// A fresh empty folder under the system's temporary folder; removed by RemoveTree.
std::string MakeTempFolder(const std::string& stem = "stampora-test");
void RemoveTree(const std::string& path);

}  // namespace stampora::testing
