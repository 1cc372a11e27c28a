// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photos the safety tests stamp: ordinary ones, and hostile ones made from them.

#include <cstdint>
#include <string>
#include <vector>

namespace stampora::safety {

struct PhotoFile {
    std::string name;
    int uprightWidth, uprightHeight;  // the size the stamped output has
};

// Three photos with an EXIF date: colour baseline, colour progressive, and grayscale stored on
// its side (orientation 6). Written into `folder`; returns their full paths.
std::vector<std::string> WriteOrdinaryPhotos(const std::string& folder);
const std::vector<PhotoFile>& OrdinaryPhotos();

// A small baseline photo whose frame header declares width x height.
std::vector<std::uint8_t> PhotoDeclaring(int width, int height);

// A progressive photo holding `scans` scans (its last scan repeated).
std::vector<std::uint8_t> PhotoWithScans(int scans);

}  // namespace stampora::safety
