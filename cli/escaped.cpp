// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include <algorithm>
#include <cstdio>

namespace stampora::cli {

namespace {

// The length of the UTF-8 sequence that starts at `at`, or 0 when it is not a valid one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned long low = 0;  // the smallest code point of this length
    unsigned long code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, low = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, low = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, low = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool IsUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

}  // namespace

std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [&](unsigned char code) {
        char digits[5];
        std::snprintf(digits, sizeof digits, "\\x%02X", code);
        out += digits;
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto code = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8SequenceAt(text, at);
        if (text[at] == '\\') {
            out += "\\\\";
        } else if (code < 0x20 || code == 0x7F || length == 0) {
            hex(code);  // a control character, or a byte of no valid UTF-8 sequence
        } else if (length == 2 && code == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // U+0080..U+009F: C1 control characters, which some terminals obey (0x9B starts a
            // control sequence as ESC [ does).
            hex(code);
            hex(static_cast<unsigned char>(text[at + 1]));
        } else {
            out.append(text, at, length);
        }
        at += std::max<std::size_t>(length, 1);
    }
    return out;
}

std::string JsonString(const std::string& text) {
    const bool utf8 = IsUtf8(text);
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (code < 0x20 || code == 0x7F) {
            char hex[7];
            std::snprintf(hex, sizeof hex, "\\u%04X", code);
            out += hex;
        } else if (code >= 0x80 && !utf8) {
            // Latin-1: the byte is the code point, two bytes in UTF-8.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += c;
        }
    }
    return out + '"';
}

}  // namespace stampora::cli
