// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Photos made by the tests: small JPEGs with natural-looking content and an optional EXIF block.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace stampora::testing {

struct PhotoSpec {
    int width = 64;
    int height = 48;
    bool grayscale = false;
    bool progressive = false;
    int quality = 90;
    std::string dateTimeOriginal{};   // empty: no DateTimeOriginal tag
    int orientation = 0;              // 0: no Orientation tag
    bool exif = true;                 // false: no EXIF block at all
    std::string dateTimeDigitized{};  // empty: no DateTimeDigitized tag
    std::string dateTime{};           // empty: no DateTime tag (IFD0)
};

// How EncodeJpeg writes a picture.
struct JpegEncoding {
    int quality = 75;
    bool progressive = false;
    bool fullChroma = false;           // colour without chroma subsampling (4:4:4)
    bool jfif = true;                  // false: no JFIF APP0 segment even for gray or RGB
    bool arithmetic = false;           // arithmetic coding in place of Huffman coding
    int restartInterval = 0;           // MCUs between restart markers; 0: none
    bool optimizeCoding = false;       // Huffman tables made for the picture
    bool rgbColorSpace = false;        // three components stored as RGB, not YCbCr
    std::vector<std::uint8_t> app1{};  // an APP1 segment's payload (no marker, no length) after APP0
    // Further segments after it, in order: marker (0xE2 for APP2, ...) and payload.
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> segments{};
    std::vector<std::uint8_t> trailer{};  // bytes after the end of image (a camera's preview)
};

// Fills row `y` of the picture: `width` pixels of `components` samples each.
using RowFiller = std::function<void(int y, std::uint8_t* row)>;

// The one libjpeg encoder of the tests, the benchmark and the fuzz seeds. `components` is 1
// (gray), 3 (RGB) or 4 (CMYK). Throws std::runtime_error when libjpeg refuses.
std::vector<std::uint8_t> EncodeJpeg(int width, int height, int components, const RowFiller& fillRow,
                                     const JpegEncoding& encoding);

// JPEG bytes for the given PhotoSpec. The picture is a smooth gradient with some texture, the same for
// the same spec.
std::vector<std::uint8_t> MakePhoto(const PhotoSpec& spec);
// The same picture and EXIF block encoded as `encoding` says (the quality and progressive flag in
// `spec` are not used).
std::vector<std::uint8_t> MakePhoto(const PhotoSpec& spec, const JpegEncoding& encoding);

// An EXIF APP1 segment (marker included) in little-endian order; an empty text leaves its tag out.
std::vector<std::uint8_t> MakeExifSegment(const std::string& dateTimeOriginal, int orientation,
                                          const std::string& dateTimeDigitized = {},
                                          const std::string& dateTime = {});

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Sets a file's modification (and access) time to the given local time; throws when it cannot.
void SetModifiedLocal(const std::string& path, int year, int month, int day, int hour, int minute,
                      int second);
std::vector<std::uint8_t> ReadFile(const std::string& path);

// A fresh empty folder under the system's temporary folder; removed by RemoveTree.
std::string MakeTempFolder(const std::string& stem = "stampora-test");
void RemoveTree(const std::string& path);

}  // namespace stampora::testing
