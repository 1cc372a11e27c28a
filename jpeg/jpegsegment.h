// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One marker segment of a JPEG file as it stands in the file, without its marker and length bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stampora {

struct JpegSegment {
    std::uint8_t marker = 0;         // 0xE1 for APP1, 0xE2 for APP2, ..., 0xFE for a comment
    std::vector<std::uint8_t> data;  // at most 65533 bytes

    bool operator==(const JpegSegment&) const = default;
};

inline constexpr std::uint8_t kApp0 = 0xE0;
inline constexpr std::uint8_t kApp1 = 0xE1;
inline constexpr std::uint8_t kApp2 = 0xE2;
inline constexpr std::uint8_t kApp8 = 0xE8;
inline constexpr std::uint8_t kApp11 = 0xEB;
inline constexpr std::uint8_t kApp13 = 0xED;
inline constexpr std::uint8_t kApp14 = 0xEE;
inline constexpr std::uint8_t kApp15 = 0xEF;
inline constexpr std::uint8_t kComment = 0xFE;
inline constexpr std::size_t kMaxSegmentData = 65533;

// Whether `marker` is one that a JpegSegment may carry into an output: APP0..APP15 or COM.
inline constexpr bool IsCarriedMarker(std::uint8_t marker) {
    return (marker >= kApp0 && marker <= kApp15) || marker == kComment;
}

}  // namespace stampora
