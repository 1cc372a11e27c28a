// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small UTF-8 helpers for the formatter and the readers. Any byte that does not
// start a well-formed sequence counts as one character of its own, so hostile
// text is walked safely and a well-formed character is never split.

#include <cstddef>
#include <string>
#include <string_view>

namespace stampora::utf8 {

// Bytes taken by the character that starts at text[pos] (pos < text.size()).
std::size_t CharLength(std::string_view text, std::size_t pos);

// The code point that starts at text[pos]; a byte that starts no well-formed
// sequence gives 0xDC00 + byte (it then only equals itself). Sets length.
char32_t Decode(std::string_view text, std::size_t pos, std::size_t& length);

// Simple case folding for Latin, Latin-1, Greek and Cyrillic letters, which
// covers the before-noon and after-noon texts of the locales we meet.
char32_t FoldCase(char32_t c);

// Bytes of text from pos that equal symbol without regard to case; 0 when the
// text there does not start with symbol (or symbol is empty).
std::size_t MatchIgnoringCase(std::string_view text, std::size_t pos, std::string_view symbol);

// The text with its first character in upper case, for Latin and Cyrillic letters.
std::string CapitalizeFirst(std::string_view text);

}  // namespace stampora::utf8
