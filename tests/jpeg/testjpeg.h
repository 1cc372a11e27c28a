// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures for the JPEG tests: small JPEGs made here with libjpeg, a reader that looks at what
// an encoder wrote, and a temporary folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace stampora::test {

enum class Kind { Colour444, Colour420, Gray, Cmyk };

struct Rgb {
    int red = 0, green = 0, blue = 0;
};

// The picture every fixture holds: red grows to the right, green downwards, blue is fixed;
// gray fixtures hold the mean of the three.
Rgb PatternAt(int x, int y, int width, int height);
int GrayAt(int x, int y, int width, int height);

std::vector<std::uint8_t> MakeJpeg(int width, int height, Kind kind, bool progressive, int quality = 95);

// What libjpeg reads back from an encoded file.
struct ReadBack {
    bool ok = false;
    int width = 0, height = 0;
    int components = 0;
    bool progressive = false;
    int ySampling[2] = {0, 0};
    int cbSampling[2] = {0, 0};
    int crSampling[2] = {0, 0};
    std::vector<int> lumaQuant;     // the first quantisation table, natural order
    std::vector<std::uint8_t> rgb;  // width * height * 3, red first
    Rgb At(int x, int y) const;
};
ReadBack Read(const std::vector<std::uint8_t>& jpeg);

// The markers of the segments before the first scan (0xE0 for APP0, ...), in file order.
std::vector<int> HeaderMarkers(const std::vector<std::uint8_t>& jpeg);

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::vector<std::string> Names() const;  // sorted, hidden files included

private:
    std::filesystem::path path_;
};

}  // namespace stampora::test
