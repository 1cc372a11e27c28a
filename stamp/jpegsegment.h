#pragma once
// One marker segment of a JPEG file as it stands in the file, without its marker and length bytes.

#include <cstdint>
#include <vector>

namespace stampora {

struct JpegSegment {
    std::uint8_t marker = 0;         // 0xE1 for APP1, 0xE2 for APP2, ...
    std::vector<std::uint8_t> data;  // at most 65533 bytes

    bool operator==(const JpegSegment&) const = default;
};

inline constexpr std::uint8_t kApp1 = 0xE1;
inline constexpr std::uint8_t kApp2 = 0xE2;
inline constexpr std::uint8_t kApp13 = 0xED;
inline constexpr std::size_t kMaxSegmentData = 65533;

}  // namespace stampora
