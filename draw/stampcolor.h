// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stamp's colours as plain red, green and blue, and the system colours the settings may name.
// No toolkit: the window hands in the system colours of its palette (app/drawqt.h), the command
// line uses Windows' defaults.

#include <array>
#include <cstdint>

namespace stampora {

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The colours of the Windows system colour indexes 0 (scroll bar) to 30 (menu bar).
inline constexpr int kSystemColorCount = 31;
using SystemColors = std::array<Rgb, kSystemColorCount>;

// Windows 10's default colours for the system colour indexes: what the command line uses, and
// what the window keeps for indexes its palette has no counterpart for.
const SystemColors& WindowsSystemColors();

// A plain colour 0x00BBGGRR, or a system colour (negative; only its low byte counts, a Windows
// system colour index, e.g. 5 window, 8 window text) from `system`. Indexes above 30 give black,
// as the system answers there.
Rgb ResolveColor(std::int32_t color, const SystemColors& system = WindowsSystemColors());

// The edge colour for a text colour: black for a light one, white for a dark one, by its luma
// (0.299 R + 0.587 G + 0.114 B at or above half counts as light).
Rgb StampEdgeColor(Rgb textColor);

}  // namespace stampora
