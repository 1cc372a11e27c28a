// SPDX-License-Identifier: GPL-3.0-or-later
#include "draw/stampcolor.h"

namespace stampora {

namespace {

constexpr Rgb Hex(std::uint32_t rgb) {
    return Rgb{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
               static_cast<std::uint8_t>(rgb)};
}

constexpr SystemColors kWindowsColors = {
    Hex(0xc8c8c8),  //  0 scroll bar
    Hex(0x000000),  //  1 desktop
    Hex(0x99b4d1),  //  2 active caption
    Hex(0xbfcddb),  //  3 inactive caption
    Hex(0xf0f0f0),  //  4 menu
    Hex(0xffffff),  //  5 window
    Hex(0x646464),  //  6 window frame
    Hex(0x000000),  //  7 menu text
    Hex(0x000000),  //  8 window text
    Hex(0x000000),  //  9 caption text
    Hex(0xb4b4b4),  // 10 active border
    Hex(0xf4f7fc),  // 11 inactive border
    Hex(0xababab),  // 12 application workspace
    Hex(0x0078d7),  // 13 highlight
    Hex(0xffffff),  // 14 highlight text
    Hex(0xf0f0f0),  // 15 button face
    Hex(0xa0a0a0),  // 16 button shadow
    Hex(0x6d6d6d),  // 17 gray text
    Hex(0x000000),  // 18 button text
    Hex(0x000000),  // 19 inactive caption text
    Hex(0xffffff),  // 20 button highlight
    Hex(0x696969),  // 21 3-D dark shadow
    Hex(0xe3e3e3),  // 22 3-D light
    Hex(0x000000),  // 23 tooltip text
    Hex(0xffffe1),  // 24 tooltip background
    Hex(0x000000),  // 25 (unused)
    Hex(0x0066cc),  // 26 hot-tracked item
    Hex(0xb9d1ea),  // 27 active caption gradient
    Hex(0xd7e4f2),  // 28 inactive caption gradient
    Hex(0x3399ff),  // 29 menu highlight
    Hex(0xf0f0f0),  // 30 menu bar
};

}  // namespace

const SystemColors& WindowsSystemColors() { return kWindowsColors; }

Rgb ResolveColor(std::int32_t color, const SystemColors& system) {
    if (color >= 0)
        return Rgb{static_cast<std::uint8_t>(color & 0xff), static_cast<std::uint8_t>((color >> 8) & 0xff),
                   static_cast<std::uint8_t>((color >> 16) & 0xff)};
    const std::size_t index = static_cast<std::uint32_t>(color) & 0xffu;
    return index < system.size() ? system[index] : Rgb{};
}

Rgb StampEdgeColor(Rgb textColor) {
    const int luma1000 = 299 * textColor.red + 587 * textColor.green + 114 * textColor.blue;
    return luma1000 * 2 >= 255 * 1000 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

}  // namespace stampora
