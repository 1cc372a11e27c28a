// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The named colours of the stamp, in the order the date settings dialog lists them. No toolkit.

#include <array>
#include <cstdint>

namespace stampora {

// An entry refers to its name without owning it; the table below uses string literals, which live
// as long as the program.
struct NamedColor {
    const char* name;
    // Red sits in the lowest byte: Sky Blue, 0x00F0CAA6, is red A6, green CA, blue F0. Zero is a
    // real colour, Black, and cannot serve as a mark for "none".
    std::int32_t value;  // 0x00BBGGRR, or 0xFF000000 plus a Windows system colour index
};

namespace colornames_detail {
// The set top byte makes the signed result negative, while the plain colours stay at zero or
// above: index 10 gives 0xFF00000A, which is -16777206.
constexpr std::int32_t SystemColor(unsigned index) { return static_cast<std::int32_t>(0xFF000000u | index); }

// A position in this list is not a system colour index: Active Border stands at position 20,
// counted from zero, and carries index 10. The size must match the rows: an extra row fails to
// compile, but a missing one leaves a last entry with a null name and value 0.
inline constexpr std::array<NamedColor, 50> kStampColors{{
    {"Black", 0x00000000},
    {"Maroon", 0x00000080},
    {"Green", 0x00008000},
    {"Olive", 0x00008080},
    {"Navy", 0x00800000},
    {"Purple", 0x00800080},
    {"Teal", 0x00808000},
    {"Gray", 0x00808080},
    {"Silver", 0x00C0C0C0},
    {"Red", 0x000000FF},
    {"Lime", 0x0000FF00},
    {"Yellow", 0x0000FFFF},
    {"Blue", 0x00FF0000},
    {"Fuchsia", 0x00FF00FF},
    {"Aqua", 0x00FFFF00},
    {"White", 0x00FFFFFF},
    {"Money Green", 0x00C0DCC0},
    {"Sky Blue", 0x00F0CAA6},
    {"Cream", 0x00F0FBFF},
    {"Medium Gray", 0x00A4A0A0},
    {"Active Border", SystemColor(10)},
    {"Active Caption", SystemColor(2)},
    {"Application Workspace", SystemColor(12)},
    {"Background", SystemColor(1)},
    {"Button Face", SystemColor(15)},
    {"Button Highlight", SystemColor(20)},
    {"Button Shadow", SystemColor(16)},
    {"Button Text", SystemColor(18)},
    {"Caption Text", SystemColor(9)},
    {"Gradient Active Caption", SystemColor(27)},
    {"Gradient Inactive Caption", SystemColor(28)},
    {"Gray Text", SystemColor(17)},
    {"Highlight Background", SystemColor(13)},
    {"Highlight Text", SystemColor(14)},
    {"Hot Light", SystemColor(26)},
    {"Inactive Border", SystemColor(11)},
    {"Inactive Caption", SystemColor(3)},
    {"Inactive Caption Text", SystemColor(19)},
    {"Info Background", SystemColor(24)},
    {"Info Text", SystemColor(23)},
    {"Menu Background", SystemColor(4)},
    {"Menu Bar", SystemColor(30)},
    {"Menu Highlight", SystemColor(29)},
    {"Menu Text", SystemColor(7)},
    {"Scroll Bar", SystemColor(0)},
    {"3D Dark Shadow", SystemColor(21)},
    {"3D Light", SystemColor(22)},
    {"Window Background", SystemColor(5)},
    {"Window Frame", SystemColor(6)},
    {"Window Text", SystemColor(8)},
}};
}  // namespace colornames_detail

// The 50 entries in list order: 16 standard, 4 extended, 30 system colours.
inline const std::array<NamedColor, 50>& StampColorList() { return colornames_detail::kStampColors; }

}  // namespace stampora
