// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small INI reader and writer with the reading rules of the Windows
// profile-string service. No window toolkit here.
//
// Text form: lines split at "\n" (a "\r" before it belongs to the line ending).
// A line whose first non-blank character is "[" and that holds a "]" opens the
// section named by the text between them, blanks trimmed. A line whose first
// non-blank character is ";" is a comment. Any other line holding "=" is a key:
// its name is the text before the first "=", its value the text after it, both
// without the blanks around them. Every other line, and every line before the
// first section, belongs to no key. Names match without regard to ASCII letter
// case; of two sections or two keys with the same name the first one counts.
// A UTF-8 byte order mark at the start of the text is skipped.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace stampora {

// Longest value that reading gives back, in characters (UTF-8 sequences).
inline constexpr std::size_t kIniMaxValueChars = 2047;

// The value of `key` in `section` as reading gives it: trimmed, matching single
// or double quotes around it removed, cut to kIniMaxValueChars. Empty optional
// when the section or the key is missing; a present but empty value is "".
std::optional<std::string> IniLookup(std::string_view text, std::string_view section, std::string_view key);

// Converts a value by the integer rules: "0x"/"0X" at the start of a text longer
// than two characters becomes "$"; then leading blanks, one optional sign, and
// either decimal digits within the 32-bit signed range or a hex mark ("$", "x",
// "X", "0x", "0X") with up to eight significant hex digits taken as a 32-bit
// pattern. Nothing may follow the digits. Empty optional when the rules fail.
std::optional<std::int32_t> IniParseInteger(std::string_view value);

// INI text held in memory: the six operations on a section and a key.
class IniText {
public:
    IniText() = default;
    explicit IniText(std::string text) : text_(std::move(text)) {}

    const std::string& Text() const { return text_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Replaces the first line of the key in the first section of that name, or
    // adds the key after the last non-blank line of the section, or adds the
    // section and the key at the end. Every other line stays byte for byte.
    // A value that would lose blanks or quotes on reading is written within
    // double quotes so that it reads back unchanged. Throws std::invalid_argument
    // for a value holding a line break and for names that cannot be written.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

private:
    std::string text_;
};

// An INI file. Nothing is kept open: every read and every write is one complete
// access to the file. A missing or unreadable file reads as empty.
//
// A write reads the file, changes the one key and puts the whole new text into
// a temporary file in the same folder, which then replaces the file, so that a
// failed write leaves the old file whole. Only when the folder cannot take that
// temporary file, or the file cannot be replaced (a mount point), is the file
// rewritten in place. A write that fails throws std::runtime_error
// "Unable to write to <path>".
class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Several writes in one access: `change` edits the file's text, which then replaces the file
    // as one write does. Nothing is written when any of its writes fails.
    void Update(const std::function<void(IniText&)>& change);

private:
    IniText Load() const;
    std::string path_;
};

}  // namespace stampora
