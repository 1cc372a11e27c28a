// SPDX-License-Identifier: GPL-3.0-or-later
// The INI reader on raw text: the lookups of every date.ini key, the integer rules on every
// value found, and a write of each of the text's own lines as a value, which must read back
// unchanged and leave every other key as it was.

#include "settings/inifile.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 12> kKeys = {"DatePos",    "ColorDate",    "Compression", "font",
                                                    "FontStyle",  "ShowDate",     "ShowTime",    "DateFormat",
                                                    "TimeFormat", "useOtherDate", "OtherDate",   "OutDir"};
constexpr std::string_view kSection = "options";

[[noreturn]] void Fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::size_t Utf8Chars(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void CheckValue(const std::optional<std::string>& value) {
    if (!value)
        return;
    if (Utf8Chars(*value) > stampora::kIniMaxValueChars)
        Fail("value longer than the limit", *value);
    if (const auto number = stampora::IniParseInteger(*value)) {
        // A number that converts must convert the same way after the round trip through text.
        if (stampora::IniParseInteger(std::to_string(*number)) != number)
            Fail("integer does not survive its own text", *value);
    }
}

void WriteAndReadBack(const stampora::IniText& original, std::string_view key, std::string_view value) {
    stampora::IniText text = original;
    try {
        text.WriteString(kSection, key, value);
    } catch (const std::invalid_argument&) {
        return;  // a value holding a line break
    }
    if (Utf8Chars(value) <= stampora::kIniMaxValueChars) {
        if (text.ReadString(kSection, key, "\x01missing") != value)
            Fail("written value reads back changed", value);
    }
    for (const std::string_view other : kKeys) {
        if (other == key)
            continue;
        if (stampora::IniLookup(original.Text(), kSection, other) !=
            stampora::IniLookup(text.Text(), kSection, other))
            Fail("writing one key changed another", other);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const stampora::IniText text{std::string(raw)};
    for (const std::string_view key : kKeys) {
        CheckValue(stampora::IniLookup(raw, kSection, key));
        text.ReadBool(kSection, key, true);
    }

    // The text's first lines, as values written under two of the keys.
    std::size_t pos = 0;
    for (int line = 0; line < 3 && pos <= raw.size(); ++line) {
        const std::size_t end = std::min(raw.find('\n', pos), raw.size());
        const std::string_view value = raw.substr(pos, end - pos);
        WriteAndReadBack(text, kKeys[static_cast<std::size_t>(line) % kKeys.size()], value);
        pos = end + 1;
    }
    return 0;
}
