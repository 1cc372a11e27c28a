// SPDX-License-Identifier: GPL-3.0-or-later
#include "datetext/utf8.h"

#include "datetext/ascii.h"

namespace stampora::utf8 {

namespace {

// Walks UTF-8 text one character at a time and compares or capitalizes it without any locale.
// CharLength decides what is well formed, Decode builds the code point on that answer, and
// MatchIgnoringCase steps through two texts with Decode and FoldCase. CapitalizeFirst works on the
// bytes directly and leaves the length of the text unchanged.
bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

std::size_t CharLength(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // The second byte's range depends on the lead: it rules out overlong forms,
    // surrogates and values above U+10FFFF (RFC 3629, table 3-7 of Unicode).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    // `pos` must lie inside the text, or this subtraction wraps around. The check also has to come
    // before the later bytes are read.
    if (text.size() - pos < length)
        return 1;
    if (byte(1) < low || byte(1) > high)
        return 1;
    for (std::size_t i = 2; i < length; ++i)
        if (!IsContinuation(byte(i)))
            return 1;
    return length;
}

char32_t Decode(std::string_view text, std::size_t pos, std::size_t& length) {
    length = CharLength(text, pos);
    const auto lead = static_cast<unsigned char>(text[pos]);
    // A length of 1 means ASCII or a stray byte. Stray bytes land in 0xDC80 to 0xDCFF, surrogate
    // values that CharLength never accepts as a character, so they cannot be mistaken for decoded
    // text.
    if (length == 1)
        return lead < 0x80 ? char32_t(lead) : char32_t(0xDC00 + lead);
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. D0 90 gives
    // 0x10, then 0x410.
    char32_t c = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return c;
}

char32_t FoldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z')
        return c + 0x20;
    // 0xD7 is the multiplication sign; without the exception it would equal the division sign,
    // 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)  // Latin-1 capitals
        return c + 0x20;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)  // Greek capitals
        return c + 0x20;
    if (c >= 0x410 && c <= 0x42F)  // Cyrillic А..Я
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)  // Cyrillic Ѐ..Џ
        return c + 0x50;
    return c;
}

std::size_t MatchIgnoringCase(std::string_view text, std::size_t pos, std::string_view symbol) {
    if (symbol.empty())
        return 0;
    std::size_t t = pos, s = 0;
    while (s < symbol.size()) {
        if (t >= text.size())
            return 0;
        // Each side advances by its own decoded length, and the result counts bytes of `text`, not
        // of `symbol`.
        std::size_t tl = 0, sl = 0;
        if (FoldCase(Decode(text, t, tl)) != FoldCase(Decode(symbol, s, sl)))
            return 0;
        t += tl;
        s += sl;
    }
    return t - pos;
}

std::string CapitalizeFirst(std::string_view text) {
    std::string out(text);
    if (out.empty())
        return out;
    const unsigned char first = static_cast<unsigned char>(out[0]);
    if (first >= 'a' && first <= 'z') {
        out[0] = ascii::Upper(out[0]);
        return out;
    }
    if (out.size() < 2)
        return out;
    const unsigned char second = static_cast<unsigned char>(out[1]);
    // Cyrillic а..п (D0 B0..D0 BF) -> А..П (D0 90..D0 9F); р..я (D1 80..D1 8F) -> Р..Я (D0 A0..D0 AF);
    // ё (D1 91) -> Ё (D0 81).
    if (first == 0xD0 && second >= 0xB0 && second <= 0xBF) {
        out[1] = static_cast<char>(second - 0x20);
    } else if (first == 0xD1 && second >= 0x80 && second <= 0x8F) {
        // The capitals of these letters sit under the other lead byte, so both bytes change: D1 80
        // becomes D0 A0.
        out[0] = static_cast<char>(0xD0);
        out[1] = static_cast<char>(second + 0x20);
    } else if (first == 0xD1 && second == 0x91) {
        out[0] = static_cast<char>(0xD0);
        out[1] = static_cast<char>(0x81);
    }
    return out;
}

}  // namespace stampora::utf8
