// SPDX-License-Identifier: GPL-3.0-or-later
#include "photoset.h"

#include "photofixtures.h"

#include <stdexcept>

namespace stampora::safety {

using stampora::testing::MakePhoto;
using stampora::testing::PhotoSpec;

namespace {

PhotoSpec Spec(int width, int height, bool grayscale, bool progressive, int orientation) {
    PhotoSpec spec;
    spec.width = width;
    spec.height = height;
    spec.grayscale = grayscale;
    spec.progressive = progressive;
    spec.quality = 85;
    spec.orientation = orientation;
    spec.dateTimeOriginal = "2021:05:06 07:08:09";
    return spec;
}

// Start of the first marker with `code` among the segments before the image data.
std::size_t FindSegment(const std::vector<std::uint8_t>& bytes, std::uint8_t code) {
    // Skips the two-byte SOI marker, which has no length field; the loop needs four readable bytes
    // for a marker and its length.
    std::size_t pos = 2;
    while (pos + 4 <= bytes.size() && bytes[pos] == 0xFF) {
        if (bytes[pos + 1] == code)
            return pos;
        // A segment's big-endian length counts its own two bytes but not the marker, hence the
        // extra 2: length bytes 00 10 move `pos` on by 18.
        pos += 2 + (std::size_t{bytes[pos + 2]} << 8 | bytes[pos + 3]);
    }
    throw std::logic_error("segment not found");
}

}  // namespace

const std::vector<PhotoFile>& OrdinaryPhotos() {
    // Same order as the pictures in WriteOrdinaryPhotos, which pairs the two lists by index.
    static const std::vector<PhotoFile> photos = {
        {"a.jpg", 320, 240}, {"b.jpg", 320, 240}, {"c.jpg", 320, 240},  // stored 240 x 320, on its side
    };
    return photos;
}

std::vector<std::string> WriteOrdinaryPhotos(const std::string& folder) {
    const std::vector<std::vector<std::uint8_t>> bytes = {
        MakePhoto(Spec(320, 240, false, false, 1)),
        MakePhoto(Spec(320, 240, false, true, 0)),
        MakePhoto(Spec(240, 320, true, false, 6)),
    };
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        paths.push_back(folder + "/" + OrdinaryPhotos()[i].name);
        stampora::testing::WriteFile(paths.back(), bytes[i]);
    }
    return paths;
}

std::vector<std::uint8_t> PhotoDeclaring(int width, int height) {
    std::vector<std::uint8_t> bytes = MakePhoto(Spec(16, 16, false, false, 0));
    // 0xC0 is the baseline frame header, so the photo must not be progressive, or FindSegment
    // throws.
    const std::size_t sof = FindSegment(bytes, 0xC0);
    // Marker, length and precision take five bytes, then height comes before width, high byte
    // first: 30000 is stored as 0x75 0x30. Values above 65535 would be cut.
    bytes[sof + 5] = static_cast<std::uint8_t>(height >> 8);
    bytes[sof + 6] = static_cast<std::uint8_t>(height);
    bytes[sof + 7] = static_cast<std::uint8_t>(width >> 8);
    bytes[sof + 8] = static_cast<std::uint8_t>(width);
    return bytes;
}

std::vector<std::uint8_t> PhotoWithScans(int scans) {
    const std::vector<std::uint8_t> bytes = MakePhoto(Spec(16, 16, true, true, 0));
    std::vector<std::size_t> starts;
    // Entropy-coded data has a zero after each 0xFF data byte, so FF DA here is a real scan
    // header. FindSegment has already found one, so `starts` is never empty.
    for (std::size_t i = FindSegment(bytes, 0xDA); i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            starts.push_back(i);
    const auto end = bytes.end() - 2;  // before EOI
    std::vector<std::uint8_t> out(bytes.begin(), end);
    const std::vector<std::uint8_t> last(bytes.begin() + static_cast<long>(starts.back()), end);
    // Adds only the missing scans; a photo that already has `scans` or more keeps them all.
    for (int i = static_cast<int>(starts.size()); i < scans; ++i)
        out.insert(out.end(), last.begin(), last.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace stampora::safety
